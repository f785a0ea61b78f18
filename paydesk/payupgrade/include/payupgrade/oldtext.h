// What the old product's text files and fields hold, made into values of
// this system: the control file's folder entries, DOS paths found on this
// machine, and the three field readers (text, number, date).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysfuncs/currency.h"
#include "sysfuncs/date.h"

namespace payupgrade {

// A line of an old text file without its CR, trailing blanks and a DOS
// end-of-file mark (0x1A).
std::string CleanLine(std::string_view line);
// The lines of an old text file, each cleaned; a last line holding only
// the end-of-file mark is dropped.
std::vector<std::string> OldLines(std::string_view bytes);

// The folder entry of a control-file line: the text before the first "#"
// without the blank that precedes it (a line starting with "#" is empty);
// a line without "#" whole.
std::string ControlEntry(std::string_view line);
// The ten folder entries of a control file's bytes (missing lines empty).
std::vector<std::string> ControlEntries(std::string_view bytes);

// Where the old product's DOS paths lie on this machine: drive letters are
// mapped to folders (an unmapped drive is the control file's folder), "\"
// becomes "/", and every folder and file name is matched ignoring case.
class DosPaths {
  public:
    // `controlFile` is the control file's path on this machine; `drives`
    // maps an upper-case letter to a folder.
    DosPaths(std::string controlFile, std::map<char, std::string> drives = {});
    // The control file's folder on this machine, ending in "/".
    std::string ControlFolder() const;
    // The folder an entry names on this machine ("" entry: the control
    // file's folder), before matching case.
    std::string Folder(const std::string& entry) const;
    // The entry rewritten once when its first file is not found: "\X\" →
    // the control file's drive + "X\"; "X\" (or "") → the control file's
    // folder + "X\"; a drive path → the control file's folder + the
    // entry's last folder name. Empty when there is nothing else to try.
    std::optional<std::string> Fallback(const std::string& entry) const;
    // The existing file `name` of the folder an entry names, matched
    // ignoring case component by component; nullopt when there is none.
    std::optional<std::string> Find(const std::string& entry, const std::string& name) const;

  private:
    // The DOS form of the control file's drive ("C:\") and folder.
    std::string controlFile_;
    std::map<char, std::string> drives_;
};

// The path with every component matched ignoring case against what is on
// disk (exact names first); nullopt when some component is missing.
std::optional<std::string> FindNoCase(const std::string& path);

// The DOS code pages the old texts may be in.
enum class CodePage { kCp850 = 850, kCp437 = 437 };
// An old text field: cut at the first NUL, without trailing blanks,
// converted to UTF-8 from the code page.
std::string OldText(std::string_view bytes, CodePage page = CodePage::kCp850);
// A number field's text read strictly: optional blanks, an optional sign,
// digits with at most one point. Empty text is 0; anything else nullopt.
std::optional<sysfuncs::Currency> OldNumber(std::string_view text);
// A date field: eight digits forming a valid date (years 1800-2100); no
// date (nullopt) for "00000000", blanks and damaged digits. An old record
// without a separation date must not read as one left in 1970.
std::optional<sysfuncs::Date> OldDate(std::string_view text);
// A tax-file line: `count` comma-separated numbers; nullopt when the count
// or a number is wrong. A blank line gives `count` zeros.
std::optional<std::vector<sysfuncs::Currency>> TaxLine(std::string_view line, size_t count);

}  // namespace payupgrade
