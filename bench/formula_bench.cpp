// Evaluations per second of the housing-fund formula against an in-memory
// store, and allocations made while evaluating (there must be none).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bench_util.h"
#include "payengine/formula.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

int main() {
    payengine::CAcumMemoria store;
    store.Acum(252, 0, 52.59);
    store.Acum(260, 0, 15);
    payengine::CFormula f;
    f.Expresion("p112 = p270 > 0 ? p252 * p270 * p260 : p112");
    f.AcumTrab(&store);

    const long before = allocations.load();
    long evaluations = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    while (elapsed < 1.0) {
        for (int i = 0; i < 100000; ++i) {
            store.Acum(270, 0, i & 1);  // both branches
            f.Calcular();
        }
        evaluations += 100000;
        elapsed = bench::SecondsSince(start);
    }
    const long allocated = allocations.load() - before;
    const double rate = evaluations / elapsed;
    std::printf("%-44s %12.0f evaluations/s (target >= 5000000)\n",
                "p112 = p270 > 0 ? p252 * p270 * p260 : p112", rate);
    std::printf("%-44s %12ld\n", "allocations while evaluating", allocated);
    return rate >= 5e6 && allocated == 0 ? 0 : 1;
}
