/*
 * Cleans a task's phone numbers in the database. FormatTaskNumbers reads ID and the three number
 * columns, rewrites each record with FormatRecordNumbers, and saves changed records in
 * transactions of batchSize through writeBatch. TFormatData runs that on a QThread and relays
 * progress through relay_. It stores the result under resultMutex_ and posts finish() back to the
 * creating thread, where the completion handler runs before the object deletes itself.
 * FormatFinished builds the user message from the stored result.
 */
#include "processing/FormatData.h"

#include "common/Error.h"
#include "common/Global.h"

#include <optional>
#include <vector>

namespace kavo {
namespace {

struct NumberUpdate {
    long long id;
    std::string tel, tel2, tel3;
};

bool writeBatch(TDataManager& data, const std::vector<NumberUpdate>& updates, std::string& error) {
    // Every update must succeed, since one failure returns false from the transaction body. Only a
    // true return from Transaction counts as committed.
    const bool committed = data.Transaction([&] {
        for (const auto& update : updates) {
            data.ReSet();
            data.SetCondition("ID=?", {update.id});
            data.AddField("tel", update.tel);
            data.AddField("tel2", update.tel2);
            data.AddField("tel3", update.tel3);
            data.UpdateTable("tbl_list");
            if (!data.LastSucceeded())
                return false;
        }
        return true;
    });
    if (!committed)
        error = data.LastError().empty() ? "the database refused the transaction" : data.LastError();
    return committed;
}

} // namespace

std::string DigitsOnly(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

bool FormatRecordNumbers(std::string& tel, std::string& tel2, std::string& tel3, bool bZero) {
    bool changed = false;
    // The leading zero goes before the digit pass, and only from tel2. Example: "0138 0000"
    // becomes "138 0000", then "1380000".
    if (bZero && !tel2.empty() && tel2[0] == '0') {
        tel2.erase(0, 1);
        changed = true;
    }
    for (std::string* value : {&tel, &tel2, &tel3}) {
        if (value->empty())
            continue;
        std::string digits = DigitsOnly(*value);
        if (digits != *value) {
            *value = std::move(digits);
            changed = true;
        }
    }
    // The values are digit strings by now, so bytes are characters.
    for (std::string* value : {&tel, &tel2, &tel3}) {
        // Example: "+86 138-0000" becomes "861380000" in the digit pass and "1380000" here. "86"
        // and "865" are kept because they are not longer than 3.
        if (value->size() > 3 && value->compare(0, 2, "86") == 0) {
            value->erase(0, 2);
            changed = true;
        }
    }
    return changed;
}

FormatRunResult FormatTaskNumbers(TDataManager& data, int tid, bool bZero, int batchSize,
                                  const std::function<void(ProcessNotice notice, int percent)>& notify,
                                  const std::function<bool()>& stopRequested) {
    FormatRunResult result;
    std::optional<TSQLiteTable> table;
    try {
        table = data.Query("select ID,tel,tel2,tel3 from tbl_list where pid=?", {tid});
    } catch (const KavoError& error) {
        result.error = error.what();
        return result;
    }
    const int n = table->Count();
    result.records = n;
    if (notify)
        notify(ProcessNotice::Started, 0);

    std::vector<NumberUpdate> pending;
    // max keeps reserve from getting a negative count. With batchSize 0 or less, the size test is
    // always true, so each changed record is flushed on its own.
    pending.reserve(std::max(batchSize, 1));
    bool ok = true;
    auto flush = [&] {
        if (pending.empty())
            return true;
        // On failure the batch stays in pending and result.changed is not raised, so changed
        // counts only committed records.
        if (!writeBatch(data, pending, result.error))
            return false;
        result.changed += static_cast<int>(pending.size());
        pending.clear();
        return true;
    };
    for (int i = 0; i < n && ok; ++i) {
        // Checked before each record. A stop ends the run as a failure, and changes gathered since
        // the last commit are dropped because the final flush is skipped.
        if (stopRequested && stopRequested()) {
            result.error = "已中止";
            ok = false;
            break;
        }
        const auto& row = table->Rows()[i];
        NumberUpdate update{StrToInt64Def(row[0]), row[1], row[2], row[3]};
        if (FormatRecordNumbers(update.tel, update.tel2, update.tel3, bZero))
            pending.push_back(std::move(update));
        if (static_cast<int>(pending.size()) >= batchSize)
            ok = flush();
        if (ok && notify)
            notify(ProcessNotice::Progress, static_cast<int>(static_cast<long long>(i) * 100 / n));
    }
    // The last partial batch is written only when nothing failed before it.
    result.succeeded = ok && flush();
    return result;
}

TFormatData::TFormatData(MessageReceiver* Phandle, int TID, bool bZero, TDataManager& obj,
                         CompletionHandler onTerminate)
    : receiver_(Phandle), objData_(obj), tid_(TID), bZero_(bZero),
      relay_([this](int msg, MsgParam wParam, MsgParam lParam) -> MsgParam {
          // receiver_ is a QPointer and turns null once the receiver is destroyed, so notices
          // arriving after that are dropped.
          if (receiver_)
              PostMessage(receiver_, msg, wParam, lParam);
          return 0;
      }),
      onTerminate_(std::move(onTerminate)) {}

QPointer<TFormatData> TFormatData::Create(MessageReceiver* Phandle, int TID, bool bZero, TDataManager& obj,
                                          CompletionHandler onTerminate) {
    // Qt ownership: the object deletes itself (deleteLater) after its completion handler.
    auto* thread = new TFormatData(Phandle, TID, bZero, obj, std::move(onTerminate));
    // start() runs run() on the new thread. The returned QPointer clears itself once deleteLater
    // has deleted the object.
    thread->start();
    return thread;
}

void TFormatData::finish() {
    // run() has already posted finish(), and wait() makes sure the thread has fully ended before
    // the handler sees the object.
    wait();
    try {
        if (onTerminate_)
            onTerminate_(*this);
    } catch (const std::exception& error) {
        // A throwing handler is only logged here, so deleteLater is still reached.
        WriteLog(std::string("formatting completion failed: ") + error.what());
    }
    deleteLater();
}

void TFormatData::run() {
    FormatRunResult result;
    try {
        result = FormatTaskNumbers(
            objData_, tid_, bZero_, kFormatBatchSize,
            [this](ProcessNotice notice, int percent) { PostProcessNotice(&relay_, notice, percent); },
            [this] { return isInterruptionRequested(); });
    } catch (const std::exception& error) {
        result.succeeded = false;
        result.error = error.what();
    }
    {
        // Stored before finish() is posted, so the handler's Result() sees this run's result.
        std::lock_guard lock(resultMutex_);
        result_ = std::move(result);
    }
    // Not QThread::finished: its queued hand-over runs under Qt's own lock, which ThreadSanitizer cannot
    // see.
    PostToThread(this, [this] { finish(); });
}

FormatOutcome FormatFinished(TFormatData& sender) {
    if (MessageReceiver* receiver = sender.Receiver())
        PostProcessNotice(receiver, ProcessNotice::Ended);
    const auto& result = sender.Result();
    FormatOutcome outcome{sender.TID(), result.changed, result.succeeded, kFormatDoneText};
    // Because committed batches are not undone, the failure message reports how many records were
    // already saved.
    if (!result.succeeded)
        outcome.message =
            "名录格式化未能完成，已保存 " + std::to_string(result.changed) + " 条记录的修改：" + result.error;
    return outcome;
}

} // namespace kavo
