// Link label: opening goes through the desktop's own handler for the URL's scheme.
#include "LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>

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

bool LinkLabel::Follow() {
    if (!QDesktopServices::openUrl(Target)) return false;
    IsFollowed = true;
    Recolour();
    return true;
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Follow();
    QLabel::mouseReleaseEvent(event);
}

}  // namespace quorrel
