// The viewer's command line as the text report writer forms it:
//   file 1 application version [-s 'module'] [-p]
#pragma once

#include <string>
#include <vector>

namespace repview {

struct CommandLine {
    bool ok = false;         // false: show the usage message and end
    std::string file;        // the report file
    int deleteFlag = 0;      // 1: delete the file on exit
    std::string module;      // configuration name; "" means "Startup"
    bool printOnly = false;  // "-p": print, do not show
};

// Parses one command-line text by the positions of its spaces: the file is
// the text before the first space; the second word is the delete flag when
// it reads as a number, and then the third word is skipped as well (a second
// word that is no number is skipped itself); the last skipped word must be
// followed by a space. After it, the module is the text between the first
// two apostrophes after "-s". "-p" after the file asks for print only.
CommandLine ParseCommandLine(const std::string& text);

// The same rule over a program's arguments: the first argument is the file
// as given (it may hold spaces), the others are joined by spaces, and a
// module given as its own argument after "-s" counts as quoted. A single
// argument that holds spaces and names no file is taken as the whole text.
CommandLine ParseArguments(const std::vector<std::string>& args);

// The usage message, lines separated by CR LF.
std::string UsageMessage();

}  // namespace repview
