#include "csv.h"

#include <fstream>
#include <sstream>

#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/textcodec.h"

namespace paycli {

std::vector<CsvRow> ReadCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw sysfuncs::Error(53, "paycli", "No existe el archivo: " + path);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = sysfuncs::DecodeTextFile(buf.str());
    // The separator: whichever of ";" and "," the header holds more of
    // outside quotes.
    char sep = ',';
    {
        int commas = 0, semicolons = 0;
        bool quoted = false;
        for (char c : text) {
            if (c == '"') quoted = !quoted;
            if (!quoted && (c == '\n' || c == '\r')) break;
            if (!quoted && c == ',') ++commas;
            if (!quoted && c == ';') ++semicolons;
        }
        if (semicolons > commas) sep = ';';
    }
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    bool quoted = false, any = false;
    int line = 1;
    row.line = 1;
    auto endField = [&] {
        row.fields.push_back(sysfuncs::Trim(field));
        field.clear();
    };
    auto endRow = [&] {
        endField();
        bool blank = true;
        for (const auto& f : row.fields)
            blank = blank && f.empty();
        if (!blank) rows.push_back(row);
        row = CsvRow();
        any = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (!any) {
            row.line = line;
            any = true;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == sep) {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endRow();
            ++line;
        } else {
            field += c;
        }
    }
    if (quoted)
        throw sysfuncs::Error(
            13, "paycli", path + ", línea " + std::to_string(row.line) + ": falta cerrar comillas");
    if (any || !field.empty()) endRow();
    return rows;
}

}  // namespace paycli
