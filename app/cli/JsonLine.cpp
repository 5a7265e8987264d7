#include "JsonLine.h"

#include "common/Encoding.h"

namespace kavo::cli {
namespace {

void appendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::string valid = SanitizeUtf8(text);
    out += '"';
    for (unsigned char c : valid) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

} // namespace

void JsonLine::key(std::string_view name) {
    // A size above 1 means at least one member already follows the "{", so a comma must separate
    // the next one.
    if (text_.size() > 1)
        text_ += ',';
    appendString(text_, name);
    text_ += ':';
}

JsonLine& JsonLine::add(std::string_view name, std::string_view text) {
    key(name);
    appendString(text_, text);
    return *this;
}

JsonLine& JsonLine::add(std::string_view name, long long number) {
    key(name);
    text_ += std::to_string(number);
    return *this;
}

} // namespace kavo::cli
