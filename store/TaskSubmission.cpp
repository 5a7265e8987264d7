/*
 * Builds an unsaved task from the search form's keyword and filter choices. Index 0 of a filter
 * means no filter and leaves its parameter empty (mode gets "0"), while a mode index picks one
 * bit: index 3 gives 1<<2, "4".
 */
#include "store/TaskSubmission.h"

#include "common/Global.h"

namespace kavo {

TTaskInfo BuildSubmittedTask(const std::string& keyword, const FilterChoice& choice) {
    TTaskInfo task;
    std::string name = Trimmed(keyword, kBlanks);
    task.adddate = LocalUnixSeconds();
    if (choice.provinceIndex > 0)
        task.GetParam.province = choice.province;
    if (choice.cityIndex > 0)
        task.GetParam.city = choice.city;
    // Position 0 ("不限") gives 2^-1 truncated, which is "0".
    task.GetParam.biztype = choice.modeIndex > 0 ? std::to_string(1 << (choice.modeIndex - 1)) : "0";
    if (choice.staffIndex > 0)
        task.GetParam.employeescount = std::to_string(choice.staffIndex);
    if (choice.turnoverIndex > 0)
        task.GetParam.annualRevenue = std::to_string(choice.turnoverIndex);
    // The fallback name is built from the chosen province and city, so a blank keyword with
    // neither chosen gives "-公司".
    if (name.empty())
        name = task.GetParam.province + task.GetParam.city + "-公司";
    task.taskname = name;
    task.taskcount = kTaskTarget;
    return task;
}

} // namespace kavo
