// Text files the system reads for itself (seed files, form files), and the
// factory copies they come with.
#pragma once

#include <string>
#include <vector>

namespace sysfuncs {

// The lines of a text file, decoded as DecodeTextFile does, without their
// LF or CR LF ends. False (and `lines` untouched) when it cannot be opened.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);
// The whole text of such a file, decoded. False when it cannot be opened.
bool ReadTextFile(const std::string& path, std::string& text);

// Where the factory copy of a file lies: "Default/" inserted after the last
// "/" or ":" of the path, or put in front when it has neither.
std::string FactoryCopyPath(const std::string& path);

// Makes sure `path` exists: when it does not, its factory copy is copied
// into place, so that the user's own copy exists from then on. Errors
// (under `source`): 2 "No existe el archivo: " + the factory path when that
// is missing too, 2 "No se puede copiar el archivo: " + the factory path.
void EnsureFromFactoryCopy(const std::string& path, const std::string& source);

// Brings a resource folder's factory copies ("Default/") up to those of
// the installed program: files it lacks or holds in an older version are
// copied (recursively); a file of the folder itself is never touched.
// False when a file could not be copied.
bool RefreshFactoryCopies(const std::string& installedDefault, const std::string& ownDefault);

// The folder the programs' own data came with: <program>/../share/paydesk
// when the running program is installed (the folder holds "Default/"),
// else `fallback` (a build tree's resources/). Without a trailing "/".
std::string InstalledDataFolder(const std::string& fallback);

}  // namespace sysfuncs
