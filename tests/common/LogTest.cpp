/*
 * Tests the program log: WriteLog appends to logs.txt in the program folder only while LogEnabled
 * is set, writing GB18030 lines with a date and time stamp and a CRLF ending. Both the switch and
 * the rotation threshold are global, so TearDown resets them after every test. The checks cover
 * concurrent writers, rotation to a single logs.1.txt, escaping of control characters, and a
 * failed write that returns false without throwing, even inside a message handler.
 */
#include "TempAppDir.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/Global.h"
#include "common/Messages.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

using namespace kavo;
using kavo::test::ReadFileBytes;

namespace {

class LogTest : public ::testing::Test {
protected:
    void TearDown() override {
        LogEnabled = false;
        SetLogRotateBytesForTesting(kLogRotateBytes);
    }
    test::TempAppDir dir;
};

} // namespace

TEST_F(LogTest, WritesNothingWhileOff) {
    LogEnabled = false;
    WriteLog("hidden");
    EXPECT_FALSE(std::filesystem::exists(dir.file("logs.txt")));
}

TEST_F(LogTest, AppendsStampedGb18030LinesEndedByCrLf) {
    LogEnabled = true;
    WriteLog("第一行");
    WriteLog("second");
    const std::string bytes = ReadFileBytes(dir.file("logs.txt"));
    const std::string text = FromGb18030(bytes);
    EXPECT_NE(bytes.find(ToGb18030("第一行") + "\r\n"), std::string::npos);
    // The time part of the stamp is optional, and " : " separates the stamp from the text.
    std::regex line(R"(\d{4}/\d{1,2}/\d{1,2}( \d{1,2}:\d\d:\d\d)? : second\r\n$)");
    EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveLines) {
    LogEnabled = true;
    // Four threads each write 50 lines of 501 bytes: 200 whole lines must result, each with its
    // stamp, and nothing may follow the last CRLF.
    const std::string payload(500, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                WriteLog(std::to_string(t) + payload);
        });
    for (auto& w : writers)
        w.join();
    const std::string text = ReadFileBytes(dir.file("logs.txt"));
    size_t lines = 0, start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines)
        EXPECT_NE(text.substr(start, end - start).find(" : "), std::string::npos);
    EXPECT_EQ(lines, 200u);
    EXPECT_EQ(start, text.size());
}

TEST_F(LogTest, MovesALargeLogAsideKeepingOneOldFile) {
    LogEnabled = true;
    // Ten 600-byte lines pass the 2000-byte threshold more than once, yet only one old file may
    // remain.
    SetLogRotateBytesForTesting(2000);
    const std::string page(600, 'p');
    for (int i = 0; i < 10; ++i)
        WriteLog(page);
    EXPECT_LE(std::filesystem::file_size(dir.file("logs.txt")), 2000u);
    EXPECT_TRUE(std::filesystem::exists(dir.file("logs.1.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("logs.2.txt")));
}

TEST_F(LogTest, ControlCharactersAreEscapedSoNoTextForgesALine) {
    LogEnabled = true;
    // Contains CR LF, tab, 0x01, DEL, the line breaks U+0085 and U+2028 in UTF-8, and a trailing
    // backslash.
    const std::string forged =
        "page\r\n2024/1/1 12:00:00 : forged\ttab\x01\x7F nel\xC2\x85 ls\xE2\x80\xA8 中文\\";
    WriteLog(forged);
    const std::string text = FromGb18030(ReadFileBytes(dir.file("logs.txt")));
    // The only CRLF allowed is the one the log itself adds at the end.
    EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
    EXPECT_NE(
        text.find(" : page\\r\\n2024/1/1 12:00:00 : forged\\ttab\\x01\\x7F nel\\u0085 ls\\u2028 中文\\\r\n"),
        std::string::npos)
        << text;
}

TEST_F(LogTest, AFailingWriteNeverLeavesTheCallerNorAMessageHandler) {
    // A folder where the file should be: every open for appending fails, as on a full or read-only disk.
    std::filesystem::create_directory(dir.file("logs.txt"));
    LogEnabled = true;
    EXPECT_FALSE(WriteLog("lost"));

    // A handler that fails logs its failure from inside the event handler; the failing log must not take
    // the event loop down with it.
    MessageReceiver receiver([](int, MsgParam, MsgParam) -> MsgParam { throw KavoError("handler failed"); });
    // The handler throws when sendPostedEvents delivers the message here; neither the exception
    // nor the failed log write may escape.
    PostMessage(&receiver, MSG_URL_NOTICE, 0, 0);
    EXPECT_NO_THROW(QCoreApplication::sendPostedEvents(&receiver, 0));
}
