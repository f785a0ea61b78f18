// paycli: drives the payroll engine without a display.
#include <clocale>
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return paycli::Main(argc, argv, std::cout, std::cerr);
}
