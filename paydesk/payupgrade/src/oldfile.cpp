/*
 * Reads one file of the old system through an isamkit handle that the object opens, owns and
 * closes. A caller picks an order, either an index or the record order, and then visits the
 * records with Walk or jumps to one by key or number; the Field readers take their values from the
 * record last read. The handle's position and buffer are therefore shared by these calls. Failures
 * to open, to read to the end or to find a field are thrown as errors that name the file.
 */
#include "payupgrade/oldfile.h"

#include <algorithm>
#include <cstring>

#include "isamkit/isamkit.h"
#include "sysfuncs/error.h"

namespace payupgrade {
namespace {
// Same text as in upgrade.cpp, so Upgrade() recognizes these errors as its own and lets them
// through unchanged.
constexpr const char* kSource = "nomUpgrade";
}

std::string IsamMessage(int32_t code) {
    char out[64] = {};
    dbmsmsg(code, out);
    return out[0] ? std::string(out) : "error " + std::to_string(code);
}

// A failed open throws from the constructor, so the destructor does not run and there is no handle
// to close.
OldFile::OldFile(const std::string& path, std::string name) : name_(std::move(name)) {
    h_ = dopen(path.c_str());
    if (h_ == 0)
        throw sysfuncs::Error(1, kSource,
                              "No se pudo abrir " + name_ + ".dbf: " + IsamMessage(dgeterr()));
}

OldFile::~OldFile() {
    if (h_) dclose(h_);
}

void OldFile::Fail(const std::string& what) const {
    throw sysfuncs::Error(
        1, kSource,
        "El archivo " + name_ + ".dbf está dañado (" + what + "): " + IsamMessage(dgeterr()));
}

bool OldFile::OldFormat() const {
    char version[4] = {};
    dreclen(h_, version);
    return version[0] == '1';
}

// The names come from the data file's own header, so they can be listed to copy the key files.
// Indexes count from 1.
std::vector<std::string> OldFile::KeyFiles() const {
    std::vector<std::string> out;
    const int32_t n = dnoindexs(h_);
    for (int32_t i = 1; i <= n; ++i) {
        char name[16] = {}, type[2] = {}, fields[80] = {};
        int32_t block = 0;
        if (dgetdidx(h_, i, name, type, &block, fields) == 1) out.emplace_back(name);
    }
    return out;
}

// On failure the file is left in record order and can still be walked. On success index_ keeps the
// index's field list, which NumberKey needs.
bool OldFile::UseIndex(const std::string& name) {
    if (didxon(h_, name.c_str()) < 0) {
        RecordOrder();
        return false;
    }
    char idx[16] = {}, type[2] = {}, fields[80] = {};
    int32_t block = 0;
    // The active index is the one whose name begins with `name`.
    const int32_t n = dnoindexs(h_);
    // At most eight characters are compared, so nomacmdbq03 matches an index whose name begins
    // with nomacmdb.
    for (int32_t i = 1; i <= n; ++i)
        if (dgetdidx(h_, i, idx, type, &block, fields) == 1 &&
            std::strncmp(idx, name.c_str(), std::min<size_t>(8, name.size())) == 0)
            break;
    index_ = fields;
    return true;
}

void OldFile::RecordOrder() {
    didxoff(h_);
    index_.clear();
}

int32_t OldFile::Active() const {
    return dusedrec(h_);
}

// The visitor finds the record already in the buffer. It must not move this file's position,
// because the next step continues from it.
void OldFile::Walk(const std::function<void(int32_t)>& visit) {
    // A damaged leaf chain may loop: no walk visits more records than the
    // file ever held.
    const int32_t bound = dmaxrec(h_);
    int32_t seen = 0;
    for (int32_t r = dgetfirst(h_); r != 0; r = dgetnext(h_)) {
        if (++seen > bound) Fail("recorrido sin fin");
        visit(r);
    }
    // A 0 ends the loop both at the end of the file and on a failed read. Only code 21, or 20 when
    // nothing was read, passes; otherwise a broken file would look like a short one.
    const int32_t e = dgeterr();
    if (e != 21 && !(seen == 0 && e == 20))
        Fail("se leyeron " + std::to_string(seen) + " registros");
}

// With an empty key the record is taken by number; any other number coming back counts as not
// found.
bool OldFile::ReadRecord(int32_t n) {
    return didxgetrec(h_, "", n) == n;
}

std::string OldFile::Field(const std::string& code) const {
    char out[129] = {};
    if (dgetfld(h_, 0, code.c_str(), out) < 0)
        throw sysfuncs::Error(1, kSource,
                              "El archivo " + name_ + ".dbf no tiene el campo " + code + ": " +
                                  IsamMessage(dgeterr()));
    return out;
}

std::string OldFile::Field(int position) const {
    char out[129] = {};
    if (dgetfld(h_, position, "", out) < 0)
        throw sysfuncs::Error(1, kSource,
                              "El archivo " + name_ + ".dbf no tiene el campo " +
                                  std::to_string(position) + ": " + IsamMessage(dgeterr()));
    return out;
}

// Gives 0 when the field is unknown. A position of 0 means the field is looked up by its code.
char OldFile::Type(int position, const std::string& code) const {
    char title[16] = {}, c[5] = {}, type[2] = {}, nulls[2] = {};
    int32_t length = 0, decimals = 0;
    std::strncpy(c, code.c_str(), 4);
    if (dgetdfld(h_, position, title, c, type, &length, &decimals, nulls) < 0) return 0;
    return type[0];
}

// Returns the first field of a compound index: ntr+conc gives ntr, and a single field comes back
// whole. Empty when no index matches.
std::string OldFile::IndexField(const std::string& name) const {
    const int32_t n = dnoindexs(h_);
    for (int32_t i = 1; i <= n; ++i) {
        char idx[16] = {}, type[2] = {}, fields[80] = {};
        int32_t block = 0;
        if (dgetdidx(h_, i, idx, type, &block, fields) == 1 &&
            std::strncmp(idx, name.c_str(), std::min<size_t>(8, name.size())) == 0) {
            const std::string all = fields;
            return all.substr(0, all.find('+'));
        }
    }
    return "";
}

// Builds a key in the stored layout of the active index's first field. In an n field of length 6
// with 2 decimals, 42 becomes 4200 and then 004200; in another type of length 6 it is 42 followed
// by four spaces.
std::string OldFile::NumberKey(long value) const {
    char title[16] = {}, code[5] = {}, type[2] = {}, nulls[2] = {};
    int32_t length = 0, decimals = 0;
    std::strncpy(code, index_.substr(0, index_.find('+')).c_str(), 4);
    if (dgetdfld(h_, 0, title, code, type, &length, &decimals, nulls) < 0)
        return std::to_string(value);
    std::string key = std::to_string(value);
    if (type[0] == 'n') {
        // Digits with the implied decimals, zero-filled on the left.
        key += std::string(static_cast<size_t>(decimals), '0');
        if (static_cast<int32_t>(key.size()) < length)
            key.insert(0, static_cast<size_t>(length) - key.size(), '0');
    } else if (static_cast<int32_t>(key.size()) < length) {
        key.append(static_cast<size_t>(length) - key.size(), ' ');
    }
    return key;
}

// Record number 0 makes the key decide; a hit also loads the record for Field.
bool OldFile::Find(const std::string& key) {
    return didxgetrec(h_, key.c_str(), 0) != 0;
}

void OldFile::Clear() {
    dclnbuf(h_);
}

// An empty result means that the file and its indexes passed.
std::string OldFile::Check() {
    char report[256] = {};
    if (isam_check(h_, report, sizeof report) == 1) return "";
    return report[0] ? report : "error";
}

}  // namespace payupgrade
