// Running a step that should fail and looking at the error it raised.
#pragma once

#include "sysfuncs/error.h"

namespace testsupport {

// The error `f` raises; number 0 with empty texts when it raises none.
template <typename F>
sysfuncs::Error ErrorOf(F f) {
    try {
        f();
    } catch (const sysfuncs::Error& e) {
        return e;
    }
    return sysfuncs::Error(0, "", "");
}

}  // namespace testsupport
