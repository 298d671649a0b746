// Link label: opening goes through the desktop's own opener for the URL's scheme.
// SPDX-License-Identifier: MIT
#include "LinkLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace quorrel {

namespace {
// What assistive tools see: a link named by its text, with a press action that follows it,
// as a click does, and the focus action every focusable widget has.
class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        auto* link = static_cast<LinkLabel*>(widget());
        if (t == QAccessible::Name) return link->text();
        if (t == QAccessible::Value) return link->Target.toString();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<LinkLabel*>(widget())->Follow();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* MakeLinkAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(LinkLabel::staticMetaObject.className()))
        return new LinkAccessible(static_cast<LinkLabel*>(object));
    return nullptr;
}

// Installed before the first link is made.
[[maybe_unused]] const bool FactoryInstalled = [] {
    QAccessible::installFactory(MakeLinkAccessible);
    return true;
}();
}  // namespace

LinkLabel::LinkLabel(const QString& text, const QUrl& target, QWidget* parent)
    : QLabel(text, parent), Target(target) {
    QFont f(QStringLiteral("Verdana"));  // fontconfig supplies a near face where it is missing
    f.setPixelSize(11);
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setTextFormat(Qt::PlainText);
    // Tab reaches it between the other controls; a click gives it the focus too.
    setFocusPolicy(Qt::StrongFocus);
    Recolour();
    adjustSize();
}

void LinkLabel::Recolour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor::fromRgb(IsFollowed ? FollowedColour : NormalColour));
    setPalette(p);
}

void LinkLabel::Follow() {
    // The opener may stay until the browser it started exits, so it is not tied to the label:
    // closing the About box must not kill it. It frees itself when it ends.
    auto* opener = new QProcess;
    opener->setProgram(Opener);
    opener->setArguments({Target.toString(QUrl::FullyEncoded)});
    // Its chatter (no browser found, and so on) is not ours to print.
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->setStandardInputFile(QProcess::nullDevice());
    QPointer<LinkLabel> label(this);
    auto answer = [opener, label](bool opened) {
        opener->deleteLater();
        if (!label) return;
        if (opened && !label->IsFollowed) {
            label->IsFollowed = true;
            label->Recolour();
        }
        emit label->OpenerDone(opened);
    };
    connect(opener, &QProcess::finished, opener,
            [opener, answer](int code, QProcess::ExitStatus how) {
                answer(how == QProcess::NormalExit && code == 0);
            });
    connect(opener, &QProcess::errorOccurred, opener, [answer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) answer(false);
    });
    opener->start();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Follow();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    // As a push button takes them; taken here, Enter does not reach the box's default button.
    // A held key opens the target once.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        if (!event->isAutoRepeat()) Follow();
        event->accept();
        return;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // The style's own focus frame, round the whole label.
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.backgroundColor = palette().color(backgroundRole());
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

}  // namespace quorrel
