/*
 * Reads and writes byte ranges of an open file, locks the whole file against other handles, and
 * turns system errors into the library's error codes. Reads and writes name their offset, so none
 * depends on a position left by an earlier call. Locking is retried as the process-wide settings
 * say, which the two C functions at the end change; when it fails, the lock message is given
 * before the error. Closing or reopening a file drops its lock.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base_int.h"
#include "isamkit/isamkit.h"

namespace isamkit {
namespace {

isam_message_fn g_message = nullptr;
void* g_messageUser = nullptr;
// By default a locked file is tried 10 times, with 9 pauses of one second in between.
int g_attempts = 10;
int g_intervalMs = 1000;

int OpenErrorCode(int err) {
    switch (err) {
        case ENOENT:
            return kFileNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyFiles;
        case ENAMETOOLONG:
        case EINVAL:
            return kBadFileName;
        default:
            return kPermission;
    }
}

}  // namespace

void LockMessage() {
    if (g_message)
        g_message("in locking", "KSAM", g_messageUser);
    else
        std::fprintf(stderr, "KSAM: in locking\n");
}
int LockAttempts() {
    return g_attempts;
}
int LockIntervalMs() {
    return g_intervalMs;
}

void File::Open(const std::string& path, bool create) {
    Close();
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) Fail(OpenErrorCode(errno));
}

void File::Close() {
    if (fd_ >= 0) ::close(fd_);  // also drops a lock of this description
    fd_ = -1;
    locked_ = false;
}

// Returns fewer than n bytes only at the end of the file; ReadAt turns that into the error its
// caller chose.
size_t File::ReadSome(uint64_t off, void* buf, size_t n) {
    if (fd_ < 0) Fail(kNotOpen);
    size_t done = 0;
    while (done < n) {
        const ssize_t r =
            ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            Fail(kSysop);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

void File::ReadAt(uint64_t off, void* buf, size_t n, int damaged) {
    if (ReadSome(off, buf, n) != n) Fail(damaged);
}

void File::WriteAt(uint64_t off, const void* buf, size_t n) {
    if (fd_ < 0) Fail(kNotOpen);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                                   static_cast<off_t>(off + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            Fail(errno == ENOSPC ? kDiskFull : kSysop);
        }
        done += static_cast<size_t>(w);
    }
}

uint64_t File::Size() {
    if (fd_ < 0) Fail(kNotOpen);
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) Fail(kSysop);
    return static_cast<uint64_t>(end);
}

void File::Truncate(uint64_t size) {
    if (fd_ < 0) Fail(kNotOpen);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail(kSysop);
}

void File::Lock() {
    if (locked_) return;
    // The zeroed struct matters, as this kind of lock requires l_pid to be 0. The lock belongs to
    // the open file description, so two handles in one process exclude each other as well.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however long it grows
    for (int attempt = 0; attempt < g_attempts; ++attempt) {
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) {
            locked_ = true;
            return;
        }
        // These two mean that another holder is in the way; other errors end the tries at once.
        if (errno != EAGAIN && errno != EACCES) break;
        if (attempt + 1 < g_attempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_intervalMs));
    }
    LockMessage();
    Fail(kDeadlock);
}

void File::Unlock() {
    if (!locked_ || fd_ < 0) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
    locked_ = false;
}

}  // namespace isamkit

extern "C" void isam_set_lock_message(isam_message_fn fn, void* user) {
    isamkit::g_message = fn;
    isamkit::g_messageUser = user;
}

extern "C" void isam_set_lock_retry(int32_t attempts, int32_t interval_ms) {
    // At least one try, so Lock doesn't fail without having asked.
    isamkit::g_attempts = attempts > 0 ? attempts : 1;
    isamkit::g_intervalMs = interval_ms >= 0 ? interval_ms : 0;
}
