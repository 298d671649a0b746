// Link label: opening goes through the desktop's own opener for the URL's scheme.
#include "LinkLabel.h"

#include <QMouseEvent>
#include <QPointer>
#include <QProcess>

namespace quorrel {

LinkLabel::LinkLabel(const QString& text, const QUrl& target, QWidget* parent)
    : QLabel(text, parent), Target(target) {
    QFont f(QStringLiteral("Verdana"));  // fontconfig supplies a near face where it is missing
    f.setPixelSize(11);
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setTextFormat(Qt::PlainText);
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

}  // namespace quorrel
