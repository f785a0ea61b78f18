// Text encodings at the edges of the system: inside it everything is UTF-8;
// files for other programs are Windows-1252; old DOS data is CP850.
#pragma once

#include <string>
#include <string_view>

namespace sysfuncs {

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);
// Windows-1252 bytes as UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 as Windows-1252; characters it cannot hold become "?".
std::string Utf8ToCp1252(std::string_view text);
// The text of a file the system reads for itself: UTF-8 when the bytes are
// UTF-8 (a leading byte-order mark is dropped), otherwise Windows-1252.
std::string DecodeTextFile(std::string_view bytes);

}  // namespace sysfuncs
