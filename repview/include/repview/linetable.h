// The report file as the viewer reads it: the byte offset where each line
// starts, recorded once, and lines read from the file on demand. The file
// stays open while the table lives. Lines end with LF or CR LF (the end is
// not part of the line); bytes are the file's own (Windows-1252).
// Memory: about 4 bytes per line (offsets kept in blocks of 65,536 lines as a
// 64-bit base plus 32-bit distances); the table grows with the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace repview {

class CLineTable {
  public:
    CLineTable() = default;
    ~CLineTable();
    CLineTable(const CLineTable&) = delete;
    CLineTable& operator=(const CLineTable&) = delete;

    // Opens and indexes the file; `progress` hears the share read so far in
    // percent (characters read / file length * 100) each time it grows.
    // Error 53 "No se encontró el archivo" / 75 when it cannot be read.
    void Load(const std::string& path, const std::function<void(int percent)>& progress = {});
    // Closes the file (the table is emptied).
    void Close();

    size_t Count() const { return count_; }
    // Length in characters of the longest line.
    size_t Widest() const { return widest_; }
    uint64_t FileSize() const { return size_; }
    const std::string& Path() const { return path_; }

    // Line n (from 1); "" past the end.
    std::string Line(size_t n) const;
    // Calls `visit(n, line)` for lines first..last in order, reading the file
    // in large blocks; stops early when `visit` returns false.
    void ForEach(size_t first, size_t last,
                 const std::function<bool(size_t n, const std::string& line)>& visit) const;

    struct Found {
        size_t line = 0;    // 0: not found
        size_t column = 0;  // byte offset of the text in the line
    };
    // The first line from `first` to the last that holds `text` (bytes as in
    // the file), ignoring the case of letters when asked.
    Found Find(const std::string& text, size_t first, bool ignoreCase) const;

    // Bytes the table itself holds (for the benchmark).
    size_t MemoryBytes() const;

  private:
    // Lines from `first` on start at base + each distance.
    struct Block {
        uint64_t base;
        size_t first;
        std::vector<uint32_t> distances;
    };
    static constexpr size_t kLinesPerBlock = 65536;

    void Push(uint64_t start);
    void Pop();
    uint64_t StartOf(size_t index) const;
    uint64_t EndOf(size_t index) const;

    int fd_ = -1;
    std::string path_;
    uint64_t size_ = 0;
    std::vector<Block> blocks_;
    size_t count_ = 0;
    bool uniform_ = true;  // every block but the last holds kLinesPerBlock lines
    size_t widest_ = 0;
};

// Windows-1252 text with letters in lower case (ASCII and accented letters).
std::string FoldCase1252(const std::string& text);

}  // namespace repview
