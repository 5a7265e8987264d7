/*
 * Tests the settings dialog. On a first start without market addresses it opens by itself, refuses
 * an address without a scheme, and saves valid ones. A task refused for a missing address offers
 * to open the dialog and starts no worker. Field finds an edit box from its setting's section and
 * key, and OpenSettingsDialog waits until the dialog becomes the active modal widget.
 */
#include "UiHarness.h"

#include "common/Settings.h"
#include "common/UserInterface.h"
#include "ui/ClickLabel.h"
#include "ui/HistoryPanel.h"
#include "ui/SettingsDialog.h"
#include "ui/Tfmtask.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

QLineEdit* Field(QWidget* dialog, const SettingKey& key) {
    // For section "hosts" and key "mobile" this looks for "edt_hosts_mobile", the setting that the
    // refusal message names as "[hosts] mobile".
    return Child<QLineEdit>(dialog, (std::string("edt_") + key.section + "_" + key.key).c_str());
}

SettingsDialog* OpenSettingsDialog() {
    SettingsDialog* dialog = nullptr;
    // Returns null if no settings dialog becomes modal before PumpUntil gives up.
    PumpUntil([&] {
        dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr;
    });
    return dialog;
}

TEST(Settings, FirstStartWithoutMarketAddressesOpensTheDialogThatSaysWhatToFillIn) {
    auto h = std::make_unique<WindowHarness>(false);
    // QPointer becomes null once the dialog is deleted, which the wait after saving relies on.
    QPointer<SettingsDialog> dialog = OpenSettingsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), h->window.get());
    EXPECT_TRUE(Child<QLabel>(dialog, "lblintro")->isVisible());
    EXPECT_EQ(Child<QLabel>(dialog, "lblintro")->text().toStdString(), kSettingsFirstStartText);

    Field(dialog, setting::HostsDesktop)->setText(QStringLiteral("www.example.com"));
    Click(Child<QPushButton>(dialog, "btnok"));
    ASSERT_TRUE(dialog && dialog->isVisible()) << "a wrong address keeps the dialog open";
    EXPECT_TRUE(Field(dialog, setting::HostsDesktop)->property("invalid").toBool());
    EXPECT_TRUE(Child<QLabel>(dialog, "lblerror")->text().startsWith(QStringLiteral("电脑版网址")));

    Field(dialog, setting::HostsDesktop)->setText(QStringLiteral("http://www.example.com"));
    Field(dialog, setting::HostsMobile)->setText(QStringLiteral("http://m.example.com"));
    Click(Child<QPushButton>(dialog, "btnok"));
    // The dialog deletes itself after saving, so the test waits for the pointer to become null.
    EXPECT_TRUE(PumpUntil([&] { return !dialog; })) << "the dialog goes once saved";
    EXPECT_EQ(ReadSetting(setting::HostsDesktop), "http://www.example.com");
    EXPECT_EQ(ReadSetting(setting::HostsMobile), "http://m.example.com");

    // Only the first start asks by itself.
    WriteSetting(setting::HostsDesktop, "");
    // The rebuilt window finds an empty address but opens no dialog by itself.
    h->window.reset();
    h->window = std::make_unique<Tfpelmmain>();
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Settings, TaskRefusedForAMissingAddressOffersToOpenTheDialog) {
    WindowHarness h;
    WriteSetting(setting::HostsMobile, "");
    h.Submit("缺设置");
    Tfmtask* card = h.Card(h.TaskIdByName("缺设置"));
    Click(Child<QLabel>(card, "lblname"));

    // Cancel declines the offer, so neither a dialog nor a worker may appear.
    SetNextMsgAnswer(kAnswerCancel);
    Click(h.Find<QPushButton>("btnstart"));
    const std::string asked = LastMsgText();
    EXPECT_NE(asked.find("任务无法开始"), std::string::npos) << asked;
    EXPECT_NE(asked.find("[hosts] mobile"), std::string::npos) << asked;
    EXPECT_NE(asked.find("是否现在打开“设置”填写？"), std::string::npos) << asked;
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Cancel opens nothing";
    EXPECT_FALSE(card->HasWorker());

    SetNextMsgAnswer(kAnswerOk);
    // The play icon runs the same check; OK this time opens the dialog with the empty field.
    Click(Child<ClickLabel>(card, "imgplay"));
    QPointer<SettingsDialog> dialog = OpenSettingsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(Child<QLabel>(dialog, "lblintro")->isVisible());
    EXPECT_TRUE(Field(dialog, setting::HostsMobile)->text().isEmpty());
    // Rejecting the dialog saves nothing and the task still does not start.
    dialog->reject();
    EXPECT_TRUE(PumpUntil([&] { return !dialog; }));
    EXPECT_FALSE(card->HasWorker());
}

} // namespace
} // namespace kavo::test
