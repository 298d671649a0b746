// The rules of play, run headless against recording fakes.
//
// goldenReplay plays a committed key script from a committed seed and compares each tick with
// the committed digest in tests/golden/replay1.txt, so any change to what a tick does fails it.
// After a deliberate change to the rules, regenerate that file and review its diff (the first
// changed line is the first tick that plays differently):
//   QUORREL_WRITE_GOLDEN=$PWD/tests/golden/replay1.txt build/test_game goldenReplay
// SPDX-License-Identifier: MIT
#include <QtTest>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "CarefulPilot.h"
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

// A hand-made state for the rules to run on: a heading and the worm head first, then food,
// score and level as a test needs them. Whatever is not given stays zero, as in a fresh state,
// so the food lies at (0, 0) unless moved.
class Made {
public:
    Made(uint8_t heading, std::initializer_list<Position> worm) {
        S.Direction = heading;
        for (const Position& p : worm) Then(p);
    }
    // A straight worm: the head, then length - 1 segments, each one `step` behind the last.
    static Made Line(uint8_t heading, Position head, int length, Position step) {
        Made m(heading, {head});
        for (int i = 1; i < length; ++i) m.Then({head.X + i * step.X, head.Y + i * step.Y});
        return m;
    }
    // One more segment at the tail.
    Made& Then(Position p) {
        S.Worm[++S.WormLength] = p;
        return *this;
    }
    // Segments in play, leaving the table's entries as they are (a loaded file may say 0).
    Made& Length(uint8_t n) {
        S.WormLength = n;
        return *this;
    }
    Made& Food(int32_t x, int32_t y) {
        S.FoodX = x;
        S.FoodY = y;
        return *this;
    }
    Made& Score(int32_t points) {
        S.Score = points;
        return *this;
    }
    Made& Level(uint8_t level) {
        S.Level = level;
        return *this;
    }
    operator GameState() const { return S; }

private:
    GameState S;
};

// Puts a hand-made state in play with the timer running, as after loading it mid-game.
void Play(Rig& r, const GameState& s) {
    r.G.State = s;
    r.Ticker.On = true;
}

// A one-segment worm in open field, well away from walls and food.
Made LoneHead(uint8_t heading) {
    return Made(heading, {{250, 250}}).Level(1);
}

// Head one cell below the food, heading up, four more segments below it.
Made UnderFood(int32_t score) {
    return Made::Line(DirUp, {300, 225}, 5, {0, 25}).Food(300, 200).Score(score).Level(1);
}

// The golden replay's input: a seed for food placement and the keys held from each listed tick
// on (ticks count from 1 after a new game), in tests/golden/replay1-keys.txt. CarefulPilot
// writes it up to the level advance (30 foods; one lands on the cell the growth entry takes,
// which counts as free); the ending is fixed: it holds both horizontal and then both vertical
// keys, and dies by the one-tick horizontal reversal into its own neck. After a change to the
// rules or the field, write it again and then the digests:
//   QUORREL_WRITE_GOLDEN_KEYS=$PWD/tests/golden/replay1-keys.txt build/test_game goldenKeys
constexpr uint32_t GoldenSeed = 42;
struct Hold {
    int FromTick;
    std::string Keys;  // of "UDLR"; empty: nothing held
    friend bool operator==(const Hold&, const Hold&) = default;
};
// The fixed ending, by ticks after the one that advanced the level.
const Hold GoldenEnding[] = {{1, ""}, {2, "LR"}, {3, ""}, {4, "D"}, {6, "UD"}, {7, "L"}, {8, "UR"}};

std::string KeyLetters(const DirectionStates& k) {
    std::string out;
    if (k.Up) out += 'U';
    if (k.Down) out += 'D';
    if (k.Left) out += 'L';
    if (k.Right) out += 'R';
    return out;
}

// What the pilot holds from the seed up to the level advance, then the ending.
std::vector<Hold> PilotScript() {
    std::vector<Hold> script;
    Rig r;
    r.Random.Fallback.Seed(GoldenSeed);
    r.G.NewGame();
    fakes::CarefulPilot pilot;
    for (int tick = 1; tick <= 5000 && r.Ticker.On; ++tick) {
        const DirectionStates k = fakes::CarefulPilot::Keys(pilot.Next(r.G.State));
        if (script.empty() || script.back().Keys != KeyLetters(k)) script.push_back({tick, KeyLetters(k)});
        r.Steering.Queue.push_back(k);
        r.G.Tick();
        if (r.G.State.Level == 2) {
            for (const Hold& h : GoldenEnding) script.push_back({tick + h.FromTick, h.Keys});
            break;
        }
    }
    return script;
}

QString GoldenPath(const char* name) {
    QString path = qEnvironmentVariable("QUORREL_SOURCE_DIR") + "/tests/golden/" + name;
    if (!QFile::exists(path)) path = QFINDTESTDATA(QString("golden/") + name);
    return path;
}

// One "tick keys" line each, '-' for nothing held.
std::vector<Hold> ReadScript(const QString& path) {
    std::vector<Hold> script;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return script;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2) return {};
        script.push_back({words[0].toInt(), words[1] == "-" ? "" : words[1].toStdString()});
    }
    return script;
}

// The progress file's text for a state, exactly as the saver writes it (test_game links only
// the rules): interval, score, level, length, food X and Y, heading, then X and Y of each
// segment in play, one decimal number per line, CR LF line ends.
std::string ProgressText(const GameState& s, int32_t interval) {
    std::string out;
    auto line = [&](long long v) { out += std::to_string(v) + "\r\n"; };
    line(static_cast<uint32_t>(interval));
    line(s.Score);
    line(s.Level);
    line(s.WormLength);
    line(s.FoodX);
    line(s.FoodY);
    line(s.Direction);
    for (int i = 1; i <= std::min<int>(s.WormLength, MaxSegments); ++i) {
        line(s.Worm[i].X);
        line(s.Worm[i].Y);
    }
    return out;
}

// 64-bit FNV-1a: the same value on every machine, so the digests can be committed.
std::string Digest(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
    return hex;
}

constexpr const char* GoldenColumns =
    "# tick interval score level length foodX foodY heading headX headY timer cues "
    "progress-file-digest frame-digest";

struct GoldenRun {
    std::vector<std::string> Lines;  // one per tick, columns as above
    int Eaten = 0;
    uint8_t HighestLevel = 0;
    bool Died = false;
};

// Plays the script until the game ends. Each line holds the first lines of the progress file
// as it would be saved after that tick, the timer, the cues (B, E, L, O), a digest of the whole
// progress file and one of the tick's surface operations and captions.
GoldenRun PlayGoldenScript(const std::vector<Hold>& script) {
    GoldenRun run;
    Rig r;
    r.Random.Fallback.Seed(GoldenSeed);
    r.G.NewGame();
    size_t next = 0;
    DirectionStates held;
    for (int tick = 1; tick <= 2000 && r.Ticker.On; ++tick) {
        while (next < script.size() && script[next].FromTick == tick)
            held = Keys(script[next++].Keys.c_str());
        r.Steering.Queue.push_back(held);
        r.Screen.Ops.clear();
        r.Sounds.Played.clear();
        r.Title.Shown.clear();
        r.G.Tick();
        const GameState& s = r.G.State;
        std::string cues;
        for (const Cue c : r.Sounds.Played)  // the golden file spells each by its initial
            cues += static_cast<char>(std::toupper(AllCues[static_cast<size_t>(c)].File[0]));
        std::string frame;
        for (const auto& op : r.Screen.Ops) frame += op + "\n";
        for (const auto& caption : r.Title.Shown) frame += caption + "\n";
        const std::string file = ProgressText(s, r.Ticker.Ms);
        const int64_t fields[] = {r.Ticker.Ms, s.Score,     s.Level,     s.WormLength, s.FoodX,
                                  s.FoodY,    s.Direction, s.Worm[1].X, s.Worm[1].Y};
        std::string line = std::to_string(tick);
        for (const int64_t v : fields) {
            line += ' ';
            line += std::to_string(v);
        }
        line += r.Ticker.On ? " on " : " off ";
        line += (cues.empty() ? "-" : cues) + " " + Digest(file) + " " + Digest(frame);
        run.Lines.push_back(line);
        run.Eaten += static_cast<int>(std::count(cues.begin(), cues.end(), 'E'));
        run.HighestLevel = std::max(run.HighestLevel, s.Level);
        run.Died = !r.Ticker.On;
    }
    return run;
}

// What the script was written to reach and no longer does, or nothing.
QString Coverage(const GoldenRun& run, const std::vector<Hold>& script) {
    QStringList missing;
    if (run.Eaten < 30) missing << QString("only %1 foods eaten").arg(run.Eaten);
    if (run.HighestLevel != 2) missing << QString("level %1 reached").arg(run.HighestLevel);
    if (!run.Died) missing << "no death";
    const size_t scripted = script.empty() ? 0 : size_t(script.back().FromTick);
    if (run.Lines.size() != scripted)
        missing << QString("game ended at tick %1, not %2").arg(run.Lines.size()).arg(scripted);
    return missing.join("; ");
}

}  // namespace

class TestGame : public QObject {
    Q_OBJECT
private slots:
    void newGameSetsStartPosition() {
        Rig r;
        // A game played for a while: every field away from its start value, so that a field
        // Start forgets to reset shows.
        Play(r, Made::Line(DirRight, {300, 150}, 12, {-CellSize, 0})
                    .Food(25, 50)
                    .Score(120)
                    .Level(3));
        r.G.State.Worm[13] = {1, 2};  // beyond the worm, left over from an earlier game
        r.Ticker.Ms = 40;
        r.Ticker.On = false;  // as after a game over
        r.G.NewGame();
        const GameState& s = r.G.State;
        QCOMPARE(s.Level, 1);
        QCOMPARE(s.Direction, DirUp);
        QCOMPARE(s.WormLength, 5);
        for (int i = 1; i <= 5; ++i) QCOMPARE(s.Worm[i], StartSegment(i));
        QCOMPARE(s.Worm[1], (Position{100, 400}));
        QCOMPARE(s.Worm[5], (Position{100, 500}));
        QCOMPARE(s.Worm[13], (Position{1, 2}));  // only the five in play are set
        QCOMPARE(s.FoodX, 250);
        QCOMPARE(s.FoodY, 350);
        QCOMPARE(s.Score, 0);
        QCOMPARE(r.Ticker.Ms, 100);
        QVERIFY(r.Ticker.On);
        QCOMPARE(r.Sounds.Played, std::vector<Cue>{Cue::Begin});
        QCOMPARE(r.Title.Shown, std::vector<std::string>{"start"});
        QVERIFY(r.Screen.Ops.empty());  // the next tick draws the frame
    }

    void soundSwitchSilencesEveryCue() {
        Rig r;
        r.G.SoundOn = false;
        r.G.NewGame();
        for (int i = 0; i < 20; ++i) r.G.Tick();  // eats nothing, dies at the wall
        QVERIFY(!r.Ticker.On);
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
        Play(r, LoneHead(static_cast<uint8_t>(heading)));
        r.Steering.Queue.push_back(Keys(held.toLatin1().constData()));
        r.G.Tick();
        QCOMPARE(int(r.G.State.Direction), expected);
    }

    void reversalIntoBodyEndsGameAtOnce() {
        Rig r;
        Play(r, Made::Line(DirRight, {200, 200}, 3, {-25, 0}));
        r.Steering.Queue.push_back(Keys("UL"));
        r.G.Tick();
        QCOMPARE(r.G.State.Worm[1], (Position{175, 200}));
        QVERIFY(!r.Ticker.On);
        QCOMPARE(r.Sounds.Played, std::vector<Cue>{Cue::Over});
    }

    void noInputDiesAtSeventeenthTick() {
        Rig r;
        r.G.NewGame();
        for (int t = 1; t <= 16; ++t) {
            r.G.Tick();
            QVERIFY2(r.Ticker.On, qPrintable(QString("stopped at tick %1").arg(t)));
        }
        QCOMPARE(r.G.State.Worm[1], (Position{100, 0}));
        r.G.Tick();
        QVERIFY(!r.Ticker.On);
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

    void completingLevelAdvances() {
        Rig r;
        r.Ticker.Ms = 70;
        Play(r, UnderFood(290));
        r.Random.Queue = {19, 0};  // (475, 0)
        r.G.Tick();
        const GameState& s = r.G.State;
        QCOMPARE(s.Score, 0);
        QCOMPARE(s.Level, 2);
        QCOMPARE(r.Ticker.Ms, 60);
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
    }

    // With level advance switched off the points go on adding up and the worm plays on.
    void completingLevelWithAdvanceOff() {
        Rig r;
        r.LevelAdvance.On = false;
        r.Ticker.Ms = 70;
        Play(r, UnderFood(290));
        r.Random.Queue = {19, 0};  // (475, 0)
        r.G.Tick();
        const GameState& s = r.G.State;
        QCOMPARE(s.Score, 300);
        QCOMPARE(s.Level, 1);
        QCOMPARE(r.Ticker.Ms, 70);
        QCOMPARE(s.WormLength, 6);
        QCOMPARE(s.Worm[1], (Position{300, 200}));
        QCOMPARE(r.Sounds.Played, std::vector<Cue>{Cue::Eat});
        QCOMPARE(r.Title.Shown, std::vector<std::string>{"running 300 1"});
        r.Random.Queue = {19, 1};  // the next food, one cell further down
        r.G.State.FoodX = 300;
        r.G.State.FoodY = 175;
        r.G.Tick();
        QCOMPARE(s.Score, 310);
        QCOMPARE(s.Level, 1);
        QCOMPARE(r.Sounds.Played, (std::vector<Cue>{Cue::Eat, Cue::Eat}));
    }

    // Food must never land on the worm: a draw on any segment in play is thrown away and drawn
    // again, X (of 20 columns) before Y (of 23 rows) each time. After this eat the worm is the
    // head at column 12, row 8, and segments down to row 12; the growth entry is written after
    // the food is placed.
    void foodOnTheWormIsDrawnAgain_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("drawnAgain");
        QTest::newRow("on the head, where the last food was") << 12 << 8 << true;
        QTest::newRow("on a middle segment") << 12 << 10 << true;
        QTest::newRow("on the tail") << 12 << 12 << true;
        QTest::newRow("on the cell the tail just left") << 12 << 13 << false;
        QTest::newRow("on the growth entry, right of the tail") << 13 << 12 << false;
        QTest::newRow("beside the head") << 11 << 8 << false;
    }
    void foodOnTheWormIsDrawnAgain() {
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(bool, drawnAgain);
        Rig r;
        Play(r, UnderFood(0));
        r.Random.Queue = {uint32_t(column), uint32_t(row), 2, 3};  // then (50, 75), free
        r.G.Tick();
        const GameState& s = r.G.State;
        QCOMPARE(s.Worm[1], (Position{300, 200}));
        QCOMPARE(s.Worm[5], (Position{300, 300}));
        const Position food = drawnAgain ? Position{50, 75} : Position{column * 25, row * 25};
        QCOMPARE((Position{s.FoodX, s.FoodY}), food);
        const uint32_t c = Columns, rows = Rows;
        QCOMPARE(r.Random.Asked, drawnAgain ? (std::vector<uint32_t>{c, rows, c, rows})
                                            : (std::vector<uint32_t>{c, rows}));
        const auto frame = r.Screen.LastFrame();
        QCOMPARE(frame.at(frame.size() - 2),
                 "draw 1 " + std::to_string(food.X) + "," + std::to_string(food.Y));
    }

    void intervalByLevel() {
        Rig r;
        r.G.NewGame();
        std::vector<int32_t> seen{r.Ticker.Ms};
        for (int advance = 0; advance < 12; ++advance) {
            r.G.State = UnderFood(290).Level(r.G.State.Level);
            r.G.Tick();
            seen.push_back(r.Ticker.Ms);
        }
        QCOMPARE(seen, (std::vector<int32_t>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0, 0}));
        QCOMPARE(r.G.State.Level, 13);
    }

    void levelWrapsAfter255() {
        Rig r;
        Play(r, UnderFood(290).Level(255));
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
        Play(r, Made(DirRight, {{INT32_MAX - 24, 100}}).Food(INT32_MIN, 100).Score(INT32_MAX - 5));
        const GameState& s = r.G.State;
        r.G.Tick();
        QCOMPARE(s.Worm[1], (Position{INT32_MIN, 100}));
        QCOMPARE(s.Score, INT32_MIN + 4);  // it ate the food lying there
        QCOMPARE(s.Worm[2], (Position{INT32_MIN + 25, 100}));
        QVERIFY(!r.Ticker.On);  // and left the field long ago
    }

    void emptyWormHeadStillMoves() {
        Rig r;
        Play(r, Made(DirLeft, {{0, 100}}).Length(0).Food(200, 0));
        r.G.Tick();
        QCOMPARE(r.G.State.Worm[1], (Position{-25, 100}));
        QVERIFY(!r.Ticker.On);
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
        Made square(DirDown, {{100, 100}, {125, 100}, {125, 125}, {100, 125}});
        if (justGrown) square.Then({125, 125});  // old tail moved one cell right
        Play(r, square.Food(400, 0));
        r.G.Tick();
        QCOMPARE(r.G.State.Worm[1], (Position{100, 125}));
        QCOMPARE(r.Ticker.On, survives);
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
        // After the shift entries 3 and 4 both sit on the new head.
        Play(r, Made(DirRight, {{100, 100}, {125, 100}, {125, 100}, {150, 100}}).Food(400, 0));
        r.G.Tick();
        QCOMPARE(r.G.State.Worm[1], (Position{125, 100}));
        QCOMPARE(r.Sounds.Played, (std::vector<Cue>{Cue::Over, Cue::Over}));
    }

    void growthStopsAtFullTable() {
        Rig r;
        Made full(DirLeft, {{25, 225}});
        for (int i = 2; i <= 200; ++i) full.Then({(i - 2) % 20 * 25, 250 + (i - 2) / 20 * 25});
        Play(r, full.Food(0, 225).Score(50));
        const GameState& s = r.G.State;
        r.G.Tick();
        QCOMPARE(s.Score, 60);
        QCOMPARE(s.WormLength, 200);
        QCOMPARE(s.FoodX % 25, 0);
        for (int i = 1; i <= 200; ++i) QVERIFY(!(s.Worm[i] == Position{s.FoodX, s.FoodY}));
        QVERIFY(r.Ticker.On);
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
            for (int t = 0; t < 600 && r.Ticker.On; ++t) {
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

    // The committed script against the committed digest: the first tick that differs fails.
    // The committed keys are what the pilot writes from the seed, so they can be written
    // again after a change to the rules.
    void goldenKeys() {
        const std::vector<Hold> script = PilotScript();
        const QString out = qEnvironmentVariable("QUORREL_WRITE_GOLDEN_KEYS");
        if (!out.isEmpty()) {
            QFile f(out);
            QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(out));
            f.write("# Keys of test_game's goldenReplay, from tick on: written by its goldenKeys.\n");
            for (const Hold& h : script)
                f.write((std::to_string(h.FromTick) + " " + (h.Keys.empty() ? "-" : h.Keys) + "\n").c_str());
            QSKIP(qPrintable("wrote " + out + "; now write the digests (goldenReplay)"));
        }
        QVERIFY(script.size() > std::size(GoldenEnding));
        QVERIFY2(script == ReadScript(GoldenPath("replay1-keys.txt")),
                 "the pilot no longer writes the committed keys: write them again");
    }

    void goldenReplay() {
        const std::vector<Hold> script = ReadScript(GoldenPath("replay1-keys.txt"));
        QVERIFY(!script.empty());
        const GoldenRun run = PlayGoldenScript(script);

        const QString out = qEnvironmentVariable("QUORREL_WRITE_GOLDEN");
        if (!out.isEmpty()) {
            QVERIFY2(Coverage(run, script).isEmpty(), qPrintable(Coverage(run, script)));
            QFile f(out);
            QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(out));
            f.write(
                "# Golden replay of test_game's goldenReplay: regenerate with "
                "QUORREL_WRITE_GOLDEN=<this file>.\n");
            f.write(GoldenColumns);
            f.write("\n");
            for (const auto& line : run.Lines) f.write((line + "\n").c_str());
            QSKIP(qPrintable("wrote " + out + "; nothing compared"));
        }

        const QString path = GoldenPath("replay1.txt");
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(path));
        std::vector<std::string> golden;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty() && !line.startsWith('#')) golden.push_back(line.toStdString());
        }
        for (size_t i = 0; i < std::min(golden.size(), run.Lines.size()); ++i)
            if (golden[i] != run.Lines[i])
                QFAIL(qPrintable(
                    QString("tick %1 plays differently\n%2\n   golden: %3\n   now:    %4")
                        .arg(i + 1)
                        .arg(GoldenColumns)
                        .arg(QString::fromStdString(golden[i]))
                        .arg(QString::fromStdString(run.Lines[i]))));
        QCOMPARE(run.Lines.size(), golden.size());
        QVERIFY2(Coverage(run, script).isEmpty(), qPrintable(Coverage(run, script)));
    }
};

QTEST_GUILESS_MAIN(TestGame)
#include "test_game.moc"
