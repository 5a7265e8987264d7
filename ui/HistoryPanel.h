#pragma once

#include "store/TaskList.h"

#include <QWidget>

#include <memory>

class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavo {

class RecordListPanel;
class Tfmtask;

// The history tab "搜索历史": the command buttons, the card stack and the record list.
class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPanel(QWidget* parent);

    // Creates the task's card unless one named "frmdata<ID>" exists; the card takes the task.
    // Returns the new card, or null when it already existed.
    Tfmtask* AddTaskCard(TTaskList& tasks, std::unique_ptr<TTaskInfo> task);
    Tfmtask* FindCard(int taskId) const;
    // The card whose BSelected is set (the last one in stack order), or null.
    Tfmtask* SelectedCard() const;
    QList<Tfmtask*> Cards() const;
    RecordListPanel* Records() const { return records_; }

    // The toggle of "暂停"/"继续" (its Tag): 0 while the next press pauses, 1 while it resumes.
    int PauseTag() const;
    void SetPauseTag(int tag);
    // "导出数据" is disabled while an export is under way.
    void SetExportEnabled(bool enabled);

Q_SIGNALS:
    void cardCreated(Tfmtask* card);
    // The command buttons (and the card menu's items, which press them).
    void btnstartClicked();
    void btnpauseClicked();
    void SpeedButton3Clicked(); // "结束"
    void btnDelteClicked();
    void btnexportClicked();
    void SpeedButton2Clicked(); // "名录去重"
    void SpeedButton6Clicked(); // "名录格式化"

private:
    QPushButton* btnstart_;
    QPushButton* btnpause_;
    QPushButton* speedButton3_; // "结束"
    QPushButton* btnDelte_;
    QPushButton* btnexport_;
    QPushButton* speedButton2_; // "名录去重"
    QPushButton* speedButton6_; // "名录格式化"
    QScrollArea* scrlbx1_;
    QMenu* poptask_;
    RecordListPanel* records_;
    QWidget* stack_;
    QVBoxLayout* stackLayout_;
};

} // namespace kavo
