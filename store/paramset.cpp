/*
 * Fills the search form's filter lists. Provinces, and the cities of a named province, come from
 * tbl_dict; business modes, staff sizes and turnovers come from fixed comma-separated text. Each
 * list starts with "不限", so position 0 means no filter.
 */
#include "store/paramset.h"

namespace kavo {

namespace {

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        auto comma = text.find(',', start);
        // When no comma is left, npos minus start as a length takes the rest of the text, so the
        // last item is kept; "a,,b" gives an empty middle item, and empty text gives one empty
        // item.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

} // namespace

std::vector<std::string> tParam::GetData(int atype, const std::string& city) {
    std::vector<std::string> list{"不限"};
    if (atype == 1 || (atype == 2 && !city.empty())) {
        auto table = atype == 1 ? objdata_.Query("select name from tbl_dict where type = 2")
                                : objdata_.Query("select name from tbl_dict where type in (select id from "
                                                 "tbl_dict where name = ?)",
                                                 {city});
        for (const auto& row : table.Rows())
            list.push_back(row.empty() ? std::string() : row[0]);
    } else if (atype >= 3 && atype <= 5) {
        list = FixedList(atype);
    }
    return list;
}

std::vector<std::string> tParam::FixedList(int atype) {
    if (atype == 3)
        return splitCommas("不限,生产加工,经销批发,招商代理,商业服务");
    if (atype == 4)
        return splitCommas("不限,5人以下,5人-50人,51人-100人,101人-500人,501人-1000人,1000人以上");
    if (atype == 5)
        return splitCommas("不限,10万以下,10万-50万,51万-100万,101万-500万,501万-1000万,1000万以上");
    return {"不限"};
}

} // namespace kavo
