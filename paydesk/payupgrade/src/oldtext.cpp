/*
 * Turns the bytes, paths and values of the old DOS system into what this program works with. Text
 * files are cut into lines, control file entries become folders of this machine, and code page
 * text becomes UTF-8. Numbers, dates and tax rows come back as optionals, so the caller decides
 * whether a bad value stops the migration or is replaced. File names are matched without regard to
 * case, since DOS did not distinguish it.
 */
#include "payupgrade/oldtext.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "sysfuncs/strings.h"

namespace payupgrade {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// An empty folder stays empty; a slash there would turn a relative path into one from the root.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The DOS entry with "/" separators and its drive letter apart.
struct DosEntry {
    char drive = 0;    // upper-case letter, 0 when none
    std::string rest;  // after "X:", with "/" separators
};

// For C:\ZARVO\EMP01 it gives drive C and the rest /ZARVO/EMP01. Without a drive letter the whole
// entry is the rest.
DosEntry Split(const std::string& entry) {
    DosEntry e;
    std::string s = sysfuncs::ReplaceAll(entry, "\\", "/");
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
        e.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        s.erase(0, 2);
    }
    e.rest = s;
    return e;
}

}  // namespace

// Only the right end is trimmed; leading blanks belong to the line.
std::string CleanLine(std::string_view line) {
    std::string s(line);
    const auto eof = s.find('\x1A');
    if (eof != std::string::npos) s.resize(eof);
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// Blank lines are kept, because formulas and tax rows are identified by their line number. A final
// line break adds no line: "a\nb\n" gives two.
std::vector<std::string> OldLines(std::string_view bytes) {
    // DOS stops reading a text file at its end-of-file mark.
    const auto eof = bytes.find('\x1A');
    if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < bytes.size()) {
        const auto nl = bytes.find('\n', from);
        const auto end = nl == std::string_view::npos ? bytes.size() : nl;
        lines.push_back(CleanLine(bytes.substr(from, end - from)));
        if (nl == std::string_view::npos) break;
        from = nl + 1;
    }
    return lines;
}

// Whatever follows a # is a remark, and the blanks before it go too.
std::string ControlEntry(std::string_view line) {
    const auto hash = line.find('#');
    return CleanLine(hash == std::string_view::npos ? line : line.substr(0, hash));
}

// The result has ten entries whatever the file holds: missing lines are empty and further ones are
// ignored, so a caller may index it by entry number without checking.
std::vector<std::string> ControlEntries(std::string_view bytes) {
    std::vector<std::string> entries(10);
    const std::vector<std::string> lines = OldLines(bytes);
    for (size_t i = 0; i < lines.size() && i < entries.size(); ++i)
        entries[i] = ControlEntry(lines[i]);
    return entries;
}

// Letters are stored in upper case and folders with a final slash, the forms that Folder and
// Fallback compare and join.
DosPaths::DosPaths(std::string controlFile, std::map<char, std::string> drives)
    : controlFile_(std::move(controlFile)) {
    for (auto& [letter, folder] : drives)
        drives_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] =
            WithSlash(folder);
}

std::string DosPaths::ControlFolder() const {
    const auto slash = controlFile_.rfind('/');
    return slash == std::string::npos ? "./" : controlFile_.substr(0, slash + 1);
}

// With C mapped to /mnt/old, C:\EMP01 becomes /mnt/old/EMP01/. A drive without a mapping is taken
// to be the control file's folder, and so is the base of a relative entry.
std::string DosPaths::Folder(const std::string& entry) const {
    const DosEntry e = Split(entry);
    if (e.drive) {
        const auto it = drives_.find(e.drive);
        std::string rest = e.rest;
        while (!rest.empty() && rest[0] == '/')
            rest.erase(0, 1);
        return WithSlash((it != drives_.end() ? it->second : ControlFolder()) + rest);
    }
    // An absolute path is taken as a path of this machine first.
    if (!e.rest.empty() && e.rest[0] == '/') return WithSlash(e.rest);
    return WithSlash(ControlFolder() + e.rest);
}

// Second guess for when Folder's answer lacks the file. With the control file in /media/x,
// C:\ZARVO\EMP01 gives /media/x/EMP01/. An entry that is only a drive has no last folder and gives
// nothing.
std::optional<std::string> DosPaths::Fallback(const std::string& entry) const {
    const DosEntry e = Split(entry);
    if (e.drive) {
        // The entry's last folder beside the control file.
        std::string rest = e.rest;
        while (!rest.empty() && rest.back() == '/')
            rest.pop_back();
        const auto slash = rest.rfind('/');
        const std::string last = slash == std::string::npos ? rest : rest.substr(slash + 1);
        if (last.empty()) return std::nullopt;
        return ControlFolder() + last + "/";
    }
    if (!e.rest.empty() && e.rest[0] == '/') {
        // The root of the control file's drive: the mapped folder holding it.
        std::string root = ControlFolder();
        // The longest mapped folder wins: with /a/ and /a/b/ mapped, a control file /a/b/c.drv
        // takes /a/b/. The final slash keeps /a/b/ from matching /a/bc/.
        size_t longest = 0;
        for (const auto& [letter, folder] : drives_)
            if (folder.size() > longest && controlFile_.rfind(folder, 0) == 0)
                root = folder, longest = folder.size();
        return root + e.rest.substr(1);
    }
    return std::nullopt;  // already beside the control file
}

std::optional<std::string> DosPaths::Find(const std::string& entry, const std::string& name) const {
    return FindNoCase(Folder(entry) + name);
}

// Tries the path as written, then rebuilds it part by part, looking in each folder for a name that
// differs only in case.
std::optional<std::string> FindNoCase(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (Exists(path)) return path;
    std::string at = path[0] == '/' ? "/" : "";
    size_t from = path[0] == '/' ? 1 : 0;
    while (from <= path.size()) {
        auto slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(from, slash - from);
        from = slash + 1;
        if (part.empty() || part == ".") continue;
        const std::string dir = at.empty() ? "." : at;
        std::string found;
        // An exact name is preferred over one that differs in case, and .. is passed on as it is.
        if (Exists(WithSlash(at) + part) || part == "..") {
            found = part;
        } else if (DIR* d = ::opendir(dir.c_str())) {
            std::vector<std::string> names;
            while (dirent* ent = ::readdir(d))
                if (sysfuncs::EqualsNoCase(ent->d_name, part)) names.emplace_back(ent->d_name);
            ::closedir(d);
            // readdir gives no fixed order, so sorting makes the choice repeatable when two names
            // differ only in case.
            std::sort(names.begin(), names.end());
            if (!names.empty()) found = names.front();
        }
        if (found.empty()) return std::nullopt;
        at = at.empty() ? found : WithSlash(at) + found;
    }
    // The loop drops the final slash; callers that asked for a folder get it back.
    if (path.back() == '/') at = WithSlash(at);
    return Exists(at) ? std::optional<std::string>(at) : std::nullopt;
}

// Stops at the first NUL and drops the trailing blanks that pad fixed-width fields, then converts
// to UTF-8.
std::string OldText(std::string_view bytes, CodePage page) {
    const auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    while (!bytes.empty() && bytes.back() == ' ')
        bytes.remove_suffix(1);
    // Both code pages agree with ASCII below 0x80, so such text needs no conversion.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    iconv_t cd = ::iconv_open("UTF-8", page == CodePage::kCp437 ? "CP437" : "CP850");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
    // Four output bytes for each input byte cover the longest UTF-8 sequence.
    std::string in(bytes), out(in.size() * 4 + 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    // iconv stops at a byte it cannot convert. That byte becomes a question mark and the rest is
    // tried again; any other error ends the loop with what was converted.
    while (inLeft > 0) {
        if (::iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A byte the code page does not hold.
        ++inp, --inLeft;
        *outp++ = '?', --outLeft;
    }
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Blank text counts as 0, as an unfilled field. Something like 1.2.3, 12A or a lone sign gives
// nothing, so the caller can tell it from a real zero.
std::optional<sysfuncs::Currency> OldNumber(std::string_view text) {
    const std::string t = sysfuncs::Trim(text);
    if (t.empty()) return sysfuncs::Currency(0);
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    int digits = 0, points = 0;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9')
            ++digits;
        else if (t[i] == '.' && ++points == 1)
            continue;
        else
            return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return sysfuncs::Currency::Parse(t);
}

// Takes exactly eight digits, year first: 19990228 is a date, while 00000000 fails on the year and
// 19990231 on the day.
std::optional<sysfuncs::Date> OldDate(std::string_view text) {
    const std::optional<sysfuncs::Date> none;
    if (text.size() != 8 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return none;
    const int y = std::stoi(std::string(text.substr(0, 4)));
    const int m = std::stoi(std::string(text.substr(4, 2)));
    const int d = std::stoi(std::string(text.substr(6, 2)));
    if (y < 1800 || y > 2100) return none;
    const auto date = sysfuncs::Date::Make(y, m, d);
    // Make may roll 31 February over into March: only an exact date counts.
    if (!date || date->Year() != y || date->Month() != m || date->Day() != d) return none;
    return date;
}

// A blank line yields count default amounts and not an error, so it can serve as padding in the
// table. Otherwise there must be exactly count numbers, none of them blank.
std::optional<std::vector<sysfuncs::Currency>> TaxLine(std::string_view line, size_t count) {
    std::vector<sysfuncs::Currency> values;
    if (sysfuncs::Trim(line).empty()) return std::vector<sysfuncs::Currency>(count);
    size_t from = 0;
    while (true) {
        const auto comma = line.find(',', from);
        const std::string_view part = line.substr(
            from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        if (sysfuncs::Trim(part).empty()) return std::nullopt;
        const auto v = OldNumber(part);
        if (!v) return std::nullopt;
        values.push_back(*v);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    if (values.size() != count) return std::nullopt;
    return values;
}

}  // namespace payupgrade
