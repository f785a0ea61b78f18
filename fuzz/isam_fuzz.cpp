// Arbitrary bytes as a data file with a key file: opened, walked in record
// order and in key order, every field read, and checked. Errors are fine;
// crashes, hangs and reads outside the buffers are not.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "isamkit/isamkit.h"

namespace {

std::string Folder() {
    static std::string dir = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string d = std::string(base) + "/isam-fuzz-" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

void WriteFile(const std::string& path, const uint8_t* p, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (n) std::fwrite(p, 1, n, f);
    std::fclose(f);
}

void ReadAll(int32_t h) {
    char out[129];
    const int32_t fields = dnofields(h);
    for (int f = 1; f <= fields && f <= 200; ++f)
        dgetfld(h, f, "", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        isam_set_lock_retry(1, 0);
        isam_set_lock_message([](const char*, const char*, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
    // The first two bytes say where the data file ends and the key file starts.
    size_t split = size;
    if (size >= 2) {
        split = std::min<size_t>(size - 2, (static_cast<size_t>(data[0]) << 8 | data[1]) * 16);
        data += 2;
        size -= 2;
    }
    const std::string dir = Folder();
    WriteFile(dir + "/f.dbf", data, split);
    WriteFile(dir + "/f.idx", data + split, size - split);
    const int32_t h = dopen((dir + "/f").c_str());
    if (h != 0) {
        int steps = 0;
        for (int32_t r = dgetfirst(h); r != 0 && steps < 2000; r = dgetnext(h), ++steps)
            ReadAll(h);
        if (didxon(h, "f") > 0) {
            steps = 0;
            for (int32_t r = dgetfirst(h); r != 0 && steps < 2000; r = dgetnext(h), ++steps)
                ReadAll(h);
            steps = 0;
            for (int32_t r = dgetlast(h); r != 0 && steps < 2000; r = dgetprev(h), ++steps)
                ReadAll(h);
            didxgetapp(h, "0", 1);
            didxgetrec(h, "00001", 0);
        }
        char report[256];
        isam_check(h, report, sizeof report);
        dclose(h);
    }
    const int32_t k = kopen((dir + "/f.idx").c_str(), 1);
    if (k != 0) {
        uint8_t key[2048];
        int32_t rec;
        int steps = 0;
        for (int r = kgetfirst(k, key, &rec); r == 1 && steps < 5000; r = kgetnxt(k, key, &rec))
            ++steps;
        kgetapp(k, "a", 1, key, &rec);
        kclose(k);
    }
    return 0;
}
