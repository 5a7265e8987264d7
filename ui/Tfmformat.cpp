/*
 * Lets the user pick export fields, a file format and whether to export only new records or all of
 * them. The pick is reported through Chosen after the dialog is accepted. Each check box carries a
 * tag property: a field number, or -1 while the box is unused. SetChkBox shows a box and gives it
 * the tag iseq − 1. The save button turns the tags of the checked boxes into strWord_, and Chosen
 * combines that string with the radio buttons.
 */
#include "ui/Tfmformat.h"

#include "common/Global.h"
#include "ui/ClickLabel.h"
#include "ui/DialogButtons.h"
#include "ui/ProgressWindows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kavo {
namespace {

// The dynamic property name shared by the check boxes, where it holds the field number, and by the
// 全选 label, where it holds which way the label's next click goes.
const char* kTagProperty = "kavoTag";

} // namespace

Tfmformat::Tfmformat(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName(QStringLiteral("fmformat"));
    setWindowTitle(QStringLiteral("导出格式选择"));
    resize(404, 259);
    auto* layout = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* label1 = new QLabel(QStringLiteral("选择字段："), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label3_ = new ClickLabel(QStringLiteral("全选"), this);
    label3_->setObjectName(QStringLiteral("Label3"));
    label3_->setStyleSheet(QStringLiteral("QLabel { color: #0000FF; }"));
    label3_->setProperty(kTagProperty, 0);
    head->addWidget(label1);
    head->addStretch();
    head->addWidget(label3_);
    layout->addLayout(head);

    // chk2..chk6 the first row, chk7..chk11 the second, chk12 starts a third; chk1 is never shown.
    auto* grid = new QGridLayout;
    // Box i goes to row (i − 2) / 5, column (i − 2) % 5. E.g. chk2 is at (0, 0), chk6 at (0, 4)
    // and chk7 at (1, 0).
    for (int i = 1; i <= kBoxes; ++i) {
        chk_[i] = new QCheckBox(this);
        chk_[i]->setObjectName(QStringLiteral("chk%1").arg(i));
        chk_[i]->setVisible(false);
        chk_[i]->setProperty(kTagProperty, -1);
        if (i >= 2)
            grid->addWidget(chk_[i], (i - 2) / 5, (i - 2) % 5);
    }
    // Only fields whose code is above kListFieldCount get a box here, at index code + 1, so each
    // box's tag equals its field's code. These extra fields start unchecked.
    for (const auto& field : kExportFields) {
        if (field.code <= kListFieldCount)
            continue;
        SetChkBox(field.code + 1, QString::fromUtf8(field.heading));
        chk_[field.code + 1]->setChecked(false);
    }
    layout->addLayout(grid);

    auto* formatRow = new QHBoxLayout;
    auto* label2 = new QLabel(QStringLiteral("保存格式："), this);
    label2->setObjectName(QStringLiteral("Label2"));
    rbexcel_ = new QRadioButton(QStringLiteral("Excel格式"), this);
    rbexcel_->setObjectName(QStringLiteral("rbexcel"));
    rbexcel_->setChecked(true);
    auto* textFormat = new QRadioButton(QStringLiteral("文本格式"), this);
    textFormat->setObjectName(QStringLiteral("RadioButton2"));
    rbcsv_ = new QRadioButton(QStringLiteral("CSV (UTF-8)"), this);
    rbcsv_->setObjectName(QStringLiteral("rbcsv"));
    formatRow->addWidget(label2);
    formatRow->addWidget(rbexcel_);
    formatRow->addWidget(textFormat);
    formatRow->addWidget(rbcsv_);
    formatRow->addStretch();
    layout->addLayout(formatRow);

    auto* group = new QGroupBox(QStringLiteral("导出方式"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* groupRow = new QHBoxLayout(group);
    rbnews_ = new QRadioButton(QStringLiteral("只导出新采集数据"), group);
    rbnews_->setObjectName(QStringLiteral("rbnews"));
    rbnews_->setChecked(true);
    auto* allRecords = new QRadioButton(QStringLiteral("全部导出"), group);
    allRecords->setObjectName(QStringLiteral("RadioButton3"));
    groupRow->addWidget(rbnews_);
    groupRow->addWidget(allRecords);
    layout->addWidget(group);

    QDialogButtonBox* buttons =
        MakeDialogButtons(this, {{"保   存", "Button2", QDialogButtonBox::AcceptRole},
                                 {"取   消", "Button3", QDialogButtonBox::RejectRole}});
    layout->addWidget(buttons);

    connect(label3_, &ClickLabel::clicked, this, &Tfmformat::Label3Click);
    connect(buttons, &QDialogButtonBox::accepted, this, &Tfmformat::Button2Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &Tfmformat::Button3Click);
    CentreOver(this, owner);
}

void Tfmformat::SetChkBox(int iseq, const QString& chktext) {
    // Indexes outside 1 .. kBoxes are ignored.
    if (iseq < 1 || iseq > kBoxes)
        return;
    chk_[iseq]->setVisible(true);
    chk_[iseq]->setText(chktext);
    chk_[iseq]->setChecked(true);
    chk_[iseq]->setProperty(kTagProperty, iseq - 1);
}

void Tfmformat::Button2Click() {
    // Checked boxes tagged 1 and 4 give ",1,4,", and nothing checked gives an empty string. The
    // added commas put every tag, the first and the last included, between two commas.
    strWord_.clear();
    for (int i = 1; i <= kBoxes; ++i)
        if (chk_[i]->isChecked())
            AppendWithSep(strWord_, std::to_string(chk_[i]->property(kTagProperty).toInt()), ",");
    if (!strWord_.empty())
        strWord_ = "," + strWord_ + ",";
    accept();
}

ExportChoice Tfmformat::Chosen() const {
    ExportChoice choice;
    choice.fields = strWord_;
    // Excel is tested first. When neither Excel nor CSV is checked, the text format is the
    // selected one.
    if (rbexcel_->isChecked())
        choice.format = ExportFormat::Xls;
    else
        choice.format = rbcsv_->isChecked() ? ExportFormat::Csv : ExportFormat::Text;
    // 0 exports only newly collected records, 1 exports all of them.
    choice.mode = rbnews_->isChecked() ? 0 : 1;
    return choice;
}

void Tfmformat::Button3Click() {
    reject();
}

void Tfmformat::Label3Click() {
    // The tag starts at 0, so the first click clears every shown box from chk2 on and sets the tag
    // to 1. The next click checks them all and sets the tag back to 0.
    const bool check = label3_->property(kTagProperty).toInt() == 1;
    for (int i = 2; i <= kBoxes; ++i)
        if (!chk_[i]->isHidden())
            chk_[i]->setChecked(check);
    label3_->setProperty(kTagProperty, check ? 0 : 1);
}

} // namespace kavo
