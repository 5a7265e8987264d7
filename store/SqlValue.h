#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kavo {

// One value bound to a "?" of a statement: text, a whole number, a real number or NULL (nullptr).
// Bound, never written into the statement, so no value can change what the statement does.
class SqlValue {
public:
    SqlValue(std::nullptr_t) {}
    SqlValue(std::string text) : value_(std::move(text)) {}
    SqlValue(const char* text) : value_(std::string(text)) {}
    template <typename Number, std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, bool> &&
                                                    !std::is_same_v<Number, char>,
                                                int> = 0>
    SqlValue(Number number) : value_(static_cast<long long>(number)) {}
    SqlValue(double number) : value_(number) {}
    // Not a number by accident: a flag or a single character says what it stores itself.
    SqlValue(bool) = delete;
    SqlValue(char) = delete;

    const std::variant<std::nullptr_t, long long, double, std::string>& Value() const { return value_; }

private:
    std::variant<std::nullptr_t, long long, double, std::string> value_ = nullptr;
};
using SqlValues = std::vector<SqlValue>;

// A text value as an SQL literal: enclosed in single quotes, inner quotes doubled.
std::string QuotedSql(const std::string& value);
// A value as the SQL literal that means the same: for showing a statement, never for running one.
std::string SqlLiteral(const SqlValue& value);
// `sql` with each "?" outside quotes replaced by the literal of the next value, for showing.
std::string ShownSql(const std::string& sql, const SqlValues& args);
// A real number in the general format with 15 significant digits, "." whatever the locale.
std::string NumberText(double value);
// A number written as SQL text ("12", "2.5") as the value SQLite reads from that literal.
SqlValue NumberValue(const std::string& text);

} // namespace kavo
