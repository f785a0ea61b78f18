// How a report lies on printed sheets: up to 66 lines per sheet, line n of
// a sheet on row n; a line that begins with a form feed is not printed and
// starts a new sheet (the text report writer puts one between its pages).
#pragma once

#include <functional>
#include <string>

#include "repview/linetable.h"

namespace repview {

inline constexpr int kLinesPerSheet = 66;

// Calls `put(row, line)` for every printed line (row from 0) and
// `newSheet()` before each sheet after the first.
void LayOutSheets(const CLineTable& table, const std::function<void(int, const std::string&)>& put,
                  const std::function<void()>& newSheet);

}  // namespace repview
