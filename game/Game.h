// The rules of play: starting a game, one tick, and game over, over the state and the ports.
// SPDX-License-Identifier: MIT
#pragma once

#include "Caption.h"
#include "Cues.h"
#include "DirectionInput.h"
#include "GameState.h"
#include "LevelSwitch.h"
#include "RandomSource.h"
#include "Surface.h"
#include "Timer.h"

namespace quorrel {

// Everything the rules reach outside the state. All references must outlive the Game.
struct GamePorts {
    Surface& Screen;
    Cues& Sounds;
    Caption& Title;
    Timer& Ticker;  // the tick timer: its interval is the speed, its switch starts and stops play
    LevelSwitch& LevelAdvance;
    RandomSource& Random;
    DirectionInput& Steering;
};

class Game {
public:
    explicit Game(const GamePorts& ports) : Ports(ports) {}

    // Start (or restart) a game: start position, 100 ms, begin cue, start caption, timer on.
    void NewGame();
    // One step of play; moves the worm exactly one cell however late it comes.
    void Tick();

    GameState State;       // zero until the first game
    bool SoundOn = false;  // the sound menu switch; not part of a game

private:
    void GameOver();
    void ResetWorm();
    void PlaceFood();
    void PlayCue(Cue cue);

    GamePorts Ports;
};

}  // namespace quorrel
