// Key files through the k entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "isamkit/isamkit.h"
#include "testsupport/tempdir.h"

namespace {

std::string Key(int n, int width = 12) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, n);
    return buf;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class KeyFiles : public ::testing::Test {
  protected:
    std::string Path(const char* name) { return dir_.file(name); }
    testsupport::TempDir dir_;
};

}  // namespace

TEST_F(KeyFiles, SizesFollowTheFormat) {
    struct Case {
        int requested, blockSize;
    } sizes[] = {{0, 512}, {100, 256}, {256, 256}, {1000, 1000}, {2048, 2048}, {5000, 2048}};
    for (const auto& c : sizes) {
        const int32_t h = kcreate(Path("s.idx").c_str(), c.requested, 12);
        ASSERT_NE(h, 0);
        EXPECT_EQ(kblksize(h), c.blockSize) << c.requested;
        EXPECT_EQ(klenkey(h), 12);
        kclose(h);
    }
    const int32_t h = kcreate(Path("k.idx").c_str(), 1024, 12);
    const auto b = Bytes(Path("k.idx"));
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(b[24] | (b[25] << 8), 48) << "1012 / 20 = 50, minus 1 = 49, down to even = 48";
    EXPECT_EQ(b[26] | (b[27] << 8), 8 * 48 + 24);
    kclose(h);
    EXPECT_EQ(kcreate(Path("big.idx").c_str(), 256, 120), 0);
    EXPECT_EQ(kgeterr(), 55) << "not even two keys fit";
    EXPECT_EQ(kclose(12345), -1);
    EXPECT_EQ(kgeterr(), 56);
}

TEST_F(KeyFiles, WalksAcrossSplitsWithoutSkippingOrRepeating) {
    const int32_t h = kcreate(Path("w.idx").c_str(), 256, 12);  // 10 keys a node: many levels
    std::vector<int> order(500);
    for (int i = 0; i < 500; ++i)
        order[static_cast<size_t>(i)] = (i * 317) % 500;
    for (int n : order)
        ASSERT_EQ(kadd(h, Key(n).data(), n + 1), 1) << n;
    char key[12];
    int32_t rec = 0;
    std::vector<int> seen;
    for (int r = kgetfirst(h, key, &rec); r == 1; r = kgetnxt(h, key, &rec)) {
        seen.push_back(rec - 1);
        EXPECT_EQ(std::string(key, 12), Key(rec - 1));
    }
    EXPECT_EQ(kgetnxt(h, key, &rec), -3) << "after the last key";
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    std::vector<int> back;
    for (int r = kgetlast(h, key, &rec); r == 1; r = kgetprv(h, key, &rec))
        back.push_back(rec - 1);
    EXPECT_EQ(back.size(), 500u);
    EXPECT_TRUE(std::is_sorted(back.rbegin(), back.rend()));
    char report[256];
    int32_t count = 0;
    EXPECT_EQ(isam_check_keyfile(Path("w.idx").c_str(), report, sizeof report, &count), 1)
        << report;
    EXPECT_EQ(count, 500);
    kclose(h);
}

TEST_F(KeyFiles, SearchesAndChanges) {
    const int32_t h = kcreate(Path("c.idx").c_str(), 512, 12);
    char key[12];
    int32_t rec = 0;
    EXPECT_EQ(kgetfirst(h, key, &rec), -3) << "empty file";
    EXPECT_EQ(kgetlast(h, key, &rec), -2);
    EXPECT_EQ(kgetapp(h, "0", 1, key, &rec), -1);
    EXPECT_EQ(kgeterr(), 53);
    for (int n = 10; n <= 200; n += 10)
        kadd(h, Key(n).data(), n);

    EXPECT_EQ(kadd(h, Key(50).data(), 999), -1);
    EXPECT_EQ(kgeterr(), 51);
    EXPECT_EQ(kgetkey(h, Key(50).data(), &rec), 1);
    EXPECT_EQ(rec, 50) << "the refused key changed nothing";

    EXPECT_EQ(kgetapp(h, "00000000005", 11, key, &rec), 1) << "a shorter prefix";
    EXPECT_EQ(rec, 50);
    EXPECT_EQ(kgetapp(h, "00000000006", 11, key, &rec), 1)
        << "no key begins with it: the next above";
    EXPECT_EQ(rec, 60);
    EXPECT_EQ(kgetnxt(h, key, &rec), 1);
    EXPECT_EQ(rec, 70) << "the walk goes on from there";
    EXPECT_EQ(kgetapp(h, "9", 1, key, &rec), -3) << "every key below";
    EXPECT_EQ(kgetapp(h, "0000000000001", 13, key, &rec), -1);
    EXPECT_EQ(kgeterr(), 57);

    EXPECT_EQ(kdel(h, Key(70).data(), &rec), 1);
    EXPECT_EQ(rec, 70);
    EXPECT_EQ(kdel(h, Key(70).data(), &rec), -1);
    EXPECT_EQ(kgeterr(), 52);
    EXPECT_EQ(kgetkey(h, Key(70).data(), &rec), -1);
    EXPECT_EQ(kgeterr(), 52);
    int32_t old = 0;
    EXPECT_EQ(kmodify(h, Key(80).data(), &old, Key(85).data(), 85), 1);
    EXPECT_EQ(old, 80);
    EXPECT_EQ(kgetkey(h, Key(85).data(), &rec), 1);

    // A mark survives changes next to it.
    kgetkey(h, Key(100).data(), &rec);
    EXPECT_EQ(kputmark(h), 1);
    kgetfirst(h, key, &rec);
    kadd(h, Key(95).data(), 95);
    kdel(h, Key(90).data(), &rec);
    EXPECT_EQ(kgetmark(h, key, &rec), 1);
    EXPECT_EQ(rec, 100);
    EXPECT_EQ(kgetnxt(h, key, &rec), 1);
    EXPECT_EQ(rec, 110);
    EXPECT_EQ(kgetcurr(h, key, &rec), 1);
    EXPECT_EQ(rec, 110);
    kclose(h);
}

TEST_F(KeyFiles, DeletingWhileWalkingContinuesWithTheNextKey) {
    const int32_t h = kcreate(Path("d.idx").c_str(), 256, 12);
    for (int n = 0; n < 300; ++n)
        kadd(h, Key(n).data(), n + 1);
    char key[12];
    int32_t rec = 0;
    int visited = 0;
    for (int r = kgetfirst(h, key, &rec); r == 1; r = kgetnxt(h, key, &rec)) {
        ++visited;
        if ((rec - 1) % 3 != 0) {
            int32_t gone = 0;
            ASSERT_EQ(kdel(h, key, &gone), 1);
        }
    }
    EXPECT_EQ(visited, 300);
    char report[256];
    int32_t count = 0;
    EXPECT_EQ(isam_check_keyfile(Path("d.idx").c_str(), report, sizeof report, &count), 1)
        << report;
    EXPECT_EQ(count, 100);
    for (int n = 0; n < 300; n += 3) {
        int32_t gone = 0;
        ASSERT_EQ(kdel(h, Key(n).data(), &gone), 1);
    }
    EXPECT_EQ(kgetfirst(h, key, &rec), -3);
    EXPECT_EQ(isam_check_keyfile(Path("d.idx").c_str(), report, sizeof report, &count), 1)
        << report;
    kclose(h);
}

TEST_F(KeyFiles, DamagedFilesGiveErrors) {
    {
        std::ofstream(Path("short.idx"), std::ios::binary) << "xx";
        EXPECT_EQ(kopen(Path("short.idx").c_str(), 0), 0);
        EXPECT_EQ(kgeterr(), 60);
    }
    EXPECT_EQ(kopen(Path("none.idx").c_str(), 0), 0);
    EXPECT_EQ(kgeterr(), 63);
    // A root pointing at itself through an inner node.
    const int32_t h = kcreate(Path("loop.idx").c_str(), 256, 4);
    for (int n = 0; n < 40; ++n)
        kadd(h, Key(n, 4).data(), n + 1);
    kclose(h);
    auto b = Bytes(Path("loop.idx"));
    const int32_t root = b[2] | (b[3] << 8);
    uint8_t* node = &b[static_cast<size_t>(root) * 256];
    ASSERT_EQ(static_cast<int16_t>(node[0] | (node[1] << 8)), 1) << "the root is an inner node";
    node[16] = static_cast<uint8_t>(root);  // slot 0's child: the root itself
    node[17] = 0;
    std::ofstream(Path("loop.idx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    const int32_t d = kopen(Path("loop.idx").c_str(), 0);
    ASSERT_NE(d, 0);
    int32_t rec;
    EXPECT_EQ(kgetkey(d, "0000", &rec), -1);
    EXPECT_EQ(kgeterr(), 61);
    kclose(d);
}

namespace {

// The keys of a walk from the first, stopping at the end or an error
// (returned as -1 then) or after `limit` steps.
std::vector<std::string> Walk(int32_t h, int keyLength, int limit = 10000) {
    std::vector<std::string> out;
    std::vector<char> key(static_cast<size_t>(keyLength));
    int32_t rec = 0;
    for (int r = kgetfirst(h, key.data(), &rec); r == 1 && limit-- > 0;
         r = kgetnxt(h, key.data(), &rec))
        out.emplace_back(key.data(), key.size());
    return out;
}

std::string Padded(const std::string& s, int width) {
    return s + std::string(static_cast<size_t>(width) - s.size(), ' ');
}

bool Checks(const std::string& path, std::string* report = nullptr) {
    char text[256];
    int32_t keys = 0;
    const bool ok = isam_check_keyfile(path.c_str(), text, sizeof text, &keys) == 1;
    if (report) *report = text;
    return ok;
}

}  // namespace

TEST_F(KeyFiles, TwoKeysPerNode) {
    const int32_t h = kcreate(Path("dos.idx").c_str(), 256, 54);
    ASSERT_NE(h, 0);
    for (const char* k : {"K", "D", "F", "L"})
        ASSERT_EQ(kadd(h, Padded(k, 54).c_str(), k[0]), 1);
    std::string report;
    EXPECT_TRUE(Checks(Path("dos.idx"), &report)) << report << ": the empty right node of a split";
    int32_t rec = 0;
    ASSERT_EQ(kdel(h, Padded("K", 54).c_str(), &rec), 1) << kgeterr();
    EXPECT_EQ(rec, 'K');
    EXPECT_TRUE(Checks(Path("dos.idx"), &report)) << report;
    const auto keys = Walk(h, 54);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0][0], 'D');
    EXPECT_EQ(keys[1][0], 'F');
    EXPECT_EQ(keys[2][0], 'L');
    EXPECT_EQ(kgetkey(h, Padded("K", 54).c_str(), &rec), -1);

    // Emptied again, and then any sequence of adds and deletes keeps a sound tree.
    for (const char* k : {"L", "D", "F"}) {
        ASSERT_EQ(kdel(h, Padded(k, 54).c_str(), &rec), 1) << k;
        ASSERT_TRUE(Checks(Path("dos.idx"), &report)) << k << ": " << report;
    }
    EXPECT_TRUE(Walk(h, 54).empty());
    std::vector<int> present;
    unsigned seed = 7;
    for (int step = 0; step < 1500; ++step) {
        seed = seed * 1103515245u + 12345u;
        const int n = static_cast<int>((seed >> 8) % 60);
        const std::string k = Padded(Key(n, 6), 54);
        const bool there = std::find(present.begin(), present.end(), n) != present.end();
        if ((seed >> 20) % 3 != 0) {
            ASSERT_EQ(kadd(h, k.c_str(), n), there ? -1 : 1) << step;
            if (!there) present.push_back(n);
        } else {
            ASSERT_EQ(kdel(h, k.c_str(), &rec), there ? 1 : -1) << step;
            if (there) present.erase(std::find(present.begin(), present.end(), n));
        }
        ASSERT_TRUE(Checks(Path("dos.idx"), &report)) << "step " << step << ": " << report;
    }
    std::sort(present.begin(), present.end());
    const auto all = Walk(h, 54);
    ASSERT_EQ(all.size(), present.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].substr(0, 6), Key(present[i], 6));
    kclose(h);
}

TEST_F(KeyFiles, AFailedChangeLeavesTheFileAsItWas) {
    const int32_t h = kcreate(Path("f.idx").c_str(), 256, 12);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(kadd(h, Key(i).c_str(), i), 1);
    kclose(h);
    // A leaf in the middle of the chain is damaged: a delete that reaches it
    // must fail without touching anything else.
    auto bytes = Bytes(Path("f.idx"));
    const int32_t last = bytes[14] | (bytes[15] << 8) | (bytes[16] << 16) | (bytes[17] << 24);
    const size_t at = static_cast<size_t>(last) * 256;
    bytes[at] = 7;  // no node kind
    std::ofstream(Path("f.idx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const auto before = Bytes(Path("f.idx"));
    const int32_t k = kopen(Path("f.idx").c_str(), 0);
    int32_t rec;
    EXPECT_EQ(kdel(k, Key(199).c_str(), &rec), -1);
    EXPECT_EQ(kgeterr(), 61);
    EXPECT_EQ(Bytes(Path("f.idx")), before);
    kclose(k);
}

TEST_F(KeyFiles, WalksOfDamagedFilesEnd) {
    struct Case {
        const char* what;
        size_t offset;  // into the file; SIZE_MAX: the first leaf's count
        uint16_t value;
    } cases[] = {
        {"maximum keys per node", 24, 6},
        {"key length", 22, 11},
        {"leaf count raised to the maximum", SIZE_MAX, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("d.idx");
        const int32_t h = kcreate(path.c_str(), 256, 12);  // 10 keys a node
        for (int i = 0; i < 120; ++i)
            ASSERT_EQ(kadd(h, Key(i * 3).c_str(), i), 1);
        kclose(h);
        auto bytes = Bytes(path);
        size_t at = c.offset;
        if (at == SIZE_MAX) {
            const int32_t first = bytes[10] | (bytes[11] << 8);
            at = static_cast<size_t>(first) * 256 + 10;
        }
        bytes[at] = static_cast<uint8_t>(c.value);
        bytes[at + 1] = static_cast<uint8_t>(c.value >> 8);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const int32_t k = kopen(path.c_str(), 0);
        if (k == 0) {
            EXPECT_EQ(kgeterr(), 60) << "refused when opened";
            continue;
        }
        std::vector<char> key(12);
        int32_t rec = 0;
        int steps = 0, r = kgetfirst(k, key.data(), &rec);
        while (r == 1 && steps < 1000) {
            r = kgetnxt(k, key.data(), &rec);
            ++steps;
        }
        EXPECT_LT(steps, 1000) << "the walk ends";
        EXPECT_EQ(r, -1) << "with an error";
        EXPECT_EQ(kgeterr(), 61);
        kclose(k);
        std::remove(path.c_str());
    }
}
