#include "repview/pages.h"

namespace repview {

void LayOutSheets(const CLineTable& table, const std::function<void(int, const std::string&)>& put,
                  const std::function<void()>& newSheet) {
    int row = 0;
    table.ForEach(1, table.Count(), [&](size_t, const std::string& line) {
        if (!line.empty() && line[0] == '\f') {
            // A break on a sheet still empty makes no blank sheet.
            if (row > 0) newSheet();
            row = 0;
            return true;
        }
        if (row == kLinesPerSheet) {
            newSheet();
            row = 0;
        }
        put(row++, line);
        return true;
    });
}

}  // namespace repview
