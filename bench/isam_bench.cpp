// Adding 100,000 records with two indexes to a data file, then walking them
// in key order, each against the floor of a write-through design measured in
// the same run on the same disk: four positioned writes per added record
// (the record, one block of each index, the counts), and one positioned read
// per record walked. The library must reach half of each floor's rate.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "isamkit/isamkit.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kRecordBytes = 49 + 2;
constexpr int kBlock = 1024;

// The floor: the writes and reads a write-through design cannot avoid.
void Floor(const std::string& path, double& addRate, double& walkRate) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::vector<char> slot(kRecordBytes, 'x'), block(kBlock, 'k'), counts(12, 'c');
    const uint64_t keyArea = 5120 + static_cast<uint64_t>(kRecords) * kRecordBytes;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecords; ++i) {
        ::pwrite(fd, slot.data(), slot.size(), 5120 + static_cast<off_t>(i) * kRecordBytes);
        // The leaf an index key lands in: spread as the keys are.
        ::pwrite(fd, block.data(), block.size(),
                 static_cast<off_t>(keyArea + static_cast<uint64_t>((i * 7919LL) % 4000) * kBlock));
        ::pwrite(fd, block.data(), block.size(),
                 static_cast<off_t>(keyArea +
                                    static_cast<uint64_t>(4000 + (i * 104729LL) % 4000) * kBlock));
        ::pwrite(fd, counts.data(), counts.size(), 6);
    }
    addRate = kRecords / bench::SecondsSince(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecords; ++i) {
        const int r = static_cast<int>((i * 104729LL) % kRecords);
        ::pread(fd, slot.data(), slot.size(), 5120 + static_cast<off_t>(r) * kRecordBytes);
    }
    walkRate = kRecords / bench::SecondsSince(start);
    ::close(fd);
}

}  // namespace

int main() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("isam-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    double floorAdd = 0, floorWalk = 0;
    Floor((dir / "floor.bin").string(), floorAdd, floorWalk);

    const std::string name = (dir / "nomcatdb").string();
    const int32_t h = dcreate(name.c_str(), 0);
    daddfld(h, "Trabajador", "ntra", "n", 6, 0, "n");
    daddfld(h, "Nombre", "nom", "c", 30, 0, "n");
    daddfld(h, "Forma pago", "fp", "c", 1, 0, "n");
    daddfld(h, "Sueldo", "sue", "n", 10, 2, "n");
    daddidx(h, "nomcatdb", "u", kBlock, "ntra");
    daddidx(h, "nomcatfp", "a", kBlock, "fp+nom");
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
    const double addRate = kRecords / bench::SecondsSince(start);
    didxon(h, "nomcatfp");
    int walked = 0;
    const auto walkStart = std::chrono::steady_clock::now();
    for (int32_t r = dgetfirst(h); r != 0; r = dgetnext(h))
        ++walked;
    const double walkRate = walked / bench::SecondsSince(walkStart);
    dunlock(h);
    dclose(h);
    std::filesystem::remove_all(dir);
    const double addRatio = addRate / floorAdd, walkRatio = walkRate / floorWalk;
    std::printf("%-44s %12.0f records/s\n", "floor: 4 pwrites per record", floorAdd);
    std::printf("%-44s %12.0f records/s\n", "add 100000 records, two indexes", addRate);
    std::printf("%-44s %12.2f (target >= 0.50)\n", "add / floor", addRatio);
    std::printf("%-44s %12.0f records/s\n", "floor: 1 pread per record", floorWalk);
    std::printf("%-44s %12.0f records/s\n", "walk them in key order", walkRate);
    std::printf("%-44s %12.2f (target >= 0.50)\n", "walk / floor", walkRatio);
    return walked == kRecords && addRatio >= 0.5 && walkRatio >= 0.5 ? 0 : 1;
}
