// The search submission, the task commands and the record list of the main window.
#include "common/UserInterface.h"
#include "processing/Dedup.h"
#include "store/TaskSubmission.h"
#include "ui/HistoryPanel.h"
#include "ui/QtText.h"
#include "ui/RecordListPanel.h"
#include "ui/SearchPanel.h"
#include "ui/Tfmtask.h"
#include "ui/Tfpelmmain.h"

#include <QPointer>
#include <QTabWidget>

namespace kavo {

void Tfpelmmain::Button1Click() {
    auto task = std::make_unique<TTaskInfo>(BuildSubmittedTask(search_->Keyword(), search_->Choice()));
    ShowWait("正在添加任务,请稍后...");
    // The submission step performs no request and completes at once.
    GetCountnum(std::move(task));
}

void Tfpelmmain::GetCountnum(std::unique_ptr<TTaskInfo> task) {
    HideWait();
    if (!task)
        return;
    task->taskcount = kTaskTarget;
    const int r = Tasks().AddTask(*task);
    if (r == 0)
        ShowWait("获取数量为" + std::to_string(task->taskcount));
    else if (r == -2)
        ShowMsg("任务[" + task->taskname + "]保存失败，请稍后再试！", "提示", kMsgWarning);
    if (pageControl1_->currentWidget() == history_)
        tabhisShow();
    else
        pageControl1_->setCurrentWidget(history_);
}

void Tfpelmmain::tabhisShow() {
    HideWait();
    std::vector<std::unique_ptr<TTaskInfo>> tasks;
    try {
        tasks = Tasks().LoadTask(0);
    } catch (const std::exception& error) {
        // Called from the tab's signal: an exception must not leave through Qt.
        ShowFailure(std::string("读取任务失败：") + error.what());
        return;
    }
    for (auto& task : tasks)
        history_->AddTaskCard(Tasks(), std::move(task));
}

void Tfpelmmain::wireCard(Tfmtask* card) {
    if (TaskCard* logic = card->Logic())
        logic->SetOnSettingMissing([this](const std::string& refusal) { OfferSettings(refusal); });
    connect(card, &Tfmtask::selectedTask, this, [this](int taskId) { FreshLvlist(taskId, 1); });
    // The paging strip belongs to the selected task; another card's count must not move it.
    connect(card, &Tfmtask::countChanged, this, [this, card](int getcount) {
        if (card->BSelected)
            FreshState(getcount);
    });
}

Tfmtask* Tfpelmmain::SelectedCard() const {
    return history_->SelectedCard();
}

Tfmtask* Tfpelmmain::SelectedCardOrSay() const {
    Tfmtask* card = SelectedCard();
    if (!card || card->TaskId() <= 0) {
        ShowMsg(kNoTaskSelectedText, "提示", kMsgInfo);
        return nullptr;
    }
    return card;
}

void Tfpelmmain::btnstartClick() {
    if (Tfmtask* card = SelectedCardOrSay())
        card->StartWork();
}

void Tfpelmmain::btnpauseClick() {
    Tfmtask* card = SelectedCardOrSay();
    if (!card)
        return;
    if (history_->PauseTag() == 0) {
        card->PasueWork();
        history_->SetPauseTag(1);
    } else {
        card->StartWork();
        history_->SetPauseTag(0);
    }
}

void Tfpelmmain::SpeedButton3Click() {
    if (Tfmtask* card = SelectedCardOrSay())
        card->StopWork();
}

void Tfpelmmain::btnDelteClick() {
    QPointer<Tfmtask> card = SelectedCardOrSay();
    if (!card)
        return;
    // The question waits in its own loop; the card may have gone meanwhile.
    if (ShowMsg("是否删除选定的记录", "提示", kMsgQuestion) != kAnswerOk || !card || !card->BSelected)
        return;
    // The worker uses the card's task: it must have ended before the card goes.
    card->StopAndWait();
    if (!Tasks().DelTask(card->TaskId())) {
        ShowFailure("任务[" + card->TaskInfo()->taskname + "]删除失败，请稍后再试！");
        return;
    }
    card->BSelected = false;
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
}

void Tfpelmmain::StopAllWorkers() {
    for (Tfmtask* card : history_->Cards())
        card->StopAndWait();
}

void Tfpelmmain::FreshLvlist(int tid, int apage) {
    records_->FreshLvlist(Tasks(), tid, apage);
}

void Tfpelmmain::FreshState(int rtcount) {
    records_->FreshState(rtcount);
}

void Tfpelmmain::OnTaskItemAdded(pTaskDeail TDeail) {
    if (!TDeail)
        return;
    for (Tfmtask* card : history_->Cards()) {
        if (card->TaskId() != TDeail->PID)
            continue;
        card->IncNum(0);
        if (card->BSelected)
            records_->AppendLiveRow(*TDeail);
    }
}

} // namespace kavo
