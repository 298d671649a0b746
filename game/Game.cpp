// The rules of play. The order of steps inside Tick is itself part of the rules: several
// odd-looking behaviours (the one-tick horizontal reversal, the growth entry that is never
// drawn, the worm-less game-over frame) follow from it, so keep it as it is.
// SPDX-License-Identifier: MIT
#include "Game.h"

#include <algorithm>

namespace quorrel {

namespace {

constexpr TextStyle GameOverStyle{"Arial", 35, 0xFF0000};
constexpr std::string_view GameOverText = "GAME OVER!";
constexpr int32_t GameOverX = 100;
constexpr int32_t GameOverY = 300;

// The table holds MaxSegments segments. Growth stops there and loading refuses more, but the state
// is public, so the loops never trust WormLength beyond the table.
int SegmentsInTable(uint8_t wormLength) {
    return std::min<int>(wormLength, MaxSegments);
}

// Coordinates and score are 32-bit and wrap around (two's complement) rather than overflow:
// a loaded file may hold values at the very edge of the range.
int32_t Wrapped(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void Game::PlayCue(Cue cue) {
    if (SoundOn) Ports.Sounds.Play(cue);
}

void Game::ResetWorm() {
    State.Direction = DirUp;
    State.WormLength = StartLength;
    for (int i = 1; i <= StartLength; ++i) State.Worm[i] = StartSegment(i);
}

void Game::NewGame() {
    State.Level = 1;
    Ports.Ticker.SetInterval(FirstInterval);
    ResetWorm();
    State.FoodX = FirstFood.X;
    State.FoodY = FirstFood.Y;
    PlayCue(Cue::Begin);
    State.Score = 0;
    Ports.Title.ShowStart();
    Ports.Ticker.SetEnabled(true);
}

void Game::GameOver() {
    PlayCue(Cue::Over);
    Ports.Screen.Clear();
    Ports.Screen.Draw(BackgroundPicture, 0, 0);
    Ports.Screen.WriteText(GameOverX, GameOverY, GameOverText, GameOverStyle);
    Ports.Ticker.SetEnabled(false);
}

void Game::PlaceFood() {
    // Terminates: the worm covers at most MaxSegments cells, fewer than the field has.
    const int n = SegmentsInTable(State.WormLength);
    auto onWorm = [&] {
        const Position food{State.FoodX, State.FoodY};
        for (int i = 1; i <= n; ++i)
            if (State.Worm[i] == food) return true;
        return false;
    };
    do {
        State.FoodX = static_cast<int32_t>(Ports.Random.Below(Columns)) * CellSize;
        State.FoodY = static_cast<int32_t>(Ports.Random.Below(Rows)) * CellSize;
    } while (onWorm());
}

void Game::Tick() {
    GameState& s = State;
    Position& head = s.Worm[1];

    // Each test sees the heading left by the ones before it; only vertical reversal is barred.
    const DirectionStates held = Ports.Steering.Snapshot();
    if (held.Up && s.Direction != DirDown) s.Direction = DirUp;
    if (held.Down && s.Direction != DirUp) s.Direction = DirDown;
    if (held.Left && s.Direction != DirRight) s.Direction = DirLeft;
    if (held.Right && s.Direction != DirLeft) s.Direction = DirRight;

    Ports.Screen.Clear();
    Ports.Screen.Draw(BackgroundPicture, 0, 0);

    const int n = SegmentsInTable(s.WormLength);
    for (int i = n; i >= 2; --i) s.Worm[i] = s.Worm[i - 1];

    // The head entry moves even with no segments in play.
    switch (s.Direction) {
        case DirUp:
            head.Y = Wrapped(head.Y, -CellSize);
            break;
        case DirDown:
            head.Y = Wrapped(head.Y, CellSize);
            break;
        case DirLeft:
            head.X = Wrapped(head.X, -CellSize);
            break;
        case DirRight:
            head.X = Wrapped(head.X, CellSize);
            break;
        default:
            break;
    }

    for (int i = 1; i <= n; ++i) Ports.Screen.Draw(SegmentPicture, s.Worm[i].X, s.Worm[i].Y);

    if (head.X < 0 || head.X > MaxCellX || head.Y < 0 || head.Y > MaxCellY) GameOver();
    for (int i = 2; i <= n; ++i)
        if (s.Worm[i] == head) GameOver();

    if (head.X == s.FoodX && head.Y == s.FoodY) {
        PlayCue(Cue::Eat);
        s.Score = Wrapped(s.Score, PointsPerFood);
        Ports.Title.ShowRunning(s.Score, s.Level);
        if (s.Score >= PointsPerLevel && Ports.LevelAdvance.Checked()) {
            s.Score = 0;
            PlayCue(Cue::Level);
            Ports.Ticker.SetInterval(Ports.Ticker.Interval() - IntervalStep);
            ++s.Level;  // wraps 255 -> 0
            Ports.Title.ShowRunning(s.Score, s.Level);
            Ports.Screen.Clear();  // this tick's frame loses background and worm
            ResetWorm();           // heading up again, five segments
        }
        PlaceFood();
        // The new tail entry (old tail one cell right) is overwritten by the next shift, so
        // the worm grows by keeping its tail one tick longer. Growth stops at a full table.
        if (s.WormLength < MaxSegments) {
            ++s.WormLength;
            const Position& prev = s.Worm[s.WormLength - 1];
            s.Worm[s.WormLength] = {Wrapped(prev.X, CellSize), prev.Y};
        }
    }

    Ports.Screen.Draw(FoodPicture, s.FoodX, s.FoodY);
    Ports.Screen.Present();
}

}  // namespace quorrel
