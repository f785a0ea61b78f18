// Comma- or semicolon-separated text as office spreadsheets export it:
// UTF-8 (with or without a byte-order mark) or Windows-1252, fields quoted
// with double quotes ("" inside is one quote; a quoted field may span
// lines), the separator taken from the header line.
#pragma once

#include <string>
#include <vector>

namespace paycli {

struct CsvRow {
    int line = 0;  // the file line it starts on
    std::vector<std::string> fields;
};

// The rows of a file, header first. Error 53 "No existe el archivo" when it
// cannot be read; error 13 with the line for an unclosed quote.
std::vector<CsvRow> ReadCsv(const std::string& path);

}  // namespace paycli
