// Small text helpers shared by the library and its callers.
#pragma once

#include <string>
#include <string_view>

namespace sysfuncs {

// ASCII case mapping (other bytes unchanged).
std::string Lower(std::string_view s);
std::string Upper(std::string_view s);
// Without leading and trailing blanks (space, tab, CR, LF).
std::string Trim(std::string_view s);
// Every occurrence of `from` replaced by `to`.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);
// ASCII case-insensitive comparisons.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
size_t FindNoCase(std::string_view s, std::string_view what, size_t from = 0);
// A connect string without its credentials: on an ODBC string the "UID=",
// "USER=", "USERNAME=", "PWD=", "UPWD=" and "PASSWORD=" pairs (key in any
// case, with their ";"); on a desktop string every "PWD=", "UPWD=",
// "PASSWORD=" and "USER=" part, in any order.
std::string StripCredentials(std::string s);
// The text with the value of every password key of a connect string
// ("PWD=", "UPWD=", "PASSWORD=", any case) replaced by "***", wherever it
// stands in the text (a log line, a message).
std::string BlankSecrets(const std::string& text);

}  // namespace sysfuncs
