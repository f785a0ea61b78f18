// The on-disk layouts: files the library writes compared with bytes built
// here from the format tables, and hand-built files read by the library.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "isamkit/isamkit.h"
#include "testsupport/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector, so the comparison in the test fails instead
// of crashing.
Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
// the library opens the file.
void Write(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// Low byte first: 5120 (0x1400) becomes 00 14. The caller must leave room for two bytes, as
// nothing here checks the range.
void Put16(Bytes& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Goes through uint32_t so that the shifts work on the bit pattern, whatever the sign of v.
void Put32(Bytes& b, size_t at, int v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Copies the characters without a terminator. The buffers start zeroed, so what follows a short
// text stays NUL, and the text has to fit its slot because the length is not checked.
void Text(Bytes& b, size_t at, const std::string& s) {
    std::memcpy(&b[at], s.data(), s.size());
}

// A current-format field descriptor.
void Field(Bytes& b, size_t at, const std::string& title, const std::string& code, char type,
           int len, int dec, int nulls) {
    // 16 bytes of title, 4 of code, then four single bytes: 24 in all, which is why the
    // descriptors in the test below start at 24, 48, 72, 96 and 120.
    Text(b, at, title);
    Text(b, at + 16, code);
    b[at + 20] = static_cast<uint8_t>(type);
    b[at + 21] = static_cast<uint8_t>(len);
    b[at + 22] = static_cast<uint8_t>(dec);
    b[at + 23] = static_cast<uint8_t>(nulls);
}

}  // namespace

// Builds a table through the API, closes it, and compares the data file and its key file byte by
// byte with images assembled here. A change to any offset, padding or default shows up as a
// difference.
TEST(Layout, DataFileWrittenByTheLibrary) {
    testsupport::TempDir dir;
    const int32_t h = dcreate(dir.file("nomtrab").c_str(), 0);
    ASSERT_NE(h, 0);
    ASSERT_EQ(daddfld(h, "Numero", "num", "n", 5, 0, "n"), 1);
    ASSERT_EQ(daddfld(h, "Nombre", "nom", "c", 6, 0, "y"), 1);
    ASSERT_EQ(daddfld(h, "Sueldo", "sue", "n", 7, 2, "n"), 1);
    // The date and the logical field are declared with length 0 and an empty null flag; the
    // descriptors expected below hold lengths 8 and 1 and flag 0.
    ASSERT_EQ(daddfld(h, "Alta", "alt", "d", 0, 0, ""), 1);
    ASSERT_EQ(daddfld(h, "Activo", "act", "l", 0, 0, ""), 1);
    ASSERT_EQ(daddidx(h, "nomtrab", "u", 1024, "num"), 1);
    dclnbuf(h);
    dputfld(h, 0, "num", "42");
    dputfld(h, 0, "nom", "Ana");
    dputfld(h, 0, "sue", "-12.5");
    dputfld(h, 0, "alt", "20080105");
    dputfld(h, 0, "act", "1");
    ASSERT_EQ(daddrec(h), 1);
    // Clearing the buffer keeps Ana's values out of the second record, which then shows what each
    // type holds when only the key is set.
    dclnbuf(h);
    dputfld(h, 0, "num", "7");
    ASSERT_EQ(daddrec(h), 2);
    dclose(h);

    const int recLen = 5 + 6 + 7 + 8 + 1;
    // Each record takes recLen + 2 bytes: a two-byte mark, zero for a live record, then the
    // fields. With recLen 27 the file is 5120 + 2 * 29 = 5178 bytes.
    Bytes want(5120 + 2 * (recLen + 2), 0);
    Text(want, 0, "20");
    Put16(want, 2, 5120);
    Put32(want, 6, 2);   // highest record
    Put32(want, 10, 2);  // active records
    Put32(want, 14, 0);  // free list
    Put16(want, 18, recLen);
    Put16(want, 20, 0);
    want[22] = 5;
    want[23] = 1;
    Field(want, 24, "Numero", "num", 'n', 5, 0, 0);
    Field(want, 48, "Nombre", "nom", 'c', 6, 0, 1);
    Field(want, 72, "Sueldo", "sue", 'n', 7, 2, 0);
    Field(want, 96, "Alta", "alt", 'd', 8, 0, 0);
    Field(want, 120, "Activo", "act", 'l', 1, 0, 0);
    // The index descriptor follows the fifth field descriptor: 24 + 5 * 24 = 144.
    Text(want, 144, "nomtrab.idx");
    Put16(want, 160, 1024);
    want[162] = 'u';
    want[163] = 1;  // field 1, then 0
    size_t r1 = 5120;
    Text(want, r1 + 2, "00042");
    Text(want, r1 + 7, "Ana   ");
    Text(want, r1 + 13, "0001250");
    // The sign is the high bit of the first digit: -12.5 with two decimals is stored as 0001250,
    // and its leading '0' (0x30) becomes 0xB0.
    want[r1 + 13] |= 0x80;  // negative
    Text(want, r1 + 20, "20080105");
    want[r1 + 28] = 1;
    size_t r2 = r1 + recLen + 2;
    Text(want, r2 + 2, "00007");  // the nullable text stays NUL
    Text(want, r2 + 13, "0000000");
    Text(want, r2 + 20, "00000000");
    EXPECT_EQ(Read(dir.file("nomtrab.dbf")), want);

    // Its key file: header, then one leaf holding both keys.
    Bytes key(3 * 1024, 0);
    // Keys per block, rounded down to an even number: 1012 / 13 = 77, less 1 is 76, already even.
    const int max = (1024 - 12) / (5 + 8) - 1 - ((1024 - 12) / (5 + 8) - 1) % 2;
    Put16(key, 0, 1024);
    Put32(key, 2, 1);   // root
    Put32(key, 6, 1);   // highest block
    Put32(key, 10, 1);  // first leaf
    Put32(key, 14, 1);  // last leaf
    Put16(key, 22, 5);
    Put16(key, 24, max);
    Put16(key, 26, 8 * max + 24);
    const size_t leaf = 1024;
    Put16(key, leaf, 0xFFFF);  // -1: leaf
    Put16(key, leaf + 10, 2);  // slots 1..2 (the first leaf leaves slot 0 empty)
    // Slot i keeps its record number at 12 + 8 * i. Key 00007 sorts first, so slot 1 points to
    // record 2 and slot 2 to record 1.
    Put32(key, leaf + 12 + 8, 2);
    Put32(key, leaf + 12 + 16, 1);
    // The key area starts after the slots, here 628 bytes into the block, and slot i's key lies 5
    // * i further on.
    const size_t keys = leaf + 20 + 8 * static_cast<size_t>(max);
    Text(key, keys + 5, "00007");
    Text(key, keys + 10, "00042");
    key.resize(2 * 1024);
    EXPECT_EQ(Read(dir.file("nomtrab.idx")), key);
}

// Reads a hand-made 1.1 file through the API, then adds a record to show that the file keeps its
// old layout when written.
TEST(Layout, OldFormatFileBuiltByHand) {
    testsupport::TempDir dir;
    // Header of 2048 bytes, 20-byte field descriptors without codes.
    const int recLen = 4 + 3;
    Bytes b(2048 + 3 * (recLen + 2), 0);
    Text(b, 0, "11");
    Put16(b, 2, 9999);  // ignored: the old format is always 2048
    Put32(b, 6, 3);
    Put32(b, 10, 2);
    // Head of the free list. The two-byte mark of 1 set on record 2 below is the other half of the
    // deletion, and both must agree.
    Put32(b, 14, 2);  // record 2 is deleted
    Put16(b, 18, recLen);
    b[22] = 2;
    Text(b, 24, "Clave");
    // Old descriptors are 20 bytes, with the type at +16 and the length at +17, so the second one
    // starts at 44.
    b[24 + 16] = 'c', b[24 + 17] = 4;
    Text(b, 44, "Dias");
    b[44 + 16] = 'n', b[44 + 17] = 3;
    // Records count from 1: with 9 bytes each they start at 2048, 2057 and 2066.
    auto rec = [&](int n) { return 2048 + static_cast<size_t>(n - 1) * (recLen + 2); };
    Text(b, rec(1) + 2, "ab  015");
    Put16(b, rec(2), 1);
    Text(b, rec(3) + 2, "zz  200");
    Write(dir.file("viejo.dbf"), b);

    const int32_t h = dopen(dir.file("viejo").c_str());
    ASSERT_NE(h, 0) << dgeterr();
    char out[129], version[4];
    EXPECT_EQ(dreclen(h, version), recLen);
    EXPECT_STREQ(version, "1.1");
    char title[16], code[5] = "", type[2], nulls[2];
    int32_t len, dec;
    EXPECT_EQ(dgetdfld(h, 2, title, code, type, &len, &dec, nulls), 4);
    EXPECT_STREQ(title, "Dias");
    // The file stores no codes, so the library makes them from the position counted from zero: the
    // second field is d001.
    EXPECT_STREQ(code, "d001");
    EXPECT_EQ(dnofields(h), 2);
    EXPECT_EQ(dgetnext(h), 1);
    dgetfld(h, 0, "d000", out);
    EXPECT_STREQ(out, "ab");
    dgetfld(h, 2, "", out);
    EXPECT_STREQ(out, "015");
    EXPECT_EQ(dgetnext(h), 3) << "the deleted slot is skipped";
    EXPECT_EQ(dgetnext(h), 0);
    EXPECT_EQ(dgeterr(), 21);
    // Written back in its own format.
    dclnbuf(h);
    dputfld(h, 1, "", "new");
    EXPECT_EQ(daddrec(h), 2) << "the free slot is reused";
    dclose(h);
    const Bytes after = Read(dir.file("viejo.dbf"));
    EXPECT_EQ(after[0], '1');
    // Skips the two-byte mark and compares the seven data bytes: the text padded to four, and the
    // unset number as zeros.
    EXPECT_EQ(std::string(after.begin() + static_cast<long>(rec(2)) + 2,
                          after.begin() + static_cast<long>(rec(2)) + 9),
              "new 000");
}

// Covers a tree of two levels, where a key of the inner node is repeated in slot 0 of the leaf it
// leads to.
TEST(Layout, KeyFileBuiltByHandWithTwoLeaves) {
    testsupport::TempDir dir;
    // Block size 256, key length 2: max = (244 / 10) - 1 = 23, down to 22.
    const int bs = 256, kl = 2, max = 22;
    Bytes b(4 * bs, 0);
    Put16(b, 0, bs);
    Put32(b, 2, 3);  // root: the inner node
    Put32(b, 6, 3);
    Put32(b, 10, 1);
    Put32(b, 14, 2);
    Put16(b, 22, kl);
    Put16(b, 24, max);
    Put16(b, 26, 8 * max + 24);
    // 20 + 8 * 22 = 196; the 23 slots (0 to 22) of two-byte keys then end at 242, inside the
    // 256-byte block.
    const size_t keyArea = 20 + 8 * max;
    // Leaf 1 (first): keys "aa", "ab" in slots 1..2.
    Put16(b, bs, 0xFFFF);
    // Leaves are chained, next block at +6 and previous at +2. The sequential read below needs the
    // link to get from "ab" to "ba".
    Put32(b, bs + 6, 2);
    Put16(b, bs + 10, 2);
    Put32(b, bs + 12 + 8, 11), Text(b, bs + keyArea + 2, "aa");
    Put32(b, bs + 12 + 16, 12), Text(b, bs + keyArea + 4, "ab");
    // Leaf 2: "ba" in slot 0 (also in the parent), "bb" in slot 1.
    Put16(b, 2 * bs, 0xFFFF);
    Put32(b, 2 * bs + 2, 1);
    // This is the number of the last slot in use, not a count: the leaf holds two keys, in slots 0
    // and 1.
    Put16(b, 2 * bs + 10, 1);
    Put32(b, 2 * bs + 12, 21), Text(b, 2 * bs + keyArea, "ba");
    Put32(b, 2 * bs + 12 + 8, 22), Text(b, 2 * bs + keyArea + 2, "bb");
    // Inner node: slot 0 -> leaf 1; key "ba" -> leaf 2.
    Put16(b, 3 * bs, 1);
    Put16(b, 3 * bs + 10, 1);
    // A slot's child block sits four bytes after its record number, so slot 0's child is at 16 and
    // slot 1's at 24.
    Put32(b, 3 * bs + 16, 1);
    Put32(b, 3 * bs + 12 + 8, 21), Put32(b, 3 * bs + 16 + 8, 2),
        Text(b, 3 * bs + keyArea + 2, "ba");
    Write(dir.file("mano.idx"), b);

    const int32_t h = kopen(dir.file("mano.idx").c_str(), 1);
    ASSERT_NE(h, 0) << kgeterr();
    char key[2];
    int32_t rec = 0;
    std::vector<int32_t> recs;
    for (int r = kgetfirst(h, key, &rec); r == 1; r = kgetnxt(h, key, &rec))
        recs.push_back(rec);
    EXPECT_EQ(recs, (std::vector<int32_t>{11, 12, 21, 22}));
    EXPECT_EQ(kgetkey(h, "ba", &rec), 1);
    EXPECT_EQ(rec, 21) << "found in the inner node, followed down to slot 0 of its leaf";
    EXPECT_EQ(kgetapp(h, "b", 1, key, &rec), 1);
    EXPECT_EQ(rec, 21);
    char report[128];
    int32_t count = 0;
    EXPECT_EQ(isam_check_keyfile(dir.file("mano.idx").c_str(), report, sizeof report, &count), 1)
        << report;
    // "ba" is stored in two blocks but counts once.
    EXPECT_EQ(count, 4);
    kclose(h);
}
