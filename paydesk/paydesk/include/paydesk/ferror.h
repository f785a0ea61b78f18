// Steps run under the error dialog (sysforms/ferror.h) with the program's
// own name, version and description.
#pragma once

#include <functional>
#include <string>

#include "sysfuncs/error.h"

namespace paydesk {

// How a guarded step ended.
enum class Step { kDone, kAbandoned, kQuit };

// Runs `step`; on an error shows the dialog: kRetry runs it again,
// kContinue abandons it, kQuit calls EndProgram (and returns kQuit when
// the quit routine comes back, as in tests).
Step Guarded(const std::function<void()>& step);

}  // namespace paydesk
