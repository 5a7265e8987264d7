/*
 * Splits the words after a command name into positionals and a name-to-value map of options, and
 * gives each command the checks it runs on them. allowOnly and maxPositional reject unknown
 * options, a trailing option that lacks its value, and surplus positionals. require, integer and
 * optionInt read values or raise UsageError. One static map holds every command by name:
 * CommandRegistration objects fill it at start-up, Commands reads it, and a later registration
 * under the same name replaces the earlier one.
 */
#include "Command.h"

#include <algorithm>
#include <cctype>

namespace kavo::cli {

Args::Args(std::vector<std::string> words, std::vector<std::string> flagNames) {
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded) {
            positional_.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word.size() > 2 && word.rfind("--", 0) == 0) {
            std::string name = word.substr(2);
            auto eq = name.find('=');
            if (eq != std::string::npos) {
                options_[name.substr(0, eq)] = name.substr(eq + 1);
            } else if (std::find(flagNames.begin(), flagNames.end(), name) != flagNames.end()) {
                options_[name] = "";
            } else if (i + 1 < words.size()) {
                options_[name] = words[++i];
            } else {
                // Whether the option is known at all is for allowOnly to say first.
                options_[name] = "";
                withoutValue_ = name;
            }
        } else if (word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]))) {
            // kavo has no single-dash options; the key keeps its dash so that none matches.
            options_[word] = "";
        } else {
            positional_.push_back(word);
        }
    }
}

const std::string& Args::require(size_t index, const std::string& what) const {
    if (index >= positional_.size())
        throw UsageError{"missing " + what};
    return positional_[index];
}

std::string Args::get(const std::string& name, const std::string& fallback) const {
    auto it = options_.find(name);
    return it == options_.end() ? fallback : it->second;
}

int Args::integer(const std::string& text, const std::string& what) const {
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (...) {
        used = 0;
    }
    // A partly numeric word such as "12abc" leaves used at 2 and is refused. A throwing stoi (no
    // digits, or out of int range) sets used to 0, which fails the same check.
    if (text.empty() || used != text.size())
        throw UsageError{what + " must be a whole number, not \"" + text + "\""};
    return value;
}

int Args::optionInt(const std::string& name, int fallback) const {
    return has(name) ? integer(get(name), "--" + name) : fallback;
}

void Args::allowOnly(const std::vector<std::string>& names) const {
    for (const auto& [name, value] : options_)
        if (std::find(names.begin(), names.end(), name) == names.end())
            throw UsageError{"unknown option " + (name.starts_with("-") ? name : "--" + name)};
    // This is checked after the loop, so a misspelled last option is reported as unknown rather
    // than as missing its value.
    if (!withoutValue_.empty())
        throw UsageError{"option --" + withoutValue_ + " needs a value"};
}

void Args::maxPositional(size_t count) const {
    if (positional_.size() > count)
        throw UsageError{"unexpected argument \"" + positional_[count] + "\""};
}

namespace {
std::map<std::string, Command>& registry() {
    // A function-local static is built on first use, so CommandRegistration objects in other files
    // find it ready whatever their initialisation order.
    static std::map<std::string, Command> commands;
    return commands;
}
} // namespace

void RegisterCommand(Command command) {
    // The name is copied first because command itself is moved into the map entry.
    auto name = command.name;
    registry()[name] = std::move(command);
}

const std::map<std::string, Command>& Commands() {
    return registry();
}

} // namespace kavo::cli
