#pragma once

#include <string>
#include <string_view>

namespace kavo::cli {

// One JSON object on one line, its members in the order they are added. Text goes out as UTF-8; an
// invalid byte sequence becomes U+FFFD, so the line always parses.
class JsonLine {
public:
    JsonLine& add(std::string_view key, std::string_view text);
    JsonLine& add(std::string_view key, long long number);
    // The object followed by "\n".
    std::string str() const { return text_ + "}\n"; }

private:
    void key(std::string_view name);
    std::string text_ = "{";
};

} // namespace kavo::cli
