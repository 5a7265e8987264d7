/*
 * Builds the keyword field, the search button and five drop-down filter lists, and hands their
 * current values to the caller through Keyword and Choice. Both the button and Enter in the
 * keyword field emit submitRequested. The lists stay empty until LoadReferenceLists fills them
 * from a tParam. The tParam is remembered so that changing the first list can refill the second
 * through cbopyChange.
 */
#include "ui/SearchPanel.h"

#include "store/paramset.h"
#include "ui/QtText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {
namespace {

QComboBox* makeList(QWidget* parent, const char* name) {
    auto* list = new QComboBox(parent);
    list->setObjectName(Q(name));
    // Not editable, so only listed entries can be chosen.
    list->setEditable(false);
    list->setMinimumWidth(160);
    return list;
}

void fill(QComboBox* list, const std::vector<std::string>& entries) {
    // Clearing and refilling change the current index. For cbopy_ that fires currentIndexChanged
    // and so runs cbopyChange. The last step puts the list at its first entry, or leaves it at -1
    // when entries is empty.
    list->clear();
    for (const auto& entry : entries)
        list->addItem(Q(entry));
    list->setCurrentIndex(0);
}

} // namespace

SearchPanel::SearchPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabsearch"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(14);

    edtkey_ = new QLineEdit(this);
    edtkey_->setObjectName(QStringLiteral("edtkey"));
    edtkey_->setPlaceholderText(QStringLiteral("请输入要搜索的关键词，多个关键词可用逗号隔开"));
    button1_ = new QPushButton(QStringLiteral("开始搜索"), this);
    button1_->setObjectName(QStringLiteral("Button1"));
    grid->addWidget(new QLabel(QStringLiteral("关键词："), this), 0, 0);
    grid->addWidget(edtkey_, 0, 1, 1, 3);
    grid->addWidget(button1_, 0, 4);

    cbopy_ = makeList(this, "cbopy");
    cboCity_ = makeList(this, "CboCity");
    grid->addWidget(new QLabel(QStringLiteral("选择省份："), this), 1, 0);
    grid->addWidget(cbopy_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("选择城市："), this), 1, 2);
    grid->addWidget(cboCity_, 1, 3);

    cboJy_ = makeList(this, "CboJy");
    cboYg_ = makeList(this, "CboYg");
    cboYear_ = makeList(this, "CboYear");
    auto* third = new QHBoxLayout;
    third->addWidget(new QLabel(QStringLiteral("经营模式："), this));
    third->addWidget(cboJy_);
    third->addSpacing(12);
    third->addWidget(new QLabel(QStringLiteral("员工人数："), this));
    third->addWidget(cboYg_);
    third->addSpacing(12);
    third->addWidget(new QLabel(QStringLiteral("年营业额："), this));
    third->addWidget(cboYear_);
    third->addStretch();
    grid->addLayout(third, 2, 0, 1, 5);
    // Columns 1 and 3 hold the two upper lists and share any spare width; the keyword field spans
    // both.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    layout->addLayout(grid);
    auto* filler = new QWidget(this);
    filler->setObjectName(QStringLiteral("pnlsearchfill"));
    layout->addWidget(filler, 1);

    connect(button1_, &QPushButton::clicked, this, &SearchPanel::submitRequested);
    connect(edtkey_, &QLineEdit::returnPressed, this, &SearchPanel::submitRequested);
    connect(cbopy_, &QComboBox::currentIndexChanged, this, &SearchPanel::cbopyChange);
}

void SearchPanel::LoadReferenceLists(tParam& param) {
    // param_ is set first, so the signals fired while cbopy_ fills already refill cboCity_. The
    // explicit fill that follows runs last and decides the city list.
    param_ = &param;
    fill(cbopy_, param.GetData(1));
    fill(cboCity_, param.GetData(2, std::string()));
    fill(cboJy_, param.GetData(3));
    fill(cboYg_, param.GetData(4));
    fill(cboYear_, param.GetData(5));
}

void SearchPanel::cbopyChange() {
    // Before LoadReferenceLists there is no tParam to read, so a change at that point leaves the
    // city list alone.
    if (param_)
        fill(cboCity_, param_->GetData(2, S(cbopy_->currentText())));
}

std::string SearchPanel::Keyword() const {
    return S(edtkey_->text());
}

// Both text and index are taken for the first two lists, and only the index for the other three.
FilterChoice SearchPanel::Choice() const {
    FilterChoice choice;
    choice.province = S(cbopy_->currentText());
    choice.city = S(cboCity_->currentText());
    choice.provinceIndex = cbopy_->currentIndex();
    choice.cityIndex = cboCity_->currentIndex();
    choice.modeIndex = cboJy_->currentIndex();
    choice.staffIndex = cboYg_->currentIndex();
    choice.turnoverIndex = cboYear_->currentIndex();
    return choice;
}

} // namespace kavo
