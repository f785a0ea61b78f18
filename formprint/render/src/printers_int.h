// Helpers of the printing layer shared by its files.
#pragma once

#include <string>

#include "sysfuncs/variant.h"

namespace formprint {

// A setting of the printing layer (application "formprint", section
// "General"); Empty when not stored.
sysfuncs::Variant Setting(const char* key);
// The temporary folder: $TEMP, $TMP, $TMPDIR, else /tmp.
std::string TempFolder();
// A document name as one file name: no folder parts.
std::string FileNameOnly(const std::string& name);

}  // namespace formprint
