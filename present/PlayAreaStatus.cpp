// The play area's accessible name and description, kept to the caption's score and level.
#include "PlayAreaStatus.h"

#include "CaptionText.h"

namespace quorrel {

PlayAreaStatus::PlayAreaStatus(QWidget& area) : Area(area) {
    Area.setAccessibleName(PlayAreaName());
    Describe();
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
    if (text != Area.accessibleDescription()) Area.setAccessibleDescription(text);
}

}  // namespace quorrel
