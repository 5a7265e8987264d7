#pragma once

#include "processing/Export.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QRadioButton;
class QPushButton;

namespace kavo {

class ClickLabel;

// The export dialog: which fields, which file format, all records or only the new ones.
class Tfmformat : public QDialog {
    Q_OBJECT
public:
    explicit Tfmformat(QWidget* owner = nullptr);

    // Shows box "chk<iseq>" with the caption, checked, carrying the field code iseq - 1.
    void SetChkBox(int iseq, const QString& chktext);
    // The format of the chosen radio button.
    ExportFormat ChosenFormat() const;
    void Button2Click();
    void Button3Click();
    void Label3Click();

    // ",1,2,4," after "保   存"; empty until then or when nothing is chosen.
    std::string strWord;

    ClickLabel* Label3;
    // chk[2] .. chk[12] the record list's fields, filled by SetChkBox; chk[13] .. chk[18] the other
    // harvested fields (codes 12 to 17), shown unchecked from the start.
    static constexpr int kBoxes = kExportFieldCount + 1;
    QCheckBox* chk[kBoxes + 1] = {};
    QRadioButton* rbexcel;
    QRadioButton* RadioButton2;
    QRadioButton* rbcsv;
    QRadioButton* rbnews;
    QRadioButton* RadioButton3;
    QPushButton* Button2;
    QPushButton* Button3;
};

} // namespace kavo
