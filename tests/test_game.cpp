// The rules of play, run headless against recording fakes.
#include <QtTest>

#include "Fakes.h"

using namespace quorrel;
using fakes::Rig;

Q_DECLARE_METATYPE(quorrel::DirectionStates)

namespace {

DirectionStates Keys(const char* held) {
    DirectionStates s;
    for (const char* p = held; *p; ++p) {
        if (*p == 'U') s.Up = true;
        if (*p == 'D') s.Down = true;
        if (*p == 'L') s.Left = true;
        if (*p == 'R') s.Right = true;
    }
    return s;
}

// A one-segment worm in open field, well away from walls and food.
void PlaceLoneHead(GameState& s, uint8_t direction) {
    s = GameState{};
    s.Direction = direction;
    s.WormLength = 1;
    s.Worm[1] = {250, 250};
    s.FoodX = 0;
    s.FoodY = 0;
    s.Level = 1;
}

// Head one cell below the food, heading up, five segments below it.
void PlaceUnderFood(GameState& s, int32_t score) {
    s = GameState{};
    s.Direction = DirUp;
    s.WormLength = 5;
    for (int i = 1; i <= 5; ++i) s.Worm[i] = {300, 200 + 25 * i};
    s.FoodX = 300;
    s.FoodY = 200;
    s.Score = score;
    s.Level = 1;
}

}  // namespace

class TestGame : public QObject {
    Q_OBJECT
private slots:
    void newGameSetsStartPosition() {
        Rig r;
        r.G.State.Worm[7] = {1, 2};  // left over from an earlier game
        r.Clock.Ms = 40;
        r.G.NewGame();
        const GameState& s = r.G.State;
        QCOMPARE(s.Level, 1);
        QCOMPARE(s.Direction, DirUp);
        QCOMPARE(s.WormLength, 5);
        for (int i = 1; i <= 5; ++i) QCOMPARE(s.Worm[i], StartSegment(i));
        QCOMPARE(s.Worm[1], (Position{100, 400}));
        QCOMPARE(s.Worm[5], (Position{100, 500}));
        QCOMPARE(s.Worm[7], (Position{1, 2}));
        QCOMPARE(s.FoodX, 250);
        QCOMPARE(s.FoodY, 350);
        QCOMPARE(s.Score, 0);
        QCOMPARE(r.Clock.Ms, 100);
        QVERIFY(r.Clock.On);
        QCOMPARE(r.Sounds.Played, std::vector<Cue>{Cue::Begin});
        QCOMPARE(r.Title.Shown, std::vector<std::string>{"start"});
        QVERIFY(r.Screen.Ops.empty());  // the next tick draws the frame
    }

    void soundSwitchSilencesEveryCue() {
        Rig r;
        r.G.SoundOn = false;
        r.G.NewGame();
        for (int i = 0; i < 20; ++i) r.G.Tick();  // eats nothing, dies at the wall
        QVERIFY(!r.Clock.On);
        QVERIFY(r.Sounds.Played.empty());
    }

    void steering_data() {
        QTest::addColumn<int>("heading");
        QTest::addColumn<QString>("held");
        QTest::addColumn<int>("expected");
        const struct {
            int heading;
            const char* held;
            int expected;
        } rows[] = {
            {DirUp, "", DirUp},
            {DirUp, "D", DirUp},
            {DirDown, "U", DirDown},
            {DirLeft, "R", DirLeft},
            {DirRight, "L", DirRight},
            {DirUp, "L", DirLeft},
            {DirUp, "R", DirRight},
            {DirLeft, "U", DirUp},
            {DirLeft, "D", DirDown},
            {DirRight, "D", DirDown},
            // Both vertical keys: up wins unless heading down.
            {DirLeft, "UD", DirUp},
            {DirDown, "UD", DirDown},
            // Both horizontal keys: left wins unless heading right.
            {DirUp, "LR", DirLeft},
            {DirRight, "LR", DirRight},
            // A horizontal key with a vertical one wins when its own test passes.
            {DirUp, "UR", DirRight},
            {DirDown, "DL", DirLeft},
            // The one-tick horizontal reversal.
            {DirRight, "UL", DirLeft},
            {DirRight, "DL", DirLeft},
            {DirLeft, "UR", DirRight},
            {DirLeft, "DR", DirRight},
            // Vertical reversal never happens, whatever else is held.
            {DirUp, "DLR", DirLeft},
            {DirDown, "ULR", DirLeft},
            {DirUp, "DL", DirLeft},
            // Unknown headings (a loaded file) take any key.
            {0, "D", DirDown},
            {9, "", 9},
            {0, "UDLR", DirLeft},
        };
        for (const auto& row : rows)
            QTest::addRow("heading %d, held '%s'", row.heading, row.held)
                << row.heading << QString(row.held) << row.expected;
    }
    void steering() {
        QFETCH(int, heading);
        QFETCH(QString, held);
        QFETCH(int, expected);
        Rig r;
        PlaceLoneHead(r.G.State, static_cast<uint8_t>(heading));
        r.Steering.Queue.push_back(Keys(held.toLatin1().constData()));
        r.G.Tick();
        QCOMPARE(int(r.G.State.Direction), expected);
    }

    void reversalIntoBodyEndsGameAtOnce() {
        Rig r;
        GameState& s = r.G.State;
        s = GameState{};
        s.Direction = DirRight;
        s.WormLength = 3;
        s.Worm[1] = {200, 200};
        s.Worm[2] = {175, 200};
        s.Worm[3] = {150, 200};
        r.Clock.On = true;
        r.Steering.Queue.push_back(Keys("UL"));
        r.G.Tick();
        QCOMPARE(s.Worm[1], (Position{175, 200}));
        QVERIFY(!r.Clock.On);
        QCOMPARE(r.Sounds.Played, std::vector<Cue>{Cue::Over});
    }

    void noInputDiesAtSeventeenthTick() {
        Rig r;
        r.G.NewGame();
        for (int t = 1; t <= 16; ++t) {
            r.G.Tick();
            QVERIFY2(r.Clock.On, qPrintable(QString("stopped at tick %1").arg(t)));
        }
        QCOMPARE(r.G.State.Worm[1], (Position{100, 0}));
        r.G.Tick();
        QVERIFY(!r.Clock.On);
        QCOMPARE(r.G.State.Worm[1], (Position{100, -25}));
        QCOMPARE(r.Sounds.Played.back(), Cue::Over);
    }

    void firstFood() {
        Rig r;
        r.G.NewGame();
        r.Steering.Queue = {Keys(""), Keys("")};
        for (int i = 0; i < 6; ++i) r.Steering.Queue.push_back(Keys("R"));
        r.Random.Queue = {0, 0};  // new food at (0, 0)
        for (int t = 0; t < 8; ++t) r.G.Tick();
        const GameState& s = r.G.State;
        QCOMPARE(s.Worm[1], (Position{250, 350}));
        QCOMPARE(s.Score, 10);
        QCOMPARE(s.WormLength, 6);
        QCOMPARE(s.FoodX, 0);
        QCOMPARE(s.FoodY, 0);
        QCOMPARE(r.Title.Shown.back(), std::string("running 10 1"));
        QCOMPARE(r.Sounds.Played.back(), Cue::Eat);
        // The growth entry is the old tail one cell right; it is never drawn.
        QCOMPARE(s.Worm[6], (Position{s.Worm[5].X + 25, s.Worm[5].Y}));
        const auto frame = r.Screen.LastFrame();
        QCOMPARE(std::count_if(frame.begin(), frame.end(),
                               [](const std::string& op) { return op.rfind("draw 0 ", 0) == 0; }),
                 5);
    }

    void completingLevel_data() {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("switch on") << true;
        QTest::newRow("switch off") << false;
    }
    void completingLevel() {
        QFETCH(bool, allowed);
        Rig r;
        r.LevelAdvance.On = allowed;
        r.Clock.Ms = 70;
        PlaceUnderFood(r.G.State, 290);
        r.Random.Queue = {19, 0};  // (475, 0)
        r.G.Tick();
        const GameState& s = r.G.State;
        if (allowed) {
            QCOMPARE(s.Score, 0);
            QCOMPARE(s.Level, 2);
            QCOMPARE(r.Clock.Ms, 60);
            QCOMPARE(s.Direction, DirUp);
            QCOMPARE(s.WormLength, 6);
            for (int i = 1; i <= 5; ++i) QCOMPARE(s.Worm[i], StartSegment(i));
            QCOMPARE(s.Worm[6], (Position{125, 500}));
            QCOMPARE(r.Sounds.Played, (std::vector<Cue>{Cue::Eat, Cue::Level}));
            QCOMPARE(r.Title.Shown, (std::vector<std::string>{"running 300 1", "running 0 2"}));
            QCOMPARE(r.Screen.LastFrame(), (std::vector<std::string>{"draw 1 475,0", "present"}));
            // The reset worm grows by staying: next shift puts the tail back on (100, 500).
            r.G.Tick();
            QCOMPARE(s.Worm[6], (Position{100, 500}));
            QCOMPARE(s.Worm[1], (Position{100, 375}));
        } else {
            QCOMPARE(s.Score, 300);
            QCOMPARE(s.Level, 1);
            QCOMPARE(r.Clock.Ms, 70);
            QCOMPARE(s.WormLength, 6);
            QCOMPARE(s.Worm[1], (Position{300, 200}));
            QCOMPARE(r.Sounds.Played, std::vector<Cue>{Cue::Eat});
        }
    }

    void intervalByLevel() {
        Rig r;
        r.G.NewGame();
        std::vector<int32_t> seen{r.Clock.Ms};
        for (int advance = 0; advance < 12; ++advance) {
            const uint8_t level = r.G.State.Level;
            PlaceUnderFood(r.G.State, 290);
            r.G.State.Level = level;
            r.G.Tick();
            seen.push_back(r.Clock.Ms);
        }
        QCOMPARE(seen, (std::vector<int32_t>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0, 0}));
        QCOMPARE(r.G.State.Level, 13);
    }

    void levelWrapsAfter255() {
        Rig r;
        PlaceUnderFood(r.G.State, 290);
        r.G.State.Level = 255;
        r.G.Tick();
        QCOMPARE(r.G.State.Level, 0);
        QCOMPARE(r.Title.Shown.back(), std::string("running 0 0"));
    }

    void zeroStateFirstTickEats() {
        Rig r;
        r.Random.Queue = {3, 4};
        r.G.Tick();
        const GameState& s = r.G.State;
        QCOMPARE(s.Score, 10);
        QCOMPARE(r.Title.Shown.back(), std::string("running 10 0"));
        QCOMPARE(s.FoodX, 75);
        QCOMPARE(s.FoodY, 100);
        QCOMPARE(s.WormLength, 1);
        QCOMPARE(s.Worm[1], (Position{25, 0}));
        QCOMPARE(s.Worm[0], (Position{0, 0}));
        QCOMPARE(s.Direction, 0);
    }

    // Values at the edge of the 32-bit range, as a progress file may hold them, wrap around.
    void extremeLoadedValuesWrap() {
        Rig r;
        GameState& s = r.G.State;
        s.Direction = DirRight;
        s.WormLength = 1;
        s.Worm[1] = {INT32_MAX - 24, 100};
        s.FoodX = INT32_MIN;
        s.FoodY = 100;
        s.Score = INT32_MAX - 5;
        r.Clock.On = true;
        r.G.Tick();
        QCOMPARE(s.Worm[1], (Position{INT32_MIN, 100}));
        QCOMPARE(s.Score, INT32_MIN + 4);  // it ate the food lying there
        QCOMPARE(s.Worm[2], (Position{INT32_MIN + 25, 100}));
        QVERIFY(!r.Clock.On);  // and left the field long ago
    }

    void emptyWormHeadStillMoves() {
        Rig r;
        GameState& s = r.G.State;
        s.Direction = DirLeft;
        s.Worm[1] = {0, 100};
        s.FoodX = 200;
        r.Clock.On = true;
        r.G.Tick();
        QCOMPARE(s.Worm[1], (Position{-25, 100}));
        QVERIFY(!r.Clock.On);
    }

    // A square worm whose head turns into the cell its tail holds.
    void tailCell_data() {
        QTest::addColumn<bool>("justGrown");
        QTest::addColumn<bool>("survives");
        QTest::newRow("tail leaves its cell") << false << true;
        QTest::newRow("tick after growth keeps the tail") << true << false;
    }
    void tailCell() {
        QFETCH(bool, justGrown);
        QFETCH(bool, survives);
        Rig r;
        GameState& s = r.G.State;
        s.Direction = DirDown;
        s.Worm[1] = {100, 100};
        s.Worm[2] = {125, 100};
        s.Worm[3] = {125, 125};
        s.Worm[4] = {100, 125};
        s.WormLength = 4;
        if (justGrown) {
            s.WormLength = 5;
            s.Worm[5] = {125, 125};  // old tail moved one cell right
        }
        s.FoodX = 400;
        r.Clock.On = true;
        r.G.Tick();
        QCOMPARE(s.Worm[1], (Position{100, 125}));
        QCOMPARE(r.Clock.On, survives);
    }

    void gameOverFrame() {
        Rig r;
        r.G.NewGame();
        for (int t = 0; t < 17; ++t) r.G.Tick();
        QCOMPARE(
            r.Screen.LastFrame(),
            (std::vector<std::string>{"draw 2 0,0", "text 100,300 GAME OVER! Arial 35 16711680",
                                      "draw 1 250,350", "present"}));
        const GameState before = r.G.State;
        QCOMPARE(before.Worm[1], (Position{100, -25}));  // state stays as it died
    }

    void gameOverOncePerMatchingEntry() {
        Rig r;
        GameState& s = r.G.State;
        s.Direction = DirRight;
        s.WormLength = 4;
        s.Worm[1] = {100, 100};
        s.Worm[2] = {125, 100};
        s.Worm[3] = {125, 100};
        s.Worm[4] = {150, 100};  // after the shift entries 3 and 4 both sit on the new head
        s.FoodX = 400;
        r.Clock.On = true;
        r.G.Tick();
        QCOMPARE(s.Worm[1], (Position{125, 100}));
        QCOMPARE(r.Sounds.Played, (std::vector<Cue>{Cue::Over, Cue::Over}));
    }

    void growthStopsAtFullTable() {
        Rig r;
        GameState& s = r.G.State;
        s.Direction = DirLeft;
        s.WormLength = 200;
        s.Worm[1] = {25, 225};
        for (int i = 2; i <= 200; ++i) s.Worm[i] = {(i - 2) % 20 * 25, 250 + (i - 2) / 20 * 25};
        s.FoodX = 0;
        s.FoodY = 225;
        s.Score = 50;
        r.Clock.On = true;
        r.G.Tick();
        QCOMPARE(s.Score, 60);
        QCOMPARE(s.WormLength, 200);
        QCOMPARE(s.FoodX % 25, 0);
        for (int i = 1; i <= 200; ++i) QVERIFY(!(s.Worm[i] == Position{s.FoodX, s.FoodY}));
        QVERIFY(r.Clock.On);
        // Bounds-checked builds would trap on a write past the table; the fields after it
        // must be intact here as well.
        r.G.Tick();
        QCOMPARE(s.WormLength, 200);
    }

    // Drive a seeded game with a food-seeking autopilot, recording its keys; replaying those
    // keys with the same seed must reproduce every state.
    void seededReplay() {
        std::vector<DirectionStates> keys;
        std::vector<GameState> states;
        {
            Rig r;
            r.Random.Fallback.Seed(20261218);
            r.G.NewGame();
            for (int t = 0; t < 600 && r.Clock.On; ++t) {
                const DirectionStates k = fakes::Autopilot(r.G.State);
                keys.push_back(k);
                r.Steering.Queue.push_back(k);
                r.G.Tick();
                states.push_back(r.G.State);
            }
            QVERIFY(r.G.State.Score >= 50);
        }
        Rig replay;
        replay.Random.Fallback.Seed(20261218);
        replay.G.NewGame();
        for (size_t t = 0; t < keys.size(); ++t) {
            replay.Steering.Queue.push_back(keys[t]);
            replay.G.Tick();
            QVERIFY2(replay.G.State == states[t], qPrintable(QString("diverged at %1").arg(t)));
        }
    }
};

QTEST_GUILESS_MAIN(TestGame)
#include "test_game.moc"
