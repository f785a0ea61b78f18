#include <chrono>
#include <thread>

#include "engine_int.h"

namespace payengine::detail {

void WaitForConnection(CInit& init, sysfuncs::ProgressBar* bar, const char* caption) {
    std::string previous;
    if (bar && caption) {
        previous = bar->CaptionBar();
        bar->CaptionBar(caption);
    }
    for (;;) {
        bool busy;
        try {
            sysfuncs::Connection* c = init.DBO().DB();
            busy = c && c->StillExecuting();
        } catch (const sysfuncs::Error& e) {
            if (e.Number() != 40045 && e.Number() != 3667) {
                if (bar) bar->HideForm();
                throw;
            }
            busy = true;
        }
        if (!busy) break;
        if (bar) bar->DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (bar && caption) bar->CaptionBar(previous);
}

}  // namespace payengine::detail
