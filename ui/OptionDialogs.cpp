/*
 * Builds the two modal option dialogs for the processing buttons: one picks the de-duplication key
 * and one sets the mobile-zero flag for number formatting. Each puts a framed panel above a button
 * box from MakeClosingButtons and centres itself over its owner, or over the active window when
 * there is none. Callers read the choice through ChosenKey or StripZero once exec has accepted.
 */
#include "ui/OptionDialogs.h"

#include "ui/DialogButtons.h"
#include "ui/ProgressWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {
namespace {

// With no owner the active window is used; that may be null too, and CentreOver then centres on
// the primary screen.
QWidget* ownerOrMainWindow(QWidget* owner) {
    return owner ? owner : QApplication::activeWindow();
}

} // namespace

Tfmdiss::Tfmdiss(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmdiss"));
    setWindowTitle(QStringLiteral("名录去重"));
    setFixedSize(341, 146);
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(panel);
    auto* label = new QLabel(QStringLiteral("请选择去重的字段："), panel);
    label->setObjectName(QStringLiteral("Label1"));
    comboBox1_ = new QComboBox(panel);
    comboBox1_->setObjectName(QStringLiteral("ComboBox1"));
    // The order matters: ChosenKey maps index 1 to Comname and every other index to Tel.
    comboBox1_->addItems({QStringLiteral("电话"), QStringLiteral("公司名称")});
    comboBox1_->setCurrentIndex(0);
    row->addWidget(label);
    row->addWidget(comboBox1_, 1);
    layout->addWidget(panel);
    QDialogButtonBox* buttons =
        MakeClosingButtons(this, {{"确  定", "Button2", QDialogButtonBox::AcceptRole},
                                  {"关  闭", "Button1", QDialogButtonBox::RejectRole}});
    // These lookups rely on MakeClosingButtons giving the buttons the object names passed to it.
    // Taking autoDefault off "确  定" and making "关  闭" the default means Enter rejects the dialog.
    buttons->findChild<QPushButton*>(QStringLiteral("Button2"))->setAutoDefault(false);
    buttons->findChild<QPushButton*>(QStringLiteral("Button1"))->setDefault(true);
    layout->addWidget(buttons);
    comboBox1_->setFocus();
    CentreOver(this, ownerOrMainWindow(owner));
}

DedupKey Tfmdiss::ChosenKey() const {
    // For example, index 1 ("公司名称") gives Comname; index 0, or -1 for an empty list, gives Tel.
    return comboBox1_->currentIndex() == 1 ? DedupKey::Comname : DedupKey::Tel;
}

Tfmfm::Tfmfm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmfm"));
    setWindowTitle(QStringLiteral("名录格式化"));
    setFixedSize(508, 229);
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(panel);
    auto* label1 = new QLabel(
        QStringLiteral("名录格式化针对选定的名录的[手机][电话][传真]三个字段进行格式整理。完成后"), panel);
    label1->setObjectName(QStringLiteral("Label1"));
    auto* label2 = new QLabel(QStringLiteral("每个字段格式统一。"), panel);
    label2->setObjectName(QStringLiteral("Label2"));
    // The box starts unchecked, so StripZero is false unless the user ticks it.
    checkBox1_ = new QCheckBox(QStringLiteral("去前置“0”，将[手机]前缀0去掉"), panel);
    checkBox1_->setObjectName(QStringLiteral("CheckBox1"));
    inner->addWidget(label1);
    inner->addWidget(label2);
    inner->addSpacing(12);
    inner->addWidget(checkBox1_);
    inner->addStretch();
    layout->addWidget(panel);
    QDialogButtonBox* buttons =
        MakeClosingButtons(this, {{"确  定", "Button2", QDialogButtonBox::AcceptRole},
                                  {"取  消", "Button1", QDialogButtonBox::RejectRole}});
    layout->addWidget(buttons);
    CentreOver(this, ownerOrMainWindow(owner));
}

bool Tfmfm::StripZero() const {
    return checkBox1_->isChecked();
}

} // namespace kavo
