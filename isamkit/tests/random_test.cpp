// Thousands of random adds, deletes and changes against an in-memory model,
// with the integrity check after every step and the key order compared with
// the model's.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "isamkit/isamkit.h"
#include "testsupport/tempdir.h"

namespace {

// Three letters fill the field exactly. With five letters in two cases, names that differ only in
// case come up often and give the case-blind index equal keys.
std::string Name(std::mt19937& rng) {
    static const char* kLetters = "abcdeABCDE";
    std::string s;
    for (int i = 0; i < 3; ++i)
        s += kLetters[rng() % 10];
    return s;
}

}  // namespace

// The map mirrors what the table should hold. Each step applies one operation to both and stops at
// the first disagreement, so a failure points to the step that caused it.
TEST(Random, ModelAgreesAfterEveryStep) {
    testsupport::TempDir dir;
    const int32_t h = dcreate(dir.file("azar").c_str(), 0);
    ASSERT_EQ(daddfld(h, "Clave", "k", "n", 6, 0, "n"), 1);
    ASSERT_EQ(daddfld(h, "Nombre", "n", "c", 3, 0, "n"), 1);
    // Small blocks: few keys a node, so splits and merges happen all the time.
    ASSERT_EQ(daddidx(h, "azark", "u", 256, "k"), 1);
    ASSERT_EQ(daddidx(h, "azarn", "a", 256, "n"), 1);

    // The fixed seed repeats the same sequence of operations on each run, so a failing step can be
    // reached again.
    std::mt19937 rng(20261215);
    std::map<int, std::pair<int32_t, std::string>> model;  // key -> (record, name)
    char report[512];
    for (int step = 0; step < 3000; ++step) {
        // Of ten values, 0 to 4 add, 5 to 7 delete and 8 to 9 change a name.
        const int op = static_cast<int>(rng() % 10);
        const int key = static_cast<int>(rng() % 400);
        char text[16];
        std::snprintf(text, sizeof text, "%06d", key);
        // An empty model forces an add, since the other branch needs a record to work on.
        if (op < 5 || model.empty()) {  // add
            const std::string name = Name(rng);
            dclnbuf(h);
            dputfld(h, 0, "k", text);
            dputfld(h, 0, "n", name.c_str());
            const int32_t rec = daddrec(h);
            // The unique index must refuse a key already present, and the model stays as it was.
            if (model.count(key)) {
                ASSERT_EQ(rec, 0);
                ASSERT_EQ(dgeterr(), 15);
            } else {
                ASSERT_NE(rec, 0) << dgeterr();
                model[key] = {rec, name};
            }
        } else {
            // Takes the nearest existing key at or above the drawn one, wrapping to the first:
            // with keys 10 and 300, a draw of 350 picks 10.
            auto it = model.lower_bound(key);
            if (it == model.end()) it = model.begin();
            std::snprintf(text, sizeof text, "%06d", it->first);
            ASSERT_EQ(didxon(h, "azark"), 1);
            // Finding the key also makes its record current, which is what ddelrec and dmodrec
            // then act on.
            ASSERT_EQ(didxgetrec(h, text, 0), it->second.first);
            if (op < 8) {  // delete
                ASSERT_EQ(ddelrec(h), it->second.first);
                model.erase(it);
            } else {  // change the name (and so the second index's key)
                const std::string name = Name(rng);
                dputfld(h, 0, "n", name.c_str());
                ASSERT_EQ(dmodrec(h), it->second.first);
                it->second.second = name;
            }
            didxoff(h);
        }
        ASSERT_EQ(isam_check(h, report, sizeof report), 1) << "step " << step << ": " << report;
        ASSERT_EQ(dusedrec(h), static_cast<int32_t>(model.size()));
    }
    // Key order equals the model's.
    ASSERT_EQ(didxon(h, "azark"), 1);
    // Both sequences advance together; the check after the loop catches records missing from the
    // index.
    auto it = model.begin();
    for (int32_t r = dgetfirst(h); r != 0; r = dgetnext(h), ++it) {
        ASSERT_NE(it, model.end());
        char out[129];
        dgetfld(h, 0, "k", out);
        EXPECT_EQ(std::atoi(out), it->first);
        EXPECT_EQ(r, it->second.first);
    }
    EXPECT_EQ(it, model.end());
    // And backwards on the case-blind index.
    ASSERT_EQ(didxon(h, "azarn"), 2);
    std::multimap<std::string, int32_t> byName;
    for (const auto& [k, v] : model) {
        std::string upper = v.second;
        // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41). This folding works here because the
        // names contain only letters.
        for (auto& c : upper)
            c = static_cast<char>(c & 0xDF);
        byName.emplace(upper, v.first);
    }
    size_t n = 0;
    // Sorts after any upper-case name, so the first comparison passes.
    std::string last = "~~~";
    for (int32_t r = dgetlast(h); r != 0; r = dgetprev(h)) {
        char out[129];
        dgetfld(h, 0, "n", out);
        std::string upper = out;
        for (auto& c : upper)
            c = static_cast<char>(c & 0xDF);
        // Equal neighbours are allowed, as this index accepts duplicates; the final count shows
        // that none was dropped.
        EXPECT_LE(upper, last);
        last = upper;
        ++n;
    }
    EXPECT_EQ(n, model.size());
    dclose(h);
}
