/*
 * Gives access by line number to a text file without holding its text in memory. Load scans the
 * file once and records where each line starts, as 32-bit distances from a 64-bit base per block.
 * Line, ForEach and Find then turn line numbers into byte ranges and read them through the
 * descriptor, which stays open until Close. Line numbers given to callers start at 1, while the
 * index inside starts at 0. Text stays in Windows-1252 bytes throughout.
 */
#include "repview/linetable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sysfuncs/error.h"

namespace repview {

namespace {

// Unit of reading, 1 MiB, for both the scan in Load and the buffer in ForEach.
constexpr size_t kBlock = 1 << 20;

// Reads exactly `n` bytes at `offset` (fewer only at the end of the file).
size_t ReadAt(int fd, char* out, size_t n, uint64_t offset) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
        // A read interrupted by a signal is tried again and is not an error.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0)
            throw sysfuncs::Error(75, "CLineTable", "Error de acceso a la ruta o el archivo");
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// The line without its LF or CR LF.
void TrimEnd(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Maps one byte to one byte, so a position found in folded text is valid in the original. For
// example 0xC9 becomes 0xE9, while 0xD7 and 0xDF stay as they are.
unsigned char Fold(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') return static_cast<unsigned char>(ch + 32);
    // Windows-1252 accented capitals (not the multiplication sign).
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) return static_cast<unsigned char>(ch + 32);
    if (ch == 0x8A || ch == 0x8C || ch == 0x8E) return static_cast<unsigned char>(ch + 16);
    // This capital lies apart from the others: its small form is 0xFF, not 16 or 32 further on.
    if (ch == 0x9F) return 0xFF;
    return ch;
}

}  // namespace

std::string FoldCase1252(const std::string& text) {
    std::string out = text;
    for (char& ch : out)
        ch = static_cast<char>(Fold(static_cast<unsigned char>(ch)));
    return out;
}

CLineTable::~CLineTable() {
    Close();
}

// Returns the table to its empty state and may be called repeatedly; Load and the destructor rely
// on that.
void CLineTable::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    blocks_.clear();
    blocks_.shrink_to_fit();
    count_ = 0;
    uniform_ = true;
    widest_ = 0;
    size_ = 0;
}

// Counts reserved capacity, not just the entries in use, for the blocks and their distances.
size_t CLineTable::MemoryBytes() const {
    size_t bytes = blocks_.capacity() * sizeof(Block);
    for (const Block& b : blocks_)
        bytes += b.distances.capacity() * sizeof(uint32_t);
    return bytes;
}

// Opens a new block when the last one is full or the distance from its base no longer fits in 32
// bits. With base 0, a line starting at 4294967296 is one too far. Starts must come in ascending
// order, or the unsigned subtraction wraps.
void CLineTable::Push(uint64_t start) {
    const bool full = !blocks_.empty() && blocks_.back().distances.size() == kLinesPerBlock;
    const bool far = !blocks_.empty() && start - blocks_.back().base > UINT32_MAX;
    if (blocks_.empty() || full || far) {
        // A block closed while full keeps the even spacing; one closed early breaks it, and
        // StartOf must then search.
        if (far && !full) uniform_ = false;
        blocks_.push_back({start, count_, {}});
        blocks_.back().distances.reserve(kLinesPerBlock);
    }
    blocks_.back().distances.push_back(static_cast<uint32_t>(start - blocks_.back().base));
    ++count_;
}

// Removes a block left without entries, so that the last block has at least one. Needs a table
// that is not empty.
void CLineTable::Pop() {
    blocks_.back().distances.pop_back();
    if (blocks_.back().distances.empty()) blocks_.pop_back();
    --count_;
}

// While every block but the last is full, a division finds the block. The index must be below
// count_.
uint64_t CLineTable::StartOf(size_t index) const {
    size_t b = index / kLinesPerBlock;
    if (!uniform_) {
        // A block was cut short by a distance beyond 32 bits: look it up.
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                   [](size_t i, const Block& blk) { return i < blk.first; });
        b = static_cast<size_t>(it - blocks_.begin()) - 1;
    }
    const Block& blk = blocks_[b];
    return blk.base + blk.distances[index - blk.first];
}

// A line ends where the next one starts, so the range includes its line break; the last line ends
// at the file size.
uint64_t CLineTable::EndOf(size_t index) const {
    return index + 1 < count_ ? StartOf(index + 1) : size_;
}

// For "ab\r\ncd\n" the starts pushed are 0, 4 and 7. As 7 is also the file size, the last is taken
// back and two lines remain. An empty file loses its only start the same way and has no lines.
void CLineTable::Load(const std::string& path, const std::function<void(int percent)>& progress) {
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw errno == ENOENT
            ? sysfuncs::Error(53, "CLineTable", "No se encontró el archivo: " + path)
            : sysfuncs::Error(75, "CLineTable", "Error de acceso a la ruta o el archivo: " + path);
    fd_ = fd;
    path_ = path;
    struct stat st;
    const uint64_t expected = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;

    // Every line starts at 0 or after a LF; the start after the last LF is
    // taken back when the file ends there.
    std::vector<char> block(kBlock);
    uint64_t offset = 0, start = 0;
    char previous = 0;  // the byte before the block
    int shown = -1;
    Push(0);
    for (;;) {
        const size_t n = ReadAt(fd_, block.data(), kBlock, offset);
        if (n == 0) break;
        const char* base = block.data();
        const char* end = base + n;
        for (const char* p = base; const char* nl = static_cast<const char*>(
                                       std::memchr(p, '\n', static_cast<size_t>(end - p)));
             p = nl + 1) {
            const uint64_t at = offset + static_cast<uint64_t>(nl - base);
            // A CR LF pair can be split between two blocks, so the CR may be the last byte of the
            // block before.
            const char before = nl > base ? nl[-1] : previous;
            const uint64_t length = at - start - (at > start && before == '\r' ? 1 : 0);
            if (length > widest_) widest_ = static_cast<size_t>(length);
            start = at + 1;
            Push(start);
        }
        previous = end[-1];
        offset += n;
        if (progress && expected > 0) {
            // The cap at the expected size keeps the figure within 100 if the file grows during
            // the scan.
            const int percent = static_cast<int>(std::min(offset, expected) * 100 / expected);
            if (percent != shown) progress(shown = percent);
        }
    }
    size_ = offset;
    if (StartOf(count_ - 1) == size_) Pop();
    // A last line without LF was not measured in the loop, so its width is taken here.
    if (start < size_) {
        const uint64_t length = size_ - start - (previous == '\r' ? 1 : 0);
        if (length > widest_) widest_ = static_cast<size_t>(length);
    }
}

// Numbers outside the table give an empty string, which lets the view paint rows beyond the end.
std::string CLineTable::Line(size_t n) const {
    if (n == 0 || n > count_ || fd_ < 0) return "";
    const uint64_t from = StartOf(n - 1);
    std::string line(static_cast<size_t>(EndOf(n - 1) - from), '\0');
    line.resize(ReadAt(fd_, line.data(), line.size(), from));
    TrimEnd(line);
    return line;
}

void CLineTable::ForEach(size_t first, size_t last,
                         const std::function<bool(size_t, const std::string&)>& visit) const {
    if (fd_ < 0) return;
    if (first == 0) first = 1;
    last = std::min(last, count_);
    std::vector<char> block;
    uint64_t blockFrom = 0;
    std::string line;
    for (size_t n = first; n <= last; ++n) {
        const uint64_t from = StartOf(n - 1), to = EndOf(n - 1);
        // Consecutive lines share one buffer. A line that crosses its end causes a new read from
        // that line's start, and the buffer grows for a line longer than kBlock.
        if (from < blockFrom || to > blockFrom + block.size()) {
            // The next block starts at this line and holds it whole.
            blockFrom = from;
            block.resize(static_cast<size_t>(std::max<uint64_t>(kBlock, to - from)));
            block.resize(ReadAt(fd_, block.data(), block.size(), blockFrom));
        }
        line.assign(block.data() + (from - blockFrom), static_cast<size_t>(to - from));
        TrimEnd(line);
        if (!visit(n, line)) return;
    }
}

// Stops at the first matching line and gives its number with a byte column counted from 0. Empty
// text matches nothing.
CLineTable::Found CLineTable::Find(const std::string& text, size_t first, bool ignoreCase) const {
    Found found;
    if (text.empty()) return found;
    const std::string needle = ignoreCase ? FoldCase1252(text) : text;
    ForEach(first, Count(), [&](size_t n, const std::string& line) {
        const size_t at = (ignoreCase ? FoldCase1252(line) : line).find(needle);
        if (at == std::string::npos) return true;
        found = {n, at};
        return false;
    });
    return found;
}

}  // namespace repview
