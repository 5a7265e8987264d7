#pragma once

#include "TempAppDir.h"
#include "store/TaskList.h"
#include "ui/SingleInstance.h"
#include "ui/Tfpelmmain.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace kavo {
class HistoryPanel;
class Tfmtask;
} // namespace kavo

namespace kavo::test {

// Records the failure and ends the test: widgets are found by their design names, and one that is
// missing is a fault of the window, not of the test.
[[noreturn]] void NoSuchChild(const QObject* root, const char* className, const char* name);

// The descendant of `root` named `name`, of type W.
template <class W> W* Child(const QObject* root, const char* name) {
    W* found = root ? root->findChild<W*>(QString::fromUtf8(name)) : nullptr;
    if (!found)
        NoSuchChild(root, W::staticMetaObject.className(), name);
    return found;
}

// The visible top-level window named `name`, or null.
QWidget* VisibleTopLevel(const char* name);

bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
void PumpFor(std::chrono::milliseconds length);
void Click(QWidget* widget);

// Runs `act` on the next modal dialog as soon as it is open (the caller then opens it with exec()).
// With `className`, only on a dialog that inherits that class ("QMessageBox", "QFileDialog").
void OnNextDialog(std::function<void(QWidget* dialog)> act, const char* className = nullptr);

// Makes LastMsgText() "(none)", so a test can tell that nothing was said afterwards.
void ForgetLastMessage();

// The real main window over a fresh program folder that holds the notice library, claimed as the one
// running copy the way main() does. `configured`: the marketplace addresses are set (to a closed port)
// before the window starts, so no first-start settings dialog opens.
class WindowHarness {
public:
    explicit WindowHarness(bool configured = true);
    ~WindowHarness();

    void Submit(const std::string& keyword);
    // The window's widgets by name; the history tab's are unique in it.
    template <class W> W* Find(const char* name) const { return Child<W>(window.get(), name); }
    HistoryPanel* History() const;
    Tfmtask* Card(int taskId) const;
    // The rows the record list shows.
    int ListedRows() const;
    // Until the export that "导出数据" started has shown its result; false when it never did.
    bool WaitForExport();
    int TaskIdByName(const std::string& name);
    // Stores a record for the task through the task list, the way a running card does.
    void StoreRecord(int taskId, const std::string& name, const std::string& tel,
                     const std::string& fax = "87654321");
    void StoreRecords(int taskId, int count);

    TempAppDir dir;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<Tfpelmmain> window;
};

} // namespace kavo::test
