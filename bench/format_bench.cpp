// Listings format every amount and every amount in words of a payroll.
#include <benchmark/benchmark.h>

#include "sysfuncs/commonfunctions.h"
#include "sysfuncs/format.h"

namespace {

void BM_FormatAmount(benchmark::State& state) {
    double v = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sysfuncs::Format(v, "###,###,##0.00"));
        v += 0.01;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatAmount);

void BM_NumToWord(benchmark::State& state) {
    sysfuncs::CCommonFunctions fn;
    int64_t raw = 12345678900;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fn.NumToWord(sysfuncs::Currency::FromRaw(raw), "(& PESOS %2/100 M.N.)"));
        raw += 3337;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumToWord);

}  // namespace

BENCHMARK_MAIN();
