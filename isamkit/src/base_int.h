// Shared pieces of the library: internal errors, little-endian access and
// the file layer (open, positioned reads and writes, whole-file locks).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace isamkit {

// An error code of the library, thrown inside and turned into the C result
// and the last error at the entry points.
struct IsamError {
    int code;
};

[[noreturn]] inline void Fail(int code) {
    throw IsamError{code};
}

// Error codes used by name.
enum Code : int {
    kFieldName = 1,
    kNullsParam = 2,
    kLengthParam = 3,
    kDecimalsParam = 4,
    kTypeParam = 5,
    kIndexName = 6,
    kFieldIndexed = 7,
    kBadHeader = 8,
    kBadValue = 9,
    kNumericOverflow = 10,
    kBadRecord = 11,
    kDbfDamaged = 12,
    kIdxDamaged = 13,
    kIndexOnOff = 14,
    kDuplicate = 15,
    kBadPosition = 16,
    kBadHandle = 17,
    kTooManyIndexes = 18,
    kTooManyFields = 19,
    kBeforeFirst = 20,
    kAfterLast = 21,
    kKeyFound = 51,
    kKeyNotFound = 52,
    kKeyFileEmpty = 53,
    kBlockSize = 54,
    kKeyLength = 55,
    kBadKeyHandle = 56,
    kBadKey = 57,
    kBadMark = 58,
    kNoMark = 59,
    kKeyHeader = 60,
    kKeyDamaged = 61,
    kNoMoreKeys = 62,
    kFileNotFound = 63,
    kNotOpen = 64,
    kAlreadyOpen = 65,
    kBadFileName = 101,
    kDiskFull = 102,
    kTooManyFiles = 103,
    kPermission = 104,
    kDeadlock = 105,
    kSysop = 106,
    kNoMemory = 107,
};

inline uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t GetS16(const uint8_t* p) {
    return static_cast<int16_t>(Get16(p));
}
inline int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// A file reached by positioned reads and writes. Locks are open-file
// description locks over the whole file, so that two handles of one
// program exclude each other like two programs do.
class File {
  public:
    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for reading and writing (creating/truncating with `create`):
    // 104 when it cannot be opened, 63 when it does not exist.
    void Open(const std::string& path, bool create = false);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Reads exactly n bytes at off; a short read throws `damaged`.
    void ReadAt(uint64_t off, void* buf, size_t n, int damaged);
    // Bytes actually read (0 at or past the end).
    size_t ReadSome(uint64_t off, void* buf, size_t n);
    // 102 when the disk is full, 106 on other failures.
    void WriteAt(uint64_t off, const void* buf, size_t n);
    uint64_t Size();
    void Truncate(uint64_t size);
    // Whole-file write lock, retried as set by isam_set_lock_retry; 105 when
    // it cannot be had (after the lock message).
    void Lock();
    void Unlock();
    bool Locked() const { return locked_; }

  private:
    int fd_ = -1;
    bool locked_ = false;
};

// The lock-failure message and retry settings (see isamkit.h).
void LockMessage();
int LockAttempts();
int LockIntervalMs();

}  // namespace isamkit
