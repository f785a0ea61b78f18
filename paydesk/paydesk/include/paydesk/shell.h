// What the desktop program decides without its windows: the command line,
// the function numbers and their menu codes, the company status text, and
// the error text with its log. Toolkit-free, so tests read it directly.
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

// The error dialog's text, each line ended by CR LF: the source, the
// caller's detail when given, the number and description, and the engine's
// errors when there are any. Secrets of connect strings are blanked.
std::string ErrorText(const sysfuncs::Error& error, const std::string& detail,
                      const std::vector<std::pair<long, std::string>>& engineErrors);

// The program's error log: $XDG_STATE_HOME/paydesk/<program>err.log (the
// state folder defaults to ~/.local/state).
std::string ErrorLogPath(const std::string& program);

// Appends "yyyy-mm-dd hh:mm:ss" and the text to the log, creating it (and
// its folder) private to the user; false when it could not be written.
bool AppendErrorLog(const std::string& path, const std::string& text);

}  // namespace paydesk
