// paycli: drives the system without a display.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "sysfuncs/commonfunctions.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"

namespace {

int Usage() {
    std::cerr << "uso: paycli words <importe> [mascara]\n"
                 "     paycli rfc <rfc>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    sysfuncs::CCommonFunctions fn;
    try {
        if (cmd == "words" && argc >= 3) {
            const sysfuncs::Variant amount{std::string(argv[2])};
            if (!amount.IsNumeric()) {
                std::cerr << "paycli: importe no valido: " << argv[2] << "\n";
                return 1;
            }
            const std::string mask = argc >= 4 ? argv[3] : "(& PESOS %2/100 M.N.)";
            std::cout << sysfuncs::Format(amount, "###,###,###,##0.00") << "\n"
                      << fn.NumToWord(amount, mask) << "\n";
            return 0;
        }
        if (cmd == "rfc" && argc >= 3) {
            const std::string rfc = argv[2];
            const std::string expected = fn.RFCValido(rfc);
            if (expected.empty()) {
                std::cout << rfc << ": longitud no valida\n";
                return 1;
            }
            const bool ok = rfc.size() >= 1 && rfc.substr(rfc.size() - 1) == expected;
            std::cout << rfc << ": digito verificador " << expected
                      << (ok ? " (valido)" : " (no valido)") << "\n";
            return ok ? 0 : 1;
        }
    } catch (const sysfuncs::Error& e) {
        std::cerr << "paycli: " << e.Source() << " " << e.Number() << ": " << e.Description()
                  << "\n";
        return 1;
    }
    return Usage();
}
