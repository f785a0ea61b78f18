// The command table of paycli and what its handlers share: the parsed
// arguments and the way errors are reported.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace paycli {

// The words after the command: positional arguments in order, and options
// "--name value" (or "--name" alone for a flag, value "").
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    // The option's value, or `fallback` when absent.
    std::string Option(const std::string& name, const std::string& fallback = "") const;
    bool Has(const std::string& name) const { return options.count(name) > 0; }
};

struct Command {
    const char* name;
    const char* usage;    // the arguments, as shown after "paycli <name>"
    const char* summary;  // one line saying what it does
    // Options that take no value.
    std::vector<std::string> flags;
    std::function<int(const Args&, std::ostream& out)> run;
};

// Every command, in the order help lists them.
const std::vector<Command>& Commands();

// Splits argv (after the command word) into positional words and options;
// an option missing its value is a usage error (false, with `why`).
bool ParseArgs(const Command& cmd, int argc, char** argv, Args& out, std::string& why);

// Runs the program: the exit status (0 ok, 1 failure, 2 usage).
int Main(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace paycli
