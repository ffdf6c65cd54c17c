// Listener.h - an event listener from a plain function, for tests that
// register one with addEventListener.
//
//     sprite->addEventListener("mouseDown", testsupport::listener([] { ... }));
//     stage->addEventListener("mouseUp", testsupport::listener([](const rt::Value& event) { ... }));
//
// `bound` holds what the listener keeps alive, so that rt::reclaim sees it.
#pragma once

#include "runtime/Object.h"
#include "runtime/Value.h"

#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace testsupport {

inline rt::Ref<rt::Function> listener(std::function<void(const rt::Value& event)> f,
                                      std::vector<rt::Value> bound = {}) {
    return rt::Function::make(
        [f = std::move(f)](std::span<const rt::Value> a) {
            f(rt::arg(a, 0));
            return rt::Value();
        },
        std::move(bound));
}

inline rt::Ref<rt::Function> listener(std::function<void()> f, std::vector<rt::Value> bound = {}) {
    return listener([f = std::move(f)](const rt::Value&) { f(); }, std::move(bound));
}

}  // namespace testsupport
