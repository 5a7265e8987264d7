/*
 * Edits the eight settings listed in kEditable, one line edit per setting, each prefilled from
 * ReadSetting. On 确定, Save checks every row through problemOf, marks the wrong ones and lists the
 * problems under the form, keeping the dialog open. Only when every row passes does it write the
 * changed values and accept. Typing in a field clears that field's mark, while the error text
 * stays until the next Save.
 */
#include "ui/SettingsDialog.h"

#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>

namespace kavo {
namespace {

struct Editable {
    SettingKey key;
    const char* caption;
    const char* hint;
};

// This order sets the order of the form, of rows_ and of the error lines, and decides which wrong
// field gets the focus first.
const Editable kEditable[] = {
    {setting::HostsDesktop, "电脑版网址", "http://www.example.com"},
    {setting::HostsMobile, "手机版网址", "http://m.example.com"},
    {setting::HostsLayout, "联系页标记", "www.example，留空则由电脑版网址推出"},
    {setting::NetworkProxy, "代理服务器", "http://127.0.0.1:8080，留空为不用代理"},
    {setting::NetworkConnectTimeout, "连接超时(秒)", "15"},
    {setting::NetworkTimeout, "请求超时(秒)", "60"},
    {setting::NetworkDelay, "请求间隔(毫秒)", "0"},
    {setting::NetworkConcurrency, "同时采集(家)", "1 到 16，默认 4"},
};

bool same(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

bool sameKey(const SettingKey& a, const SettingKey& b) {
    return same(a.section, b.section) && same(a.key, b.key);
}

bool isHostKey(const SettingKey& key) {
    return sameKey(key, setting::HostsDesktop) || sameKey(key, setting::HostsMobile);
}

// Every key in the "network" section except the proxy is read as a whole number.
bool isNumberKey(const SettingKey& key) {
    return same(key.section, "network") && !sameKey(key, setting::NetworkProxy);
}

bool isWebAddress(const QString& text, bool allowSocks) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool known = scheme == QStringLiteral("http") || scheme == QStringLiteral("https") ||
                       (allowSocks && scheme.startsWith(QStringLiteral("socks")));
    return url.isValid() && known && !url.host().isEmpty();
}

// The beginning of a host name: dot-separated labels of letters, digits and inner hyphens.
bool isHostPrefix(const QString& text) {
    static const QRegularExpression shape(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return shape.match(text).hasMatch();
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmsettings"));
    setWindowTitle(QStringLiteral("设置"));
    auto* layout = new QVBoxLayout(this);
    lblintro_ = new QLabel(this);
    lblintro_->setObjectName(QStringLiteral("lblintro"));
    lblintro_->setWordWrap(true);
    lblintro_->hide();
    layout->addWidget(lblintro_);
    auto* form = new QFormLayout;
    for (const Editable& item : kEditable) {
        auto* edit = new QLineEdit(Q(ReadSetting(item.key)), this);
        // Named edt_<section>_<key>, so each field can be found by its setting.
        edit->setObjectName(Q(std::string("edt_") + item.key.section + "_" + item.key.key));
        edit->setPlaceholderText(Q(item.hint));
        edit->setMinimumWidth(300);
        form->addRow(Q(item.caption) + QStringLiteral("："), edit);
        rows_.push_back({item.key, Q(item.caption), edit});
        // textEdited fires only when the user types, so text set by code does not clear the mark.
        connect(edit, &QLineEdit::textEdited, this, [edit] { mark(edit, false); });
    }
    layout->addLayout(form);
    lblerror_ = new QLabel(this);
    lblerror_->setObjectName(QStringLiteral("lblerror"));
    lblerror_->setStyleSheet(QStringLiteral("QLabel { color: #C00000; }"));
    lblerror_->setWordWrap(true);
    layout->addWidget(lblerror_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确  定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取  消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btncancel"));
    layout->addWidget(buttons);
    // The dialog closes only when Save succeeds; otherwise it stays open and shows the problems.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SettingsDialog::SetIntro(const QString& text) {
    lblintro_->setText(text);
    lblintro_->setVisible(!text.isEmpty());
}

QString SettingsDialog::problemOf(const Row& row) const {
    const QString value = row.edit->text().trimmed();
    const QString name = row.caption + QStringLiteral("（") + Q(SettingName(row.key)) + QStringLiteral("）");
    // An emptied number would read back as 0; hosts, the marker and the proxy may be left empty.
    if (value.isEmpty() && !isNumberKey(row.key))
        return {};
    if (isHostKey(row.key) && !isWebAddress(value, false))
        return name + QStringLiteral("须是以 http:// 或 https:// 开头、带主机名的网址，例如 ") +
               row.edit->placeholderText();
    if (sameKey(row.key, setting::HostsLayout) && !isHostPrefix(value))
        return name + QStringLiteral("须是主机名的开头部分，例如 www.example（不带 http:// 和 /）");
    if (sameKey(row.key, setting::NetworkProxy) && !isWebAddress(value, true))
        return name + QStringLiteral("须是代理地址，例如 http://127.0.0.1:8080");
    // Delay takes 0 to 600000 and every other number 1 to 3600; concurrency is then limited
    // further to 16. E.g. a timeout of "0" fails the first check, and concurrency "20" passes it
    // but fails the second. An empty or non-numeric value fails because toInt reports not ok.
    if (isNumberKey(row.key)) {
        bool ok = false;
        const int number = value.toInt(&ok);
        const bool isDelay = sameKey(row.key, setting::NetworkDelay);
        if (!ok || number < (isDelay ? 0 : 1) || number > (isDelay ? 600000 : 3600))
            return name + (isDelay ? QStringLiteral("须是 0 到 600000 之间的整数")
                                   : QStringLiteral("须是 1 到 3600 之间的整数"));
        if (sameKey(row.key, setting::NetworkConcurrency) && number > 16)
            return name + QStringLiteral("须是 1 到 16 之间的整数");
    }
    return {};
}

QString SettingsDialog::Validate() const {
    QStringList problems;
    for (const Row& row : rows_)
        if (QString problem = problemOf(row); !problem.isEmpty())
            problems << problem;
    return problems.join(QLatin1Char('\n'));
}

void SettingsDialog::mark(QLineEdit* edit, bool invalid) {
    // The property is compared first, so an unchanged state leaves the style sheet alone.
    if (edit->property("invalid").toBool() == invalid)
        return;
    edit->setProperty("invalid", invalid);
    edit->setStyleSheet(invalid
                            ? QStringLiteral("QLineEdit { border: 1px solid #C00000; background: #FFF0F0; }")
                            : QString());
}

bool SettingsDialog::Save() {
    QLineEdit* first = nullptr;
    for (const Row& row : rows_) {
        // Every row is marked, not just the rows up to the first wrong one, and the first wrong
        // row is kept for the focus.
        const bool invalid = !problemOf(row).isEmpty();
        mark(row.edit, invalid);
        if (invalid && !first)
            first = row.edit;
    }
    // This is set on success too, where Validate returns "" and so clears an earlier message.
    lblerror_->setText(Validate());
    if (first) {
        first->setFocus();
        return false;
    }
    // Values are trimmed before saving, and only those that differ from what ReadSetting returns
    // are written.
    for (const Row& row : rows_) {
        const std::string value = S(row.edit->text().trimmed());
        if (value != ReadSetting(row.key))
            WriteSetting(row.key, value);
    }
    return true;
}

} // namespace kavo
