// Raised.h - the text of the rt::Error that `f` raises, for table tests.
#pragma once

#include "runtime/Error.h"

#include <functional>
#include <string>

namespace testsupport {

inline std::string raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const rt::Error& e) {
        return e.text();
    }
    return "(nothing raised)";
}

}  // namespace testsupport
