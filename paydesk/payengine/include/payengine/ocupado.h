// A client/server connection that is still running an earlier statement
// (error 3667): wait for it and send the statement again.
#pragma once

#include "payengine/init.h"
#include "sysfuncs/error.h"
#include "sysfuncs/progress.h"

namespace payengine {

// Waits until the client/server connection stops executing: polls its
// still-executing flag (errors 40045 and 3667 of the poll count as still
// executing) and lets pending window events run between polls. With
// `caption`, the progress window shows it while waiting.
void WaitForConnection(CInit& init, sysfuncs::ProgressBar* bar, const char* caption = nullptr);

// Runs `step`, repeating it after waiting whenever it fails because the
// connection is still busy (error 3667). On the desktop kind the step is
// simply repeated.
template <typename F>
auto RetryBusy(CInit& init, sysfuncs::ProgressBar* bar, F&& step, const char* caption = nullptr)
    -> decltype(step()) {
    for (;;) {
        try {
            return step();
        } catch (const sysfuncs::Error& e) {
            if (e.Number() != 3667) throw;
            if (init.DBO().DataBaseType() != 2) WaitForConnection(init, bar, caption);
        }
    }
}

}  // namespace payengine
