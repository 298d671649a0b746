// The play area's accessible name and description, kept to the caption's score and level, and
// the notification that speaks each change.
// SPDX-License-Identifier: MIT
#include "PlayAreaStatus.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "CaptionText.h"

namespace quorrel {

namespace {
constexpr char NoticeMark[] = "quorrelNotice";  // a dynamic property set on the notification

// Gives the widgets marked NoticeMark the notification role; others keep Qt's own faces.
QAccessibleInterface* NoticeFace(const QString& /*className*/, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(NoticeMark).toBool())
        return new QAccessibleWidget(w, QAccessible::Notification);
    return nullptr;
}
}  // namespace

PlayAreaStatus::PlayAreaStatus(QWidget& area) : Area(area), Notice(new QWidget(&area)) {
    static const bool faceInstalled = (QAccessible::installFactory(&NoticeFace), true);
    (void)faceInstalled;
    Notice->setProperty(NoticeMark, true);
    Notice->setGeometry(0, 0, 0, 0);
    Notice->hide();  // until the first change: the start is read with the area's focus
    Area.setAccessibleName(PlayAreaName());
    Area.setAccessibleDescription(PlayAreaDescription(Score, Level, Over));
}

void PlayAreaStatus::ShowStart() {
    Score = 0;
    Level = 1;
    Over = false;
    Describe();
}

void PlayAreaStatus::ShowRunning(int32_t score, uint8_t level) {
    Score = score;
    Level = level;
    Describe();
}

void PlayAreaStatus::ShowOver(bool over) {
    Over = over;
    Describe();
}

void PlayAreaStatus::Describe() {
    // Each tick asks, but a screen reader must hear only the changes; Qt sends the
    // description-changed event at every setAccessibleDescription, the same text or not.
    const QString text = PlayAreaDescription(Score, Level, Over);
    if (text == Area.accessibleDescription()) return;
    Area.setAccessibleDescription(text);
    Notice->setAccessibleName(text);
    Notice->hide();
    Notice->show();  // the showing event is what gets it spoken
}

}  // namespace quorrel
