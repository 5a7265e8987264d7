#pragma once

#include "processing/Export.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QRadioButton;

namespace kavo {

class ClickLabel;

// What the export dialog was left with.
struct ExportChoice {
    std::string fields; // the field selection text, ",1,2,4,"; empty until "保   存" or when none is ticked
    ExportFormat format = ExportFormat::Xls;
    std::uint8_t mode = 0; // 0 only the records since the last export, 1 all of them
};

// The export dialog: which fields, which file format, all records or only the new ones.
class Tfmformat : public QDialog {
    Q_OBJECT
public:
    explicit Tfmformat(QWidget* owner = nullptr);

    // Shows box "chk<iseq>" with the caption, checked, carrying the field code iseq - 1.
    void SetChkBox(int iseq, const QString& chktext);
    ExportChoice Chosen() const;
    void Button2Click(); // "保   存": takes the ticked fields and accepts
    void Button3Click(); // "取   消"
    void Label3Click();  // "全选": ticks every shown box, or clears them on the next click

    // chk2 .. chk12 the record list's fields, filled by SetChkBox; chk13 .. chk18 the other harvested
    // fields (codes 12 to 17), shown unchecked from the start.
    static constexpr int kBoxes = kExportFieldCount + 1;

private:
    // ",1,2,4," after "保   存".
    std::string strWord_;

    ClickLabel* label3_; // "全选"
    QCheckBox* chk_[kBoxes + 1] = {};
    QRadioButton* rbexcel_;
    QRadioButton* rbcsv_;
    QRadioButton* rbnews_;
};

} // namespace kavo
