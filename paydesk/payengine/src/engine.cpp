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

BusyWatch::BusyWatch(CInit& init, sysfuncs::ProgressBar* bar) : init_(init) {
    if (init_.DBO().DataBaseType() == sysfuncs::cmUseAccess) return;
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    auto previous = std::make_shared<std::string>();
    auto shown = std::make_shared<bool>(false);
    init_.DBO().BusyHandler([bar, since, previous, shown](bool busy) {
        if (!bar) return;
        if (!busy) {
            if (*shown) bar->CaptionBar(*previous);
            *shown = false;
            *since = {};
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (*since == std::chrono::steady_clock::time_point{}) *since = now;
        if (!*shown && now - *since > std::chrono::milliseconds(300)) {
            *previous = bar->CaptionBar();
            bar->CaptionBar("Esperando respuesta de SQL Server...");
            *shown = true;
        }
        bar->DoEvents();
    });
}

BusyWatch::~BusyWatch() {
    try {
        if (init_.DBO().DataBaseType() != sysfuncs::cmUseAccess) init_.DBO().BusyHandler({});
    } catch (...) {
    }
}

}  // namespace payengine::detail
