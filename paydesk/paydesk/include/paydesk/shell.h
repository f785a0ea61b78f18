// What the desktop program decides without its windows: the command line,
// the function numbers and their menu codes and the company status text.
// Toolkit-free, so tests read it directly.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sysfuncs/error.h"

namespace paydesk {

// What the command line asks for.
struct CommandLine {
    std::optional<int> function;          // a function number (the last numeric word)
    std::optional<std::string> dataBase;  // the word after "-DB"
};

// Reads at most `limit` words: a numeric word is the function number (a
// later one replaces an earlier one), "-DB" (any case) takes the next word
// as the database; a word both beginning and ending with a double quote
// loses them. "-DB" as the last word is ignored.
CommandLine ParseCommandLine(const std::vector<std::string>& words, int limit = 10);

// The database start-up opens: the stored one without "-DB"; the given file
// path on the desktop kind (2); on a client/server kind the stored connect
// string with only its database part replaced. Error 5 when a client/server
// database name holds ";", "=", "{" or "}" (it would add attributes).
std::string ChooseDataBase(const CommandLine& line, int kind, const std::string& stored);

// The menu group and code of a function number 1..21; nothing otherwise.
std::optional<std::pair<int, int>> FunctionMenu(int number);

// One line per pay form whose status is 10 or more, joined by CR LF:
// "<name> esta en FIN de año <s>" above 1000, else "<name> esta en FIN de
// mes <s / 10>".
std::string StatusText(const std::vector<std::pair<std::string, long>>& payForms);

}  // namespace paydesk
