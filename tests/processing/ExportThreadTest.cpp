/*
 * Tests ExportThread, which runs an export away from the calling thread, posts MSG_EXPORT messages
 * to a MessageReceiver and hands its outcome to a completion callback. Each test gets one task and
 * a text export request for fields 1 and 2 in mode 1. A local event loop runs until that callback
 * quits it, and the receiver keeps every message's two parameters in order.
 */
#include "ProcessingFixture.h"

#include "processing/ExportThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>

#include <algorithm>
#include <thread>

namespace kavo::test {
namespace {

using ::testing::ElementsAre;
using Message = std::pair<MsgParam, MsgParam>;

class ExportThreadTest : public ProcessingTest {
protected:
    ExportThreadTest() : id(addTask("线程")) {}

    ExportRequest request(const std::string& name) const {
        ExportRequest request;
        request.taskId = id;
        request.mode = 1;
        request.fileName = dir.file(name);
        request.fields = ",1,2,";
        request.format = ExportFormat::Text;
        return request;
    }

    // Runs the loop until the thread's completion (or a generous time-out, as a failure).
    void waitForCompletion() {
        // Twenty seconds is the time-out, after which the test fails and the loop is left.
        QTimer::singleShot(20000, &loop, [this] {
            ADD_FAILURE() << "the export did not finish";
            loop.quit();
        });
        loop.exec();
    }

    long long lineCount(const std::string& name) const {
        const std::string text = ReadFileBytes(dir.file(name));
        return std::count(text.begin(), text.end(), '\n');
    }

    // This member is declared first, so the QCoreApplication exists before context and loop are
    // constructed.
    bool applicationReady = (EnsureCoreApplication(), true);
    int id;
    QObject context;
    QEventLoop loop;
    std::vector<Message> messages;
    MessageReceiver receiver{[this](int msg, MsgParam wParam, MsgParam lParam) -> MsgParam {
        EXPECT_EQ(msg, MSG_EXPORT);
        messages.emplace_back(wParam, lParam);
        return 0;
    }};
};

// Three records give four file lines (heading plus three). The messages are (1, 3) with the record
// count first, then (2, i) for each row from 0.
TEST_F(ExportThreadTest, ReportsEveryRowAndHandsItsOutcomeToTheCreatingThread) {
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(addRecord({.PID = id}));
    ExportOutcome outcome;
    std::thread::id finishedOn;
    ExportThread thread(&context, &receiver, *tasks, request("t.txt"), [&](ExportThread& sender) {
        finishedOn = std::this_thread::get_id();
        outcome = sender.Outcome();
        loop.quit();
    });
    waitForCompletion();
    EXPECT_EQ(finishedOn, std::this_thread::get_id());
    EXPECT_TRUE(outcome.Written());
    EXPECT_EQ(outcome.rows, 3);
    EXPECT_EQ(lineCount("t.txt"), 4);
    EXPECT_EQ(exportMark(id), ids.back());
    EXPECT_THAT(messages, ElementsAre(Message(1, 3), Message(2, 0), Message(2, 1), Message(2, 2)));
}

// The export reads and marks through the shared data access object while this thread stores records.
TEST_F(ExportThreadTest, RecordsStoredMeanwhileAreEitherWholeInTheFileOrLeftForTheNextExport) {
    addManyRecords(id, 2000);
    ExportOutcome outcome;
    ExportThread thread(&context, &receiver, *tasks, request("busy.txt"), [&](ExportThread& sender) {
        outcome = sender.Outcome();
        loop.quit();
    });
    // These records are stored while the thread reads and marks, so it may write anywhere from
    // 2000 to 2050 rows. The following mode 0 export must then pick up exactly the rest.
    for (int i = 0; i < 50; ++i)
        addRecord({.PID = id, .rid = "new" + std::to_string(i)});
    waitForCompletion();
    ASSERT_TRUE(outcome.Written()) << outcome.message;
    EXPECT_GE(outcome.rows, 2000);
    EXPECT_LE(outcome.rows, 2050);
    EXPECT_EQ(lineCount("busy.txt"), outcome.rows + 1);

    ExportRequest rest = request("rest.txt");
    rest.mode = 0;
    EXPECT_EQ(ExportTaskRecords(*tasks, rest).rows + outcome.rows, 2050) << "none lost, none twice";
}

TEST_F(ExportThreadTest, DestroyedWhileRunningItFinishesTheFileAndTellsNobody) {
    addManyRecords(id, 2000);
    bool told = false;
    {
        // Destroying the thread at the end of this scope waits for it. The file is complete with
        // 2001 lines and the mark is set, yet no completion callback arrives, even after posted
        // events are delivered.
        ExportThread thread(&context, &receiver, *tasks, request("gone.txt"),
                            [&](ExportThread&) { told = true; });
    }
    EXPECT_EQ(lineCount("gone.txt"), 2001);
    EXPECT_GT(exportMark(id), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(told);
}

} // namespace
} // namespace kavo::test
