/*
 * Shows the maker's contact window and opens two related pages. ShowContactPage reuses a single
 * dialog held by a guarded pointer, which clears when the dialog deletes itself on close. Each
 * call starts a new fetch of the contact page, and the body comes back through ApplyReply, which
 * fills and reveals the labels. The QQ label keeps its number in its tooltip so a click can build
 * the chat address. ShowPopupPage shows the popup page through the plugin at most once per run.
 */
#include "extras/frmabout.h"

#include "common/UserInterface.h"
#include "extras/TPlugin.h"
#include "service/InfoPages.h"
#include "service/ServiceHttp.h"
#include "service/ServiceServers.h"
#include "ui/ClickLabel.h"
#include "ui/QtText.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {
namespace {

QPointer<Tfmabout>& instance() {
    static QPointer<Tfmabout> window;
    return window;
}

// True for empty text and for text made only of spaces, tabs, CR or LF; for example, two spaces
// and a newline count as blank.
bool blankText(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

Tfmabout::Tfmabout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmabout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("联系我们"));
    auto* layout = new QVBoxLayout(this);
    lblcom_ = new QLabel(this);
    lblcom_->setObjectName(QStringLiteral("lblcom"));
    lblname_ = new QLabel(QStringLiteral("正在加载信息，请稍后..."), this);
    lblname_->setObjectName(QStringLiteral("lblname"));
    lblmob_ = new QLabel(this);
    lblmob_->setObjectName(QStringLiteral("lblmob"));
    lblqq_ = new ClickLabel(QString(), this);
    lblqq_->setObjectName(QStringLiteral("lblqq"));
    for (auto* label : {lblcom_, lblname_, lblmob_, static_cast<QLabel*>(lblqq_)})
        layout->addWidget(label);
    // At first only the name label shows, carrying the loading text; the others appear once a
    // reply fills them.
    lblcom_->hide();
    lblmob_->hide();
    lblqq_->hide();
    auto* btnclose = new QPushButton(QStringLiteral("关  闭"), this);
    btnclose->setObjectName(QStringLiteral("btnclose"));
    layout->addWidget(btnclose, 0, Qt::AlignRight);
    connect(btnclose, &QPushButton::clicked, this, &QDialog::close);
    connect(lblqq_, &ClickLabel::clicked, this, &Tfmabout::lblqqClick);
}

Tfmabout::~Tfmabout() = default;

void Tfmabout::ShowInfo(const std::string& struser) {
    const std::string url = ContactPageUrl(struser);
    if (url.empty()) {
        lblname_->setText(Q(kServiceNotConfigured));
        return;
    }
    // Assigning fetch_ destroys the WorkerThread of any earlier fetch, so the dialog owns only the
    // current one.
    fetch_ = FetchInfoPage(this, url, [this](const std::string& body) { ApplyReply(body); });
}

void Tfmabout::ApplyReply(const std::string& reply) {
    ContactInfo info;
    // A reply that ReadContactReply rejects leaves every label as it was.
    if (!ReadContactReply(reply, info))
        return;
    // Company and QQ appear only when not blank, while contact person and telephone are always
    // shown, even when empty.
    if (!blankText(info.company)) {
        lblcom_->setText(QStringLiteral("公司名：%1").arg(Q(info.company)));
        lblcom_->show();
    }
    lblname_->setText(QStringLiteral("联系人：%1").arg(Q(info.person)));
    lblmob_->setText(QStringLiteral("联系电话：%1").arg(Q(info.tel)));
    lblname_->show();
    lblmob_->show();
    if (!blankText(info.qq)) {
        lblqq_->setText(QStringLiteral("QQ：%1 (点击交谈)").arg(Q(info.qq)));
        // The tooltip holds the bare number, which lblqqClick reads back to build the chat
        // address.
        lblqq_->setToolTip(Q(info.qq));
        lblqq_->show();
    }
}

void Tfmabout::lblqqClick() {
    OpenUrlInBrowser(QqChatUrl(S(lblqq_->toolTip())));
}

Tfmabout* ShowContactPage(QWidget* owner, const std::string& agentCode) {
    if (!instance())
        instance() = new Tfmabout(owner);
    instance()->ShowInfo(agentCode);
    instance()->show();
    instance()->raise();
    instance()->activateWindow();
    return instance();
}

void OpenSuggestionsPage(const std::string& agentCode) {
    const std::string url = SuggestionsPageUrl(agentCode);
    // Without a configured service, the user gets an information box instead of a browser.
    if (url.empty()) {
        ShowMsg(kServiceNotConfigured, "提示", kMsgInfo);
        return;
    }
    OpenUrlInBrowser(url);
}

void ShowPopupPage(TPlugin& plugin) {
    // The flag is set before the call, so a plugin without ShowWebPop still uses up the one
    // showing; an empty URL leaves it unset, so a later call may still show.
    static bool shown = false;
    const std::string url = PopupPageUrl();
    if (shown || url.empty())
        return;
    shown = true;
    plugin.FShowWebPop(url);
}

} // namespace kavo
