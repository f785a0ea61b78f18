// Data files (".dbf"): a header with field and index descriptors, then
// fixed-length record slots. Little-endian integers, signed unless noted.
//
// Header (offset 0; its size is stored in it, a multiple of 1024; new files
// use 5120; the old format is always taken as 2048):
//
//   offset  size  content
//   ------  ----  ---------------------------------------------------------
//        0     2  format version "2" "0"; a first character "1" marks the
//                 old format
//        2     2  header size in bytes
//        4     2  reserved (written back as read)
//        6     4  highest record number ever used
//       10     4  number of active records
//       14     4  first record of the free list, 0 when none
//       18     2  record length (sum of the field lengths), unsigned
//       20     2  no-reuse flag: not 0 = deleted slots are never reused
//       22     1  number of fields (unsigned)
//       23     1  number of indexes (unsigned)
//       24     .  field descriptors, then index descriptors; zero after
//
// Field descriptor, 24 bytes (old format 20, without the code):
//
//   offset        size  content
//   ------------  ----  --------------------------------------------------
//    0              16  title, NUL-terminated (at most 15 characters)
//   16               4  code, NUL-padded (current format only); old-format
//                       field k (from 0) gets the code "d" + 3 digits of k
//   16 (old) / 20    1  type: 'c' text, 'd' date, 'e' extended text,
//                       'l' logical, 'n' numeric
//   17 / 21          1  length (unsigned)
//   18 / 22          1  decimals (numeric)
//   19 / 23          1  1 when the field may be null
//
// Index descriptor, 34 bytes:
//
//   offset  size  content
//   ------  ----  ---------------------------------------------------------
//        0    16  key file name, NUL-terminated (at most 8 characters + ".idx")
//       16     2  key-file block size
//       18     1  type: 'u' unique, 'd' duplicates, 'a' duplicates without case
//       19    15  key field numbers (from 1) in key order, ending with 0
//
// Record n (from 1) starts at header size + (n - 1) * (record length + 2):
// a 2-byte status (0 active, 1 deleted: the next 4 bytes hold the next slot
// of the free list) and the field data. Field encodings:
//
//   type  length  stored as                               empty value
//   ----  ------  --------------------------------------  -----------------
//   c     1..255  characters padded with blanks           blanks (NULs when
//                                                         nullable)
//   e     64      characters padded with blanks           blanks
//   d     8       digits YYYYMMDD                         '0' characters
//   l     1       byte 0 or 1                             0
//   n     1..16   digits, implied point before the last   '0' characters (NUL
//                 `decimals` digits, integer part zero-   first byte when
//                 filled on the left; high bit of the     nullable)
//                 first byte set when negative
//
// Keys of a record: the raw bytes of the key fields in key order; for type
// 'a' every byte ANDed with 0xDF; for 'd' and 'a' the record number (4
// bytes, little-endian) appended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base_int.h"
#include "keyfile_int.h"

namespace isamkit {

class DataFile {
  public:
    struct Field {
        std::string title, code;
        char type = 'c';
        int length = 0, decimals = 0;
        bool nulls = false;
        int offset = 0;  // inside the record data
    };
    struct Index {
        std::string name;  // with ".idx"
        int blockSize = 0;
        char type = 'u';
        std::vector<int> fields;  // numbers from 1
        int keyLength = 0;
    };
    enum class State { kBefore, kOn, kAfter };

    static std::unique_ptr<DataFile> Create(const std::string& fileName, bool noReuse);
    static std::unique_ptr<DataFile> Open(const std::string& fileName);
    ~DataFile();

    // The path a name becomes: separators normalised, extension ".dbf".
    static std::string DataPath(const std::string& fileName);

    void AddField(const std::string& title, const std::string& code, char type, int length,
                  int decimals, bool nulls);
    void DeleteField(const std::string& code);
    void AddIndex(const std::string& name, char type, int blockSize, const std::string& fields);
    void DeleteIndex(const std::string& name);

    void ClearBuffer();
    void PutField(int number, const std::string& code, const std::string& value);
    std::string GetField(int number, const std::string& code) const;

    int32_t AddRecord();
    int32_t DeleteRecord();
    int32_t ModifyRecord();
    void Lock();
    void Unlock();

    int32_t GetFirst();
    int32_t GetLast();
    int32_t GetNext();
    int32_t GetPrev();
    int32_t GetRec();

    int IndexOn(const std::string& name);
    void IndexOff();
    int32_t IndexGetRec(const std::string& key, int32_t recordNo);
    int32_t IndexGetApprox(const std::string& prefix, int length);
    bool IndexCheckKey(const std::string& key);
    void PutMark();
    int32_t GetMark();
    void Recreate();
    void Destroy();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    int IndexCount() const { return static_cast<int>(indexes_.size()); }
    int RecordLength() const { return recLen_; }
    std::string Version() const { return std::string{version_[0], '.', version_[1]}; }
    int32_t MaxRecord();
    int32_t UsedRecords();
    const Field& FieldAt(int number, const std::string& code) const;
    int FieldNumber(int number, const std::string& code) const;
    const Index& IndexAt(int number, const std::string& name) const;

    // Checks records, free list and every key file.
    bool Check(std::string& problem);

  private:
    class Session;  // keeps the file open for a call (and locked for a write)

    explicit DataFile(std::string path);
    void LoadHeader();
    void LoadCounts();
    void WriteHeader();
    std::vector<uint8_t> EncodeHeader() const;
    uint64_t SlotOffset(int32_t rec) const {
        return headerSize_ + static_cast<uint64_t>(rec - 1) * (recLen_ + 2u);
    }
    bool ReadSlot(int32_t rec, std::vector<uint8_t>& slot);  // false when deleted
    void WriteSlot(int32_t rec, const std::vector<uint8_t>& slot);
    std::vector<uint8_t> KeyOf(const Index& idx, const std::vector<uint8_t>& slot,
                               int32_t rec) const;
    std::unique_ptr<KeyFile> OpenKeys(const Index& idx, bool keepOpen);
    // The key file of index i (from 0), kept open with the data file (and
    // locked while the data file is locked by the caller).
    KeyFile& KeysAt(size_t i);
    // The active index's key file, or nullptr.
    KeyFile* Active() { return active_ ? &KeysAt(static_cast<size_t>(active_) - 1) : nullptr; }
    // Closes the key files (the indexes changed).
    void ForgetKeys();
    // Writes the record counts of the header (not the whole header).
    void WriteCounts();
    std::string KeyPath(const std::string& indexName) const { return folder_ + indexName; }
    void EmptyValue(const Field& f, uint8_t* at) const;
    int32_t ReadInto(int32_t rec, int missing);
    int32_t Walk(int result, int32_t rec);
    int32_t ScanFrom(int32_t start, int step);
    void RewriteRecords(const std::vector<Field>& newFields, const std::vector<int>& source);
    std::vector<uint8_t> SearchKey(const Index& idx, const std::string& text,
                                   bool prefixOnly) const;

    std::string path_, folder_;
    File file_;
    char version_[2] = {'2', '0'};
    bool oldFormat_ = false;
    int headerSize_ = 5120;
    uint8_t reserved_[2] = {0, 0};
    int32_t maxRec_ = 0, usedRec_ = 0, freeHead_ = 0;
    int recLen_ = 0;
    int16_t noReuse_ = 0;
    std::vector<Field> fields_;
    std::vector<Index> indexes_;
    std::vector<uint8_t> buffer_;  // status (2) + record data
    State state_ = State::kBefore;
    int32_t current_ = 0;
    int active_ = 0;  // active index from 1, 0 for none
    std::vector<std::unique_ptr<KeyFile>> keys_;
    bool countsKnown_ = false;  // the counts read in the caller's lock still hold
    State markState_ = State::kBefore;
    int32_t markRec_ = 0;
    bool hasMark_ = false;
    bool userLock_ = false;
};

// Opens the data file (it then stays open with the handle); with `write` it
// also locks it for the call, unless the caller holds the lock, and
// refreshes the header's counts.
class DataFile::Session {
  public:
    inline Session(DataFile& d, bool write) : d_(d) {
        if (!d_.file_.IsOpen()) {
            try {
                d_.file_.Open(d_.path_);
            } catch (const IsamError& e) {
                Fail(e.code == kFileNotFound ? kPermission : e.code);
            }
            opened_ = true;
        }
        try {
            if (write && !d_.file_.Locked()) {
                d_.file_.Lock();
                locked_ = true;
            }
            if (write) d_.LoadCounts();
        } catch (...) {
            Done();
            throw;
        }
    }
    ~Session() { Done(); }

  private:
    void Done() {
        // The file stays open with the handle; only the lock of a change goes.
        if (locked_) d_.file_.Unlock();
        locked_ = false;
        opened_ = false;
    }
    DataFile& d_;
    bool opened_ = false, locked_ = false;
};

}  // namespace isamkit
