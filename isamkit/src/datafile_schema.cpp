// Changing a data file's layout: fields, indexes, rebuilding; and the check.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "datafile_int.h"

namespace isamkit {
namespace {

// At these limits the current header still fits: 24 + 170 * 24 + 22 * 34 = 4852 of 5120 bytes. The
// old one does not, 24 + 64 * 20 + 22 * 34 = 2052 of 2048, so AddField and AddIndex also check the
// space itself.
constexpr int kMaxFields = 170, kMaxFieldsOld = 64, kMaxIndexes = 22, kMaxKeyLength = 128;

// Swaps the last four characters, so the path must end in a dot and three letters: "a/b.dbf"
// becomes "a/b.dbt". Staying in the same folder lets rename() put the new file in place in one
// step.
std::string WithExtension(const std::string& path, const char* ext) {
    return path.substr(0, path.size() - 4) + ext;
}

}  // namespace

// Rewrites every record slot into "<name>.dbt" with the new field layout,
// each new field taking its value from source field `source[i]` (from 1) or
// its empty value (0), then puts it in place of the data file.
void DataFile::RewriteRecords(const std::vector<Field>& newFields, const std::vector<int>& source) {
    const std::string tmp = WithExtension(path_, ".dbt");
    int newLen = 0;
    for (const Field& f : newFields)
        newLen += f.length;
    std::vector<Field> oldFields = fields_;
    const int oldLen = recLen_;
    // EncodeHeader takes the layout from the members, so they hold the new one while it runs. They
    // go back to the old one before the loop, because ReadSlot finds its slots by recLen_.
    fields_ = newFields;
    recLen_ = newLen;
    std::vector<uint8_t> header;
    try {
        File out;
        out.Open(tmp, true);
        header = EncodeHeader();
        out.WriteAt(0, header.data(), header.size());
        recLen_ = oldLen;
        fields_ = oldFields;
        std::vector<uint8_t> slot, target(static_cast<size_t>(newLen) + 2);
        for (int32_t r = 1; r <= maxRec_; ++r) {
            const bool active = ReadSlot(r, slot);
            std::fill(target.begin(), target.end(), 0);
            if (active) {
                for (size_t i = 0; i < newFields.size(); ++i) {
                    uint8_t* at = &target[2 + static_cast<size_t>(newFields[i].offset)];
                    if (source[i] > 0) {
                        const Field& from = oldFields[static_cast<size_t>(source[i] - 1)];
                        std::memcpy(at, &slot[2 + static_cast<size_t>(from.offset)],
                                    static_cast<size_t>(from.length));
                    } else {
                        EmptyValue(newFields[i], at);
                    }
                }
            } else {
                // Record numbers stay the same in the new file, so the free list can keep its
                // links and the key files need no rebuild.
                std::memcpy(target.data(), slot.data(),
                            std::min<size_t>(6, target.size()));  // status and free link
            }
            // Uses the new length, since SlotOffset would still reckon with the old one. With a
            // 5120-byte header and 10 data bytes, record 3 starts at 5120 + 2 * 12 = 5144.
            out.WriteAt(
                headerSize_ + static_cast<uint64_t>(r - 1) * (static_cast<uint64_t>(newLen) + 2),
                target.data(), target.size());
        }
        out.Close();
    } catch (...) {
        fields_ = oldFields;
        recLen_ = oldLen;
        ::unlink(tmp.c_str());
        throw;
    }
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        Fail(kSysop);
    }
    // file_ still refers to the replaced file. Closing it also drops the lock, so a lock held by
    // the caller is taken again on the new file.
    file_.Close();
    fields_ = newFields;
    recLen_ = newLen;
    buffer_.assign(static_cast<size_t>(recLen_) + 2, 0);
    ClearBuffer();
    file_.Open(path_);  // the new file, for the rest of the call
    if (userLock_) file_.Lock();
    ForgetKeys();
}

// The arguments are checked before anything changes. A file with record slots, even deleted ones,
// is rewritten with the field's empty value in each active record; without slots the header alone
// is written.
void DataFile::AddField(const std::string& title, const std::string& code, char type, int length,
                        int decimals, bool nulls) {
    Session s(*this, true);
    LoadHeader();
    switch (type) {
        case 'c':
            if (length <= 0 || length > 255) Fail(kLengthParam);
            break;
        case 'd':
            // Types of a fixed size override the caller's length, decimals and null flag instead
            // of refusing them.
            length = 8, decimals = 0, nulls = false;
            break;
        case 'e':
            length = 64, decimals = 0, nulls = false;
            break;
        case 'l':
            length = 1, decimals = 0, nulls = false;
            break;
        case 'n':
            if (length < 1 || length > 16) Fail(kLengthParam);
            if (decimals < 0 || decimals > 8 || decimals > length) Fail(kDecimalsParam);
            break;
        default:
            Fail(kTypeParam);
    }
    if (type != 'n') decimals = 0;
    // Codes are cut before the comparison below, so "price1" and "price2" both become "pric" and
    // the second is refused.
    std::string c = oldFormat_ ? "" : code.substr(0, 4);
    if (oldFormat_) {
        char gen[16];
        const int k = FieldCount();
        // The code follows from the position: with 12 fields present the new one is "d012".
        std::snprintf(gen, sizeof gen, "d%d%d%d", k / 100 % 10, k / 10 % 10, k % 10);
        c = gen;
    }
    if (c.empty()) Fail(kFieldName);
    for (const Field& f : fields_)
        if (f.code == c) Fail(kFieldName);
    if (FieldCount() >= (oldFormat_ ? kMaxFieldsOld : kMaxFields)) Fail(kTooManyFields);
    const int fd = oldFormat_ ? 20 : 24;
    // An old file with 22 indexes has room for 63 fields: 24 + 63 * 20 + 22 * 34 = 2032, while a
    // 64th needs 2052 of 2048 bytes.
    if (24 + (FieldCount() + 1) * fd + IndexCount() * 34 > headerSize_) Fail(kTooManyFields);
    // The header keeps the record length in 16 unsigned bits.
    if (recLen_ + length > 0xFFFF) Fail(kLengthParam);
    Field f;
    f.title = title.substr(0, 15);
    f.code = c;
    f.type = type;
    f.length = length;
    f.decimals = decimals;
    f.nulls = nulls;
    f.offset = recLen_;
    std::vector<Field> next = fields_;
    next.push_back(f);
    if (maxRec_ > 0) {
        std::vector<int> source;
        for (int i = 1; i <= FieldCount(); ++i)
            source.push_back(i);
        source.push_back(0);
        RewriteRecords(next, source);
    } else {
        fields_ = next;
        recLen_ += length;
        WriteHeader();
        buffer_.assign(static_cast<size_t>(recLen_) + 2, 0);
        ClearBuffer();
    }
}

// Refuses a field that an index uses, since keys are built from its bytes. The fields behind it
// close the gap, so their offsets and numbers change and the whole file is rewritten.
void DataFile::DeleteField(const std::string& code) {
    Session s(*this, true);
    LoadHeader();
    const int number = FieldNumber(0, code);
    for (const Index& x : indexes_)
        if (std::find(x.fields.begin(), x.fields.end(), number) != x.fields.end())
            Fail(kFieldIndexed);
    std::vector<Field> next;
    std::vector<int> source;
    int offset = 0;
    for (int i = 1; i <= FieldCount(); ++i) {
        if (i == number) continue;
        Field f = fields_[static_cast<size_t>(i - 1)];
        // With lengths 8, 10 and 5, deleting the second field moves the third from offset 18 to 8.
        f.offset = offset;
        offset += f.length;
        next.push_back(f);
        source.push_back(i);
    }
    // Indexes name fields by position, so field 3 becomes 2 when field 1 or 2 goes. This has to
    // come before RewriteRecords, which encodes the header with the index descriptors.
    for (Index& x : indexes_)
        for (int& n : x.fields)
            if (n > number) --n;
    RewriteRecords(next, source);
}

// The key file is built from the active records first and the index enters the header after that,
// so a failed build leaves the data file as it was.
void DataFile::AddIndex(const std::string& name, char type, int blockSize,
                        const std::string& fieldList) {
    Session s(*this, true);
    LoadHeader();
    if (name.empty() || name.size() >= 9) Fail(kIndexName);
    const std::string file = name + ".idx";
    for (const Index& x : indexes_)
        if (x.name == file) Fail(kIndexName);
    if (type != 'u' && type != 'd' && type != 'a') Fail(kTypeParam);
    Index idx;
    idx.name = file;
    idx.type = type;
    size_t pos = 0;
    // Splits "ab+cd" into "ab" and "cd". The bound includes the end, so an empty list or a
    // trailing '+' still yields an empty code to look up instead of passing unnoticed.
    while (pos <= fieldList.size()) {
        const size_t plus = fieldList.find('+', pos);
        const std::string code =
            fieldList.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
        const int n = FieldNumber(0, code);
        idx.fields.push_back(n);
        idx.keyLength += fields_[static_cast<size_t>(n - 1)].length;
        if (plus == std::string::npos) break;
        pos = plus + 1;
    }
    // The descriptor has 15 bytes for field numbers, and the last must be the closing 0.
    if (idx.fields.size() > 14) Fail(kKeyLength);
    if (type != 'u') idx.keyLength += 4;
    if (idx.keyLength > kMaxKeyLength) Fail(kKeyLength);
    if (IndexCount() >= kMaxIndexes) Fail(kTooManyIndexes);
    const int fd = oldFormat_ ? 20 : 24;
    if (24 + FieldCount() * fd + (IndexCount() + 1) * 34 > headerSize_) Fail(kTooManyIndexes);
    // Normalised here too, so the descriptor holds the size the key file really uses.
    idx.blockSize = KeyFile::NormalBlockSize(blockSize);
    const std::string keyPath = KeyPath(file);
    KeyFile::Create(keyPath, idx.blockSize, idx.keyLength);
    try {
        KeyFile keys(keyPath, true);
        keys.Lock();
        std::vector<uint8_t> slot;
        for (int32_t r = 1; r <= maxRec_; ++r)
            if (ReadSlot(r, slot)) keys.Add(KeyOf(idx, slot, r).data(), r);
    } catch (const IsamError& e) {
        ::unlink(keyPath.c_str());
        // A key that is already there means that two records share a value in a unique index.
        Fail(e.code == kKeyFound ? kDuplicate : e.code);
    }
    ForgetKeys();
    indexes_.push_back(idx);
    WriteHeader();
}

void DataFile::DeleteIndex(const std::string& name) {
    Session s(*this, true);
    LoadHeader();
    for (size_t i = 0; i < indexes_.size(); ++i) {
        if (indexes_[i].name != name && indexes_[i].name != name + ".idx") continue;
        // active_ is a position in indexes_, counted from 1: when index 1 goes, an active index 3
        // becomes 2.
        if (active_ == static_cast<int>(i) + 1)
            IndexOff();
        else if (active_ > static_cast<int>(i) + 1)
            --active_;
        // Open key files are kept by index position too, so they are closed before the positions
        // shift.
        ForgetKeys();
        ::unlink(KeyPath(indexes_[i].name).c_str());
        indexes_.erase(indexes_.begin() + static_cast<long>(i));
        WriteHeader();
        return;
    }
    Fail(kIndexName);
}

// Drops deleted slots and renumbers the rest: if record 2 of 3 is deleted, record 3 becomes 2. All
// is built in ".dbt" and ".idt" files, which replace the real ones once every one is complete.
void DataFile::Recreate() {
    Session s(*this, true);
    LoadHeader();
    const std::string tmp = WithExtension(path_, ".dbt");
    std::vector<std::pair<std::string, std::string>> keyTmps;
    try {
        File out;
        out.Open(tmp, true);
        std::vector<uint8_t> slot;
        int32_t written = 0;
        for (int32_t r = 1; r <= maxRec_; ++r) {
            if (!ReadSlot(r, slot)) continue;
            out.WriteAt(headerSize_ + static_cast<uint64_t>(written) * (recLen_ + 2u), slot.data(),
                        slot.size());
            ++written;
        }
        // The header is encoded with the compacted counts and an empty free list. The members get
        // their old values back at once, since later steps may still fail.
        const int32_t oldMax = maxRec_, oldUsed = usedRec_, oldFree = freeHead_;
        maxRec_ = usedRec_ = written;
        freeHead_ = 0;
        const auto header = EncodeHeader();
        maxRec_ = oldMax, usedRec_ = oldUsed, freeHead_ = oldFree;
        out.WriteAt(0, header.data(), header.size());
        // Key files rebuilt from the compacted records, into ".idt" files.
        for (const Index& idx : indexes_) {
            const std::string real = KeyPath(idx.name);
            const std::string temp = real.substr(0, real.size() - 4) + ".idt";
            KeyFile::Create(temp, idx.blockSize, idx.keyLength);
            keyTmps.emplace_back(temp, real);
            KeyFile keys(temp, true);
            for (int32_t r = 1; r <= written; ++r) {
                out.ReadAt(headerSize_ + static_cast<uint64_t>(r - 1) * (recLen_ + 2u), slot.data(),
                           slot.size(), kSysop);
                // Keys are made with the new number r, as keys of types 'd' and 'a' contain it.
                keys.Add(KeyOf(idx, slot, r).data(), r);
            }
        }
    } catch (...) {
        ::unlink(tmp.c_str());
        for (const auto& [temp, real] : keyTmps)
            ::unlink(temp.c_str());
        throw;
    }
    if (::rename(tmp.c_str(), path_.c_str()) != 0) Fail(kSysop);
    ForgetKeys();
    for (const auto& [temp, real] : keyTmps)
        ::rename(temp.c_str(), real.c_str());
    file_.Close();
    file_.Open(path_);
    if (userLock_) file_.Lock();
    // The counts and free list in memory still describe the old file, so the header is read again.
    // Active index and position are dropped because the record numbers changed.
    LoadHeader();
    IndexOff();
    state_ = State::kBefore;
}

// Compares slot states with the header's count, the free list with the deleted slots, and each key
// file with keys computed anew from the active records. The first mismatch is described in
// `problem`. The data file is not locked for this.
bool DataFile::Check(std::string& problem) {
    Session s(*this, false);
    LoadHeader();
    std::vector<uint8_t> slot;
    std::vector<int32_t> active;
    std::set<int32_t> deleted;
    for (int32_t r = 1; r <= maxRec_; ++r) {
        std::vector<uint8_t> raw(static_cast<size_t>(recLen_) + 2);
        if (file_.ReadSome(SlotOffset(r), raw.data(), raw.size()) != raw.size()) {
            problem = "record " + std::to_string(r) + " is cut short";
            return false;
        }
        const int16_t status = GetS16(raw.data());
        if (status == 0)
            active.push_back(r);
        else if (status == 1)
            deleted.insert(r);
        else {
            problem = "record " + std::to_string(r) + " has status " + std::to_string(status);
            return false;
        }
    }
    if (static_cast<int32_t>(active.size()) != usedRec_) {
        problem = "the header counts " + std::to_string(usedRec_) +
                  " active records, the file holds " + std::to_string(active.size());
        return false;
    }
    std::set<int32_t> listed;
    for (int32_t f = freeHead_; f != 0;) {
        // Each step must reach a deleted slot not yet listed, so a circular list ends here with an
        // error and the loop can't run forever.
        if (!deleted.count(f) || listed.count(f)) {
            problem = "free list broken at record " + std::to_string(f);
            return false;
        }
        listed.insert(f);
        ReadSlot(f, slot);
        f = Get32(&slot[2]);
    }
    // Everything listed is a deleted slot, so equal counts mean equal sets.
    if (listed.size() != deleted.size()) {
        problem = "a deleted record is missing from the free list";
        return false;
    }
    for (const Index& idx : indexes_) {
        KeyFile keys(KeyPath(idx.name), false);
        int64_t count = 0;
        std::vector<std::pair<std::string, int32_t>> all;
        if (!keys.Check(problem, count, &all)) {
            problem = idx.name + ": " + problem;
            return false;
        }
        // Equal keys collapse into one entry, so fewer entries than active records reveal a
        // repeated key.
        std::map<std::string, int32_t> expected;
        for (int32_t r : active) {
            ReadSlot(r, slot);
            const auto k = KeyOf(idx, slot, r);
            expected.emplace(std::string(k.begin(), k.end()), r);
        }
        if (expected.size() != active.size()) {
            problem = idx.name + ": two records share a unique key";
            return false;
        }
        std::map<std::string, int32_t> got(all.begin(), all.end());
        if (got != expected) {
            problem = idx.name + ": keys and records differ (" + std::to_string(got.size()) +
                      " keys, " + std::to_string(expected.size()) + " records)";
            return false;
        }
    }
    return true;
}

}  // namespace isamkit
