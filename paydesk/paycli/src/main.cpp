// paycli: drives the payroll engine without a display.
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // The PDF printer's toolkit wants a private runtime folder.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string dir = "/tmp/paycli-runtime-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
    }
    return paycli::Main(argc, argv, std::cout, std::cerr);
}
