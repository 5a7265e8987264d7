#pragma once

#include "common/Settings.h"

#include <QDialog>

#include <vector>

class QLineEdit;
class QLabel;

namespace kavo {

// "设置": the marketplace hosts and the network keys of kavo.cfg, checked before they are written.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* owner = nullptr);

    // One sentence above the fields, e.g. what to fill in on the first start; empty hides it.
    void SetIntro(const QString& text);

    // What is wrong with the entered values, one line per wrong field, or "" when they may be saved.
    QString Validate() const;
    // Validates and writes; false when a value is wrong: every wrong field is then marked (property
    // "invalid"), the first one has the focus and the problems are shown in the dialog.
    bool Save();

private:
    struct Row {
        SettingKey key;
        QString caption;
        QLineEdit* edit;
    };
    // The problem with one row's value, or "".
    QString problemOf(const Row& row) const;
    static void mark(QLineEdit* edit, bool invalid);

    std::vector<Row> rows_;
    QLabel* lblintro_;
    QLabel* lblerror_;
};

// The sentence of the first start, when the marketplace addresses are still missing.
inline constexpr const char* kSettingsFirstStartText =
    "请先填写市场网站的电脑版网址和手机版网址（以 http:// 或 https:// 开头），填好后即可开始采集任务。";

} // namespace kavo
