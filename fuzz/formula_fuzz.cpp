// Arbitrary bytes as a formula: checked, then evaluated over a store whose
// values come from the input too. Errors are fine; crashes and hangs are not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "payengine/formula.h"
#include "sysfuncs/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    payengine::CAcumMemoria store;
    for (size_t i = 0; i + 8 <= size && i < 64; i += 8) {
        double v;
        std::memcpy(&v, data + i, 8);
        store.Acum(static_cast<int>(data[i] % 301), static_cast<int>(data[i + 1] % 4), v);
    }
    try {
        payengine::EvaluateFormula(text, nullptr);
    } catch (const sysfuncs::Error&) {
    }
    try {
        payengine::EvaluateFormula(text, &store);
    } catch (const sysfuncs::Error&) {
    }
    return 0;
}
