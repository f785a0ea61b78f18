// The error dialog of the desktop programs: what went wrong, written to the
// program's error log, and the operator's choice between repeating the
// step, abandoning the operation and closing the application. The error
// text and the log are toolkit-free helpers beside it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sysfuncs/error.h"

namespace sysforms {

// The dialog's answers.
enum Action : int { kRetry = 0, kContinue = 1, kQuit = 3 };

// Shows the error modally and appends it to the log of program `appName`;
// returns kRetry, kContinue (the default; Esc and the window manager's
// close give it too) or kQuit.
int GetUserAction(const std::string& appName, const std::string& appVersion,
                  const std::string& appDescription, const sysfuncs::Error& error,
                  const std::string& detail = "");

// The dialog's text, each line ended by CR LF: the source, the caller's
// detail when given, the number and description, and the engine's errors
// when there are any. Secrets of connect strings are blanked.
std::string ErrorText(const sysfuncs::Error& error, const std::string& detail,
                      const std::vector<std::pair<long, std::string>>& engineErrors);

// The program's error log: $XDG_STATE_HOME/paydesk/<program>err.log (the
// state folder defaults to ~/.local/state).
std::string ErrorLogPath(const std::string& program);

// Appends "yyyy-mm-dd hh:mm:ss" and the text to the log, creating it (and
// its folder) private to the user; false when it could not be written.
bool AppendErrorLog(const std::string& path, const std::string& text);

}  // namespace sysforms
