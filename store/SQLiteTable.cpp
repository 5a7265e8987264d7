/*
 * An in-memory result set: column names, upper-cased once when it is built, and rows of text, read
 * through a cursor that Next advances. Lookups by name compare upper-cased text, so "ID" and "id"
 * find the same column. Each bad access raises KavoError instead of returning an empty value.
 */
#include "common/Error.h"
#include "common/Global.h"
#include "store/DataManager.h"

namespace kavo {

TSQLiteTable::TSQLiteTable(std::vector<std::string> columnNames, std::vector<std::vector<std::string>> rows)
    : names_(std::move(columnNames)), rows_(std::move(rows)) {
    for (auto& name : names_)
        name = AsciiUpper(name);
}

// Stops one past the last row, so further calls leave the cursor at the end.
void TSQLiteTable::Next() {
    if (row_ < rows_.size())
        ++row_;
}

std::string TSQLiteTable::GetFields(int i) const {
    if (Eof())
        throw KavoError("Table is at End of File");
    if (i < 0 || i >= ColCount())
        throw KavoError("Field index out of range: " + std::to_string(i));
    return rows_[row_][i];
}

int TSQLiteTable::GetFieldIndex(const std::string& name) const {
    if (names_.empty())
        throw KavoError("Field " + name + " Not found. Empty dataset");
    const std::string wanted = AsciiUpper(name);
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == wanted)
            return static_cast<int>(i);
    throw KavoError("Field not found in dataset: " + name);
}

std::string TSQLiteTable::GetFieldByName(const std::string& name) const {
    return GetFields(GetFieldIndex(name));
}

} // namespace kavo
