/*
 * Maps field codes to database columns and headings, and converts between code lists and the
 * comma-delimited selection text. The export's column list, headings and cell rows are all derived
 * from that text.
 */
#include "processing/ExportFields.h"

#include <algorithm>

namespace kavo {

// Listed in ascending code order, which ChosenFields relies on to return the fields in code order.
const std::array<TExportField, kExportFieldCount> kExportFields = {{
    {1, "comname", "公司名称"},
    {2, "lxr", "联系人"},
    {3, "job", "职位"},
    {4, "tel", "电话"},
    {5, "tel2", "手机"},
    {6, "tel3", "传真"},
    {7, "addr", "地址"},
    {8, "qytype", "企业类型"},
    {9, "zycp", "主营产品"},
    {10, "zyhy", "主营行业"},
    {11, "zczb", "注册资本"},
    {12, "email", "邮箱"},
    {13, "yp", "邮编"},
    {14, "homepage", "网址"},
    {15, "ygnum", "员工人数"},
    {16, "createtime", "成立日期"},
    {17, "frdb", "法人代表"},
}};

std::string MakeFieldSelection(std::vector<int> codes) {
    std::sort(codes.begin(), codes.end());
    // Sorting and then unique drops repeats, and out-of-range codes are skipped. So {4, 2, 2, 99}
    // gives ",2,4,", and {} or {0} gives the empty string.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::string word;
    for (int code : codes)
        if (code >= 1 && code <= kExportFieldCount)
            word += "," + std::to_string(code);
    return word.empty() ? word : word + ",";
}

std::string AllFieldsSelection() {
    std::vector<int> codes;
    for (const auto& field : kExportFields)
        codes.push_back(field.code);
    return MakeFieldSelection(codes);
}

std::string DefaultFieldsSelection() {
    std::vector<int> codes;
    for (int code = 1; code <= kListFieldCount; ++code)
        codes.push_back(code);
    return MakeFieldSelection(codes);
}

bool IsFieldChosen(const std::string& strWord, int code) {
    // Both commas are part of the search, so ",11," does not count as choosing code 1.
    return strWord.find("," + std::to_string(code) + ",") != std::string::npos;
}

std::vector<TExportField> ChosenFields(const std::string& strWord) {
    std::vector<TExportField> chosen;
    for (const auto& field : kExportFields)
        if (IsFieldChosen(strWord, field.code))
            chosen.push_back(field);
    return chosen;
}

std::vector<std::string> BuildExportHeadings(const std::string& strWord) {
    std::vector<std::string> headings;
    for (const auto& field : ChosenFields(strWord))
        headings.emplace_back(field.heading);
    return headings;
}

TExportRowBuilder::TExportRowBuilder(const TSQLiteTable& rows, const std::string& strWord) {
    // Column indexes are resolved once here, in the selection's code order, so they match the
    // headings. BuildExportRow then only indexes into each row.
    for (const auto& field : ChosenFields(strWord))
        columns_.push_back(rows.GetFieldIndex(field.column));
}

std::vector<std::string> TExportRowBuilder::BuildExportRow(const std::vector<std::string>& row) const {
    std::vector<std::string> cells;
    cells.reserve(columns_.size());
    for (int column : columns_) {
        const std::string& value = row[column];
        cells.push_back(value.empty() ? emptyValue : value);
    }
    return cells;
}

} // namespace kavo
