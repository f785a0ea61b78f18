// Adding 100,000 records with two indexes to a data file, then walking them
// in key order; records per second of each.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "isamkit/isamkit.h"

int main() {
    constexpr int kRecords = 100000;
    const auto dir =
        std::filesystem::temp_directory_path() / ("isam-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string name = (dir / "nomcatdb").string();
    const int32_t h = dcreate(name.c_str(), 0);
    daddfld(h, "Trabajador", "ntra", "n", 6, 0, "n");
    daddfld(h, "Nombre", "nom", "c", 30, 0, "n");
    daddfld(h, "Forma pago", "fp", "c", 1, 0, "n");
    daddfld(h, "Sueldo", "sue", "n", 10, 2, "n");
    daddidx(h, "nomcatdb", "u", 1024, "ntra");
    daddidx(h, "nomcatfp", "a", 1024, "fp+nom");
    dlock(h);
    char value[32];
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecords; ++i) {
        dclnbuf(h);
        std::snprintf(value, sizeof value, "%d", static_cast<int>((i * 7919LL) % 999983));
        dputfld(h, 0, "ntra", value);
        std::snprintf(value, sizeof value, "Trabajador %08d",
                      static_cast<int>((i * 104729LL) % kRecords));
        dputfld(h, 0, "nom", value);
        dputfld(h, 0, "fp", i % 3 ? "q" : "s");
        std::snprintf(value, sizeof value, "%d.%02d", i % 90000, i % 100);
        dputfld(h, 0, "sue", value);
        if (daddrec(h) == 0) {
            std::fprintf(stderr, "isam_bench: daddrec %d failed with %d\n", i, dgeterr());
            return 1;
        }
    }
    const double addSeconds = bench::SecondsSince(start);
    didxon(h, "nomcatfp");
    int walked = 0;
    const auto walkStart = std::chrono::steady_clock::now();
    for (int32_t r = dgetfirst(h); r != 0; r = dgetnext(h))
        ++walked;
    const double walkSeconds = bench::SecondsSince(walkStart);
    dunlock(h);
    dclose(h);
    std::filesystem::remove_all(dir);
    std::printf("%-44s %12.0f records/s\n", "add 100000 records, two indexes",
                kRecords / addSeconds);
    std::printf("%-44s %12.0f records/s\n", "walk them in key order", walked / walkSeconds);
    return walked == kRecords ? 0 : 1;
}
