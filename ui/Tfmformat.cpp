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
    Label3 = new ClickLabel(QStringLiteral("全选"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setStyleSheet(QStringLiteral("QLabel { color: #0000FF; }"));
    Label3->setProperty(kTagProperty, 0);
    head->addWidget(label1);
    head->addStretch();
    head->addWidget(Label3);
    layout->addLayout(head);

    // chk2..chk6 the first row, chk7..chk11 the second, chk12 starts a third; chk1 is never shown.
    auto* grid = new QGridLayout;
    for (int i = 1; i <= kBoxes; ++i) {
        chk[i] = new QCheckBox(this);
        chk[i]->setObjectName(QStringLiteral("chk%1").arg(i));
        chk[i]->setVisible(false);
        chk[i]->setProperty(kTagProperty, -1);
        if (i >= 2)
            grid->addWidget(chk[i], (i - 2) / 5, (i - 2) % 5);
    }
    for (const auto& field : kExportFields) {
        if (field.code <= kListFieldCount)
            continue;
        SetChkBox(field.code + 1, QString::fromUtf8(field.heading));
        chk[field.code + 1]->setChecked(false);
    }
    layout->addLayout(grid);

    auto* formatRow = new QHBoxLayout;
    auto* label2 = new QLabel(QStringLiteral("保存格式："), this);
    label2->setObjectName(QStringLiteral("Label2"));
    rbexcel = new QRadioButton(QStringLiteral("Excel格式"), this);
    rbexcel->setObjectName(QStringLiteral("rbexcel"));
    rbexcel->setChecked(true);
    auto* textFormat = new QRadioButton(QStringLiteral("文本格式"), this);
    textFormat->setObjectName(QStringLiteral("RadioButton2"));
    rbcsv = new QRadioButton(QStringLiteral("CSV (UTF-8)"), this);
    rbcsv->setObjectName(QStringLiteral("rbcsv"));
    formatRow->addWidget(label2);
    formatRow->addWidget(rbexcel);
    formatRow->addWidget(textFormat);
    formatRow->addWidget(rbcsv);
    formatRow->addStretch();
    layout->addLayout(formatRow);

    auto* group = new QGroupBox(QStringLiteral("导出方式"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* groupRow = new QHBoxLayout(group);
    rbnews = new QRadioButton(QStringLiteral("只导出新采集数据"), group);
    rbnews->setObjectName(QStringLiteral("rbnews"));
    rbnews->setChecked(true);
    auto* allRecords = new QRadioButton(QStringLiteral("全部导出"), group);
    allRecords->setObjectName(QStringLiteral("RadioButton3"));
    groupRow->addWidget(rbnews);
    groupRow->addWidget(allRecords);
    layout->addWidget(group);

    QDialogButtonBox* buttons =
        MakeDialogButtons(this, {{"保   存", "Button2", QDialogButtonBox::AcceptRole},
                                 {"取   消", "Button3", QDialogButtonBox::RejectRole}});
    layout->addWidget(buttons);

    connect(Label3, &ClickLabel::clicked, this, &Tfmformat::Label3Click);
    connect(buttons, &QDialogButtonBox::accepted, this, &Tfmformat::Button2Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &Tfmformat::Button3Click);
    CentreOver(this, owner);
}

void Tfmformat::SetChkBox(int iseq, const QString& chktext) {
    if (iseq < 1 || iseq > kBoxes)
        return;
    chk[iseq]->setVisible(true);
    chk[iseq]->setText(chktext);
    chk[iseq]->setChecked(true);
    chk[iseq]->setProperty(kTagProperty, iseq - 1);
}

void Tfmformat::Button2Click() {
    strWord.clear();
    for (int i = 1; i <= kBoxes; ++i)
        if (chk[i]->isChecked())
            AppendWithSep(strWord, std::to_string(chk[i]->property(kTagProperty).toInt()), ",");
    if (!strWord.empty())
        strWord = "," + strWord + ",";
    accept();
}

ExportChoice Tfmformat::Chosen() const {
    ExportChoice choice;
    choice.fields = strWord;
    if (rbexcel->isChecked())
        choice.format = ExportFormat::Xls;
    else
        choice.format = rbcsv->isChecked() ? ExportFormat::Csv : ExportFormat::Text;
    choice.mode = rbnews->isChecked() ? 0 : 1;
    return choice;
}

void Tfmformat::Button3Click() {
    reject();
}

void Tfmformat::Label3Click() {
    const bool check = Label3->property(kTagProperty).toInt() == 1;
    for (int i = 2; i <= kBoxes; ++i)
        if (!chk[i]->isHidden())
            chk[i]->setChecked(check);
    Label3->setProperty(kTagProperty, check ? 0 : 1);
}

} // namespace kavo
