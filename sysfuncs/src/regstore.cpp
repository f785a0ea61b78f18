#include "regstore_int.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"

namespace sysfuncs::regstore {
namespace {

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reads an escaped text up to an unescaped `stop` (or the end when stop is
// 0). Returns false when it is malformed.
bool Unescape(const std::string& s, size_t& i, char stop, std::string& out) {
    while (i < s.size()) {
        const char c = s[i];
        if (stop && c == stop) return true;
        if (c == '\\') {
            if (i + 1 >= s.size()) return false;
            const char n = s[i + 1];
            if (n == 'n')
                out += '\n';
            else if (n == 'r')
                out += '\r';
            else if (n == '\\' || n == '"')
                out += n;
            else
                return false;
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return stop == 0;
}

bool ParseValue(const std::string& text, Line& line) {
    if (text.empty() || text[0] != '"') return false;
    size_t i = 1;
    std::string name;
    if (!Unescape(text, i, '"', name)) return false;
    ++i;  // closing quote
    if (i >= text.size() || text[i] != '=') return false;
    ++i;
    std::string rest = text.substr(i);
    if (rest.rfind("sz:", 0) == 0) {
        size_t j = 3;
        std::string data;
        if (!Unescape(rest, j, 0, data)) return false;
        line.type = REG_SZ;
        line.data = data;
    } else if (rest.rfind("dword:", 0) == 0) {
        const std::string digits = rest.substr(6);
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        if (std::stoull(digits) > 0xFFFFFFFFull) return false;
        line.type = REG_DWORD;
        line.data = digits;
    } else {
        return false;
    }
    line.raw = false;
    line.name = name;
    return true;
}

}  // namespace

Store Parse(const std::string& text) {
    Store store;
    store.keys.push_back(Key{});
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string l = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.size() >= 2 && l.front() == '[' && l.back() == ']' &&
            l.find('\0') == std::string::npos) {
            store.keys.push_back(Key{l.substr(1, l.size() - 2), {}});
            continue;
        }
        Line line;
        line.text = l;
        if (!ParseValue(l, line)) line.raw = true;
        store.keys.back().lines.push_back(line);
    }
    return store;
}

std::string Serialize(const Store& store) {
    std::string out;
    for (const auto& key : store.keys) {
        if (!key.path.empty()) out += "[" + key.path + "]\n";
        for (const auto& line : key.lines) {
            if (line.raw) {
                out += line.text + "\n";
            } else {
                out += "\"" + Escape(line.name) + "\"=" +
                       (line.type == REG_SZ ? "sz:" + Escape(line.data) : "dword:" + line.data) +
                       "\n";
            }
        }
    }
    return out;
}

Key* FindKey(Store& store, const std::string& path) {
    for (auto& key : store.keys)
        if (!key.path.empty() && EqualsNoCase(key.path, path)) return &key;
    return nullptr;
}

bool KeyExists(const Store& store, const std::string& path) {
    for (const auto& key : store.keys) {
        if (key.path.empty()) continue;
        if (EqualsNoCase(key.path, path)) return true;
        if (key.path.size() > path.size() && key.path[path.size()] == '\\' &&
            StartsWithNoCase(key.path, path))
            return true;
    }
    return false;
}

Line* FindValue(Key& key, const std::string& name) {
    for (auto& line : key.lines)
        if (!line.raw && EqualsNoCase(line.name, name)) return &line;
    return nullptr;
}

long Load(const std::string& file, Store& out) {
    out = Store{};
    out.keys.push_back(Key{});
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return ERROR_NONE;
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return ERROR_CANTREAD;
    out = Parse(text);
    return ERROR_NONE;
}

long Save(const std::string& file, const Store& store) {
    const auto slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
    // Create the folder chain (0700: the store holds scrambled secrets).
    for (size_t p = 1; p <= dir.size(); ++p) {
        if (p == dir.size() || dir[p] == '/') {
            const std::string part = dir.substr(0, p);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_CANTWRITE;
        }
    }
    // Temporary files of writers that died before their rename: the caller
    // holds the write lock, so no live writer owns one.
    {
        const std::string base = file.substr(file.rfind('/') + 1) + ".";
        if (DIR* d = ::opendir(dir.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() == base.size() + 6 && name.rfind(base, 0) == 0)
                    ::unlink((dir + "/" + name).c_str());
            }
            ::closedir(d);
        }
    }
    std::string tmp = file + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return ERROR_CANTWRITE;
    ::fchmod(fd, 0600);
    const std::string text = Serialize(store);
    size_t off = 0;
    bool ok = true;
    while (off < text.size()) {
        const ssize_t w = ::write(fd, text.data() + off, text.size() - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        off += static_cast<size_t>(w);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return ERROR_CANTWRITE;
    }
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ERROR_NONE;
}

WriteLock::WriteLock(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash != std::string::npos) {
        const std::string dir = file.substr(0, slash);
        for (size_t p = 1; p <= dir.size(); ++p)
            if (p == dir.size() || dir[p] == '/') ::mkdir(dir.substr(0, p).c_str(), 0700);
    }
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

WriteLock::~WriteLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace sysfuncs::regstore
