#pragma once

#include "common/Error.h"

#include <functional>
#include <string>

namespace kavo::test {

// What `action` raised, or "" when it did not raise.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const KavoError& error) {
        return error.what();
    }
    return {};
}

} // namespace kavo::test
