/*
 * Shows the program's description, fetched from the service server, in a read-only text box sized
 * for fifteen lines. ShowDescriptionPage keeps one dialog through a guarded pointer that clears
 * when the dialog deletes itself on close. Each call starts a new fetch, and its body comes back
 * through ApplyReply. ApplyReply turns every kind of line break into a newline and keeps a scroll
 * bar on for text of more than fifteen lines.
 */
#include "extras/frmdes.h"

#include "service/InfoPages.h"
#include "service/ServiceHttp.h"
#include "service/ServiceServers.h"
#include "ui/QtText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace kavo {
namespace {

constexpr int kShownLines = 15;

QPointer<Tfmdes>& instance() {
    static QPointer<Tfmdes> window;
    return window;
}

} // namespace

Tfmdes::Tfmdes(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmdes"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("软件介绍"));
    auto* layout = new QVBoxLayout(this);
    memo1_ = new QPlainTextEdit(QStringLiteral("正在加载数据，请稍后..."), this);
    memo1_->setObjectName(QStringLiteral("Memo1"));
    memo1_->setReadOnly(true);
    memo1_->setFrameShape(QFrame::NoFrame);
    memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Room for fifteen lines of the loading text's height (its glyphs may come from a taller fallback
    // font than the widget's own).
    QTextDocument* text = memo1_->document();
    // Takes the taller of the laid-out first block and the font's line spacing; for example, a 20
    // px block over 17 px spacing uses 20.
    const qreal line = std::max(text->documentLayout()->blockBoundingRect(text->firstBlock()).height(),
                                QFontMetricsF(memo1_->font()).lineSpacing());
    // Fifteen lines plus the document margin above and below, rounded up, plus two pixels: with 20
    // px lines and a 4 px margin, ceil(300 + 8) + 2 = 310.
    memo1_->setMinimumHeight(qCeil(kShownLines * line + 2 * text->documentMargin()) + 2);
    layout->addWidget(memo1_);
    btnclose_ = new QPushButton(QStringLiteral("关  闭"), this);
    btnclose_->setObjectName(QStringLiteral("btnclose"));
    btnclose_->setDefault(true);
    layout->addWidget(btnclose_, 0, Qt::AlignRight);
    connect(btnclose_, &QPushButton::clicked, this, &QDialog::close);
    // The width is fixed at 520, while the height follows the layout, which already carries the
    // text box's minimum height.
    resize(520, sizeHint().height());
}

Tfmdes::~Tfmdes() = default;

void Tfmdes::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus lands on the close button, not in the read-only text, each time the window shows.
    btnclose_->setFocus();
}

void Tfmdes::ShowInfo() {
    const std::string url = DescriptionPageUrl();
    if (url.empty()) {
        memo1_->setPlainText(Q(kServiceNotConfigured));
        return;
    }
    // Assigning fetch_ destroys the WorkerThread of any earlier fetch, so a repeated ShowInfo
    // leaves the dialog owning only the latest one.
    fetch_ = FetchInfoPage(this, url, [this](const std::string& body) { ApplyReply(body); });
}

void Tfmdes::ApplyReply(const std::string& reply) {
    // CRLF, CR and LF each count as one break; for example, "a\r\nb\n" splits into a, b and an
    // empty last entry, which the next step drops.
    QStringList lines = Q(reply).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A final line break ends the last line; it does not start another.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast();
    memo1_->setPlainText(lines.join(QLatin1Char('\n')));
    // More than fifteen lines always scroll; fewer scroll only when wrapping makes them overflow.
    memo1_->setVerticalScrollBarPolicy(lines.size() > kShownLines ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAsNeeded);
    // Focus returns to the close button after each reply, as it does on show.
    btnclose_->setFocus();
}

Tfmdes* ShowDescriptionPage(QWidget* owner) {
    if (!instance())
        instance() = new Tfmdes(owner);
    instance()->ShowInfo();
    instance()->show();
    instance()->raise();
    instance()->activateWindow();
    return instance();
}

} // namespace kavo
