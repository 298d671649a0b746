// What a screen reader is told of a game: the play area's name, and its description, which
// says the caption's score and level and whether the game is over, announced at each change.
// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <cstdint>

namespace quorrel {

class PlayAreaStatus final {
public:
    // Names `area` and describes the start: score 0, level 1, not over.
    explicit PlayAreaStatus(QWidget& area);

    // The score and level of a new game (the start caption's), not over.
    void ShowStart();
    // The score and level the caption shows now; whether the game is over stays as it was.
    void ShowRunning(int32_t score, uint8_t level);
    // Whether the frame on screen is the game-over frame.
    void ShowOver(bool over);

    // The notification that speaks each new description (see Describe).
    const QWidget& Announcement() const { return *Notice; }

private:
    // Puts a changed description on the area, and announces it.
    void Describe();

    QWidget& Area;
    // A child of the area with the notification role, no size and nothing to draw. Qt 6.4
    // sends a description-changed event without the new text, which Orca 43 then does not
    // speak (nor does it hear of the change while the focus is still on a closed menu's
    // item); a notification that is shown is spoken, whatever has the focus. So each new
    // description becomes the notification's name and the notification is shown anew.
    QWidget* Notice;
    int32_t Score = 0;
    uint8_t Level = 1;
    bool Over = false;
};

}  // namespace quorrel
