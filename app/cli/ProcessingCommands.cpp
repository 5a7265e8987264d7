// kavo-cli commands over a task's records: export, dedup, format.
#include "Command.h"
#include "Store.h"

#include "processing/Dedup.h"
#include "processing/Export.h"
#include "processing/FormatData.h"
#include "processing/UntObject.h"

#include <QEventLoop>

#include <sstream>

namespace kavo::cli {
namespace {

// Without --fields the default selection is used. Otherwise each comma-separated code must be a
// whole number from 1 to kExportFieldCount. In "1,,3" the empty middle code is refused by integer,
// while a trailing comma in "1,2," yields no extra code. The codes go to MakeFieldSelection in the
// order given.
std::string fieldsOption(const Args& args) {
    if (!args.has("fields"))
        return DefaultFieldsSelection();
    std::vector<int> codes;
    std::stringstream list(args.get("fields"));
    std::string code;
    while (std::getline(list, code, ',')) {
        const int value = args.integer(code, "a field code in --fields");
        if (value < 1 || value > kExportFieldCount)
            throw UsageError{"field codes in --fields go from 1 to " + std::to_string(kExportFieldCount)};
        codes.push_back(value);
    }
    // An empty value, as in "--fields=", gives getline nothing to read and leaves codes empty.
    if (codes.empty())
        throw UsageError{"--fields needs at least one field code"};
    return MakeFieldSelection(codes);
}

// Every argument is checked before the store is opened, so a usage error leaves the task
// untouched. The result of ExportTaskRecords alone decides the exit status.
int exportRecords(const Args& args, Context& context) {
    args.allowOnly({"fields", "all", "new"});
    args.maxPositional(2);
    const int id = args.integer(args.require(0, "task ID"), "task ID");
    ExportRequest request;
    request.taskId = id;
    request.fileName = args.require(1, "FILE");
    // ExportFormatForFile picks request.format from the file name's ending; any other ending is a
    // usage error.
    if (!ExportFormatForFile(request.fileName, request.format))
        throw UsageError{"FILE must end in .xls, .xlsx, .txt or .csv"};
    if (args.has("all") && args.has("new"))
        throw UsageError{"--all and --new exclude each other"};
    // --all gives mode 1. --new, or neither option, gives mode 0, which the synopsis calls the
    // default --new.
    request.mode = args.has("all") ? 1 : 0;
    request.fields = fieldsOption(args);

    Store store = OpenStore();
    LoadOneTask(store, id);
    int total = 0;
    // GetDeail is asked for page 1 only so that total is filled in; listHasRows tells the export
    // whether the task has any records at all.
    store.tasks->GetDeail(id, 1, total);
    request.listHasRows = total > 0;
    const ExportOutcome outcome = ExportTaskRecords(*store.tasks, request);
    switch (outcome.result) {
    case ExportResult::Written:
        context.out << "wrote " << outcome.rows << " records to " << outcome.fileName << "\n";
        return 0;
    // NoData and NothingToExport are not failures: their message goes to standard output and the
    // exit status is 0.
    case ExportResult::NoData:
    case ExportResult::NothingToExport:
        context.out << outcome.message << "\n";
        return 0;
    case ExportResult::TooManyRows:
        context.err << "kavo-cli: the records are more than an .xls file holds (" << kXlsMaxDataRows
                    << "); nothing was written: use .xlsx or .csv\n";
        return 1;
    // Failed leaves the switch for the shared failure message below, which adds a reason only when
    // one was given.
    case ExportResult::Failed:
        break;
    }
    context.err << "kavo-cli: export to " << outcome.fileName << " failed"
                << (outcome.reason.empty() ? "" : ": " + outcome.reason) << "\n";
    return 1;
}

int dedupRecords(const Args& args, Context& context) {
    args.allowOnly({"by"});
    args.maxPositional(1);
    const int id = args.integer(args.require(0, "task ID"), "task ID");
    const std::string by = args.get("by");
    // A missing --by gets the empty fallback from get and fails this check like any other wrong
    // value.
    if (by != "tel" && by != "comname")
        throw UsageError{"--by must be tel or comname"};
    Store store = OpenStore();
    LoadOneTask(store, id);
    const DedupOutcome outcome =
        DedupTaskRecords(*store.data, id, by == "tel" ? DedupKey::Tel : DedupKey::Comname);
    if (!outcome.succeeded) {
        context.err << "kavo-cli: de-duplication failed: " << outcome.error << "\n";
        return 1;
    }
    context.out << "removed " << outcome.removed << " records\n";
    return 0;
}

int formatRecords(const Args& args, Context& context) {
    args.allowOnly({"strip-zero"});
    args.maxPositional(1);
    const int id = args.integer(args.require(0, "task ID"), "task ID");
    Store store = OpenStore();
    LoadOneTask(store, id);

    // On a terminal one line counts up in place; a log or a pipe gets no progress at all.
    const bool live = context.errIsTerminal;
    QEventLoop loop;
    // Holds the last percentage written, or -1 when none. It keeps a repeated percentage from
    // being redrawn and tells the Ended branch whether a progress line needs clearing.
    MsgParam shown = -1;
    // The closing notice comes after every progress notice (they travel one more hop than the completion
    // does), so the loop ends on it rather than on the completion.
    MessageReceiver progress([&](int msg, MsgParam wParam, MsgParam lParam) -> MsgParam {
        if (msg != MSG_PROCESS)
            return 0;
        const auto notice = static_cast<ProcessNotice>(wParam);
        // Only a change is drawn: notices of 40, 40, 41 print "formatting: 40%" once and then
        // overwrite it with 41%.
        if (notice == ProcessNotice::Progress && live && lParam != shown) {
            context.err << "\rformatting: " << lParam << "%" << std::flush;
            shown = lParam;
        } else if (notice == ProcessNotice::Ended) {
            if (shown >= 0)
                context.err << "\r\033[K" << std::flush;
            shown = -1;
            loop.quit();
        }
        return 0;
    });
    FormatOutcome outcome;
    FormatRunResult result;
    // Create starts the work and reports to progress; the completion callback stores the outcome
    // and run result in locals, which are read once loop.exec() returns.
    TFormatData::Create(&progress, id, args.has("strip-zero"), *store.data, [&](TFormatData& sender) {
        outcome = FormatFinished(sender);
        result = sender.Result();
    });
    loop.exec();
    // Records changed before a failure stay saved, so the message gives their count along with the
    // error.
    if (!outcome.succeeded) {
        context.err << "kavo-cli: formatting stopped after " << result.changed
                    << " changed records (they are saved): " << result.error << "\n";
        return 1;
    }
    context.out << "changed " << outcome.changed << " of " << result.records << " records\n";
    return 0;
}

// These are registered during static initialisation. The flags lists name the options that take no
// value, so "--all" and "--new" never consume the word after them.
const CommandRegistration registrations[] = {
    CommandRegistration(
        {"export",
         "export ID FILE [--fields LIST] [--all|--new]",
         "Writes the task's records to FILE, replacing it: .xls, .xlsx, .txt (GB18030) or .csv "
         "(UTF-8). LIST is field codes such as 1,2,4 (default 1 to 11, see below); --new (default) "
         "only the records since the last export, --all every record.",
         {"all", "new"},
         exportRecords}),
    CommandRegistration({"dedup",
                         "dedup ID --by tel|comname",
                         "Removes the task's records that repeat a telephone number or company name, keeping "
                         "the newest, and prints how many were removed.",
                         {},
                         dedupRecords}),
    CommandRegistration(
        {"format",
         "format ID [--strip-zero]",
         "Reduces the task's telephone, mobile and fax numbers to digits without the country "
         "code 86 (--strip-zero: and one leading 0 of the mobile number); progress on standard "
         "error when it is a terminal.",
         {"strip-zero"},
         formatRecords}),
};

} // namespace
} // namespace kavo::cli
