/*
 * Turns bound values back into SQL literal text for showing a statement in messages, and reads
 * number text into the value SQLite would give it. ShownSql walks the statement once, tracking
 * quotes, and splices in the SqlLiteral of each argument in turn. SqlLiteral chooses by the
 * variant's alternative: null, an integer, NumberText or QuotedSql.
 */
#include "store/SqlValue.h"

#include <charconv>
#include <type_traits>

namespace kavo {

std::string QuotedSql(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string NumberText(double value) {
    char text[32];
    // With fifteen significant digits, 0.1 gives "0.1" rather than a long expansion, and to_chars
    // never consults the locale.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, written.ptr);
}

SqlValue NumberValue(const std::string& text) {
    long long whole = 0;
    const char* end = text.data() + text.size();
    // Only text that reads as an integer in full becomes a long long: "12" does, while "2.5" stops
    // at the dot and falls through to the real reading, and text neither reading accepts leaves
    // 0.0.
    if (auto [ptr, ec] = std::from_chars(text.data(), end, whole); ec == std::errc() && ptr == end)
        return whole;
    double real = 0;
    std::from_chars(text.data(), end, real);
    return real;
}

std::string SqlLiteral(const SqlValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return "null";
            else if constexpr (std::is_same_v<T, long long>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return NumberText(v);
            else
                return QuotedSql(v);
        },
        value.Value());
}

std::string ShownSql(const std::string& sql, const SqlValues& args) {
    std::string shown;
    size_t next = 0;
    char quote = 0;
    for (char c : sql) {
        // A "?" inside quoted text or a quoted name is not a placeholder.
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?' && next < args.size()) {
            shown += SqlLiteral(args[next++]);
            continue;
        }
        shown += c;
    }
    return shown;
}

} // namespace kavo
