// What a screen reader is told of a game: the play area's name, and its description, which
// says the caption's score and level and whether the game is over, announced at each change.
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

private:
    // Puts the description on the area; a changed one goes out as a description-changed
    // event, which a screen reader speaks for the object with the focus.
    void Describe();

    QWidget& Area;
    int32_t Score = 0;
    uint8_t Level = 1;
    bool Over = false;
};

}  // namespace quorrel
