#include "paydesk/ferror.h"

#include "paydesk/app.h"
#include "payengine/globals.h"
#include "sysforms/ferror.h"

namespace paydesk {
Step Guarded(const std::function<void()>& step) {
    payengine::CGlobals g;
    for (;;) {
        try {
            step();
            return Step::kDone;
        } catch (const sysfuncs::Error& e) {
            const int action =
                sysforms::GetUserAction(g.AppName(), g.AppVersion(), g.AppDescription(), e);
            if (action == sysforms::kRetry) continue;
            if (action == sysforms::kQuit) {
                EndProgram();
                return Step::kQuit;
            }
            return Step::kAbandoned;
        } catch (const std::exception& e) {
            const sysfuncs::Error wrapped(5, "paydesk", e.what());
            const int action =
                sysforms::GetUserAction(g.AppName(), g.AppVersion(), g.AppDescription(), wrapped);
            if (action == sysforms::kRetry) continue;
            if (action == sysforms::kQuit) {
                EndProgram();
                return Step::kQuit;
            }
            return Step::kAbandoned;
        }
    }
}

}  // namespace paydesk
