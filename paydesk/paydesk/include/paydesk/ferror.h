// The error dialog: what went wrong, written to the program's error log,
// and the operator's choice between repeating the step, abandoning the
// operation and closing the application.
#pragma once

#include <functional>
#include <string>

#include "sysfuncs/error.h"

namespace paydesk {

// The dialog's answers.
enum Action : int { kRetry = 0, kContinue = 1, kQuit = 3 };

// Shows the error modally and logs it under the program's name; returns
// kRetry, kContinue (the default; Esc and the window's close give it too)
// or kQuit.
int GetUserAction(const std::string& appName, const std::string& appVersion,
                  const std::string& appDescription, const sysfuncs::Error& error,
                  const std::string& detail = "");

// How a guarded step ended.
enum class Step { kDone, kAbandoned, kQuit };

// Runs `step`; on an error shows the dialog: kRetry runs it again,
// kContinue abandons it, kQuit calls EndProgram (and returns kQuit when
// the quit routine comes back, as in tests).
Step Guarded(const std::function<void()>& step);

}  // namespace paydesk
