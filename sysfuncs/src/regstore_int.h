// The file behind one root of the settings store.
//
// Text file, UTF-8, one item per line ("\n"; a trailing "\r" is ignored):
//
//   line                        meaning
//   --------------------------  ---------------------------------------------
//   "[" key path "]"            starts a key; the path is "\"-separated
//   "\"" name "\"=sz:" text      a text value of the current key
//   "\"" name "\"=dword:" digits  a 32-bit number of the current key
//   "#" ...  or empty            comment
//   anything else               kept verbatim where it stands, never lost
//
// In names and texts "\\", "\n", "\r" and "\"" stand for a backslash, a line
// feed, a carriage return and a double quote. Key paths and value names
// compare without regard to ASCII letter case and keep the case they were
// first written in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sysfuncs::regstore {

struct Line {
    // A value line when `raw` is false, otherwise a verbatim line.
    bool raw = true;
    std::string text;  // the verbatim line
    std::string name;
    int type = 0;  // 1 text, 4 number
    std::string data;
};

struct Key {
    std::string path;  // "" for lines before the first key
    std::vector<Line> lines;
};

struct Store {
    std::vector<Key> keys;
};

// Parses the text of a store file. Never fails: what it cannot read is kept
// as verbatim lines.
Store Parse(const std::string& text);
// The file text of a store.
std::string Serialize(const Store& store);

// The key, or nullptr.
Key* FindKey(Store& store, const std::string& path);
// True when the key or any key below it exists.
bool KeyExists(const Store& store, const std::string& path);
// The value line of a key, or nullptr.
Line* FindValue(Key& key, const std::string& name);

// Reads a store file. Returns 0, or ERROR_ACCESS_DENIED / ERROR_CANTREAD.
// A missing file is an empty store.
long Load(const std::string& file, Store& out);
// Replaces a store file atomically (temporary file, fsync, rename), mode
// 0600, creating its folder (0700). Returns 0 or ERROR_CANTWRITE.
long Save(const std::string& file, const Store& store);

// Holds an exclusive lock for a read-modify-write of a store file.
class WriteLock {
  public:
    explicit WriteLock(const std::string& file);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace sysfuncs::regstore
