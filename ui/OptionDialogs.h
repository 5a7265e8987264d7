#pragma once

#include "processing/Dedup.h"

#include <QDialog>

class QCheckBox;
class QComboBox;

namespace kavo {

// "名录去重": the key to de-duplicate by. "关  闭" is the default button, so Enter cancels.
class Tfmdiss : public QDialog {
    Q_OBJECT
public:
    explicit Tfmdiss(QWidget* owner = nullptr);
    // The entry chosen in the list: "电话" or "公司名称".
    DedupKey ChosenKey() const;

private:
    QComboBox* comboBox1_; // the key
};

// "名录格式化": whether to drop the mobile number's leading "0".
class Tfmfm : public QDialog {
    Q_OBJECT
public:
    explicit Tfmfm(QWidget* owner = nullptr);
    // The check box "去前置“0”，将[手机]前缀0去掉".
    bool StripZero() const;

private:
    QCheckBox* checkBox1_;
};

} // namespace kavo
