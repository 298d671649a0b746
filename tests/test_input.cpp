// Steering keys and the game controller.
#include <SDL.h>

#include <QtTest>
#include <set>

#include "GameState.h"
#include "KeyEvents.h"
#include "SteeringInput.h"
#include "X11Keyboard.h"

using namespace quorrel;

namespace {

// One physical keyboard, seen both as the X server's key map and as the key events Qt would
// deliver. Keys are named by their legend on a US layout; "dvorak" relabels the letters.
struct PhysicalKey {
    QString Name;
    uint8_t Code;  // evdev keycode, as X numbers it
};
const PhysicalKey Board[] = {{"Up", 111}, {"Down", 116}, {"Left", 113}, {"Right", 114},
                             {"h", 43},   {"j", 44},     {"k", 45},     {"l", 46},
                             {"w", 25},   {"p", 33},     {"8", 17},     {"KP8", 80},
                             {"KP2", 88}, {"KP4", 83},   {"KP6", 85},   {"NumLock", 77}};

struct Keyboard final : KeyboardServer {
    std::set<uint8_t> Down;
    int Queries = 0;  // key map round trips
    bool Dvorak = false;
    bool NumLock = true;

    static uint8_t Code(const QString& name) {
        for (const PhysicalKey& k : Board)
            if (k.Name == name) return k.Code;
        qFatal("no key %s", qPrintable(name));
    }
    // The letter a letter key carries on the current layout, or 0.
    char Letter(uint8_t code) const {
        static const std::map<uint8_t, std::pair<char, char>> letters = {
            {43, {'h', 'd'}}, {44, {'j', 'h'}}, {45, {'k', 't'}},
            {46, {'l', 'n'}}, {25, {'w', ','}}, {33, {'p', 'l'}}};
        const auto it = letters.find(code);
        return it == letters.end() ? 0 : (Dvorak ? it->second.second : it->second.first);
    }

    std::array<uint8_t, 32> Keymap() override {
        ++Queries;
        std::array<uint8_t, 32> bits{};
        for (uint8_t c : Down) bits[c / 8] |= uint8_t(1u << (c % 8));
        return bits;
    }
    std::vector<std::pair<uint8_t, uint32_t>> Mapping() override {
        std::vector<std::pair<uint8_t, uint32_t>> m = {
            {111, 0xff52}, {116, 0xff54}, {113, 0xff51}, {114, 0xff53}, {17, '8'},
            {17, '*'},     {80, 0xff97},  {80, 0xffb8},  {88, 0xff99},  {88, 0xffb2},
            {83, 0xff96},  {83, 0xffb4},  {85, 0xff98},  {85, 0xffb6},  {77, 0xff7f}};
        for (const PhysicalKey& k : Board)
            if (const char c = Letter(k.Code)) {
                m.emplace_back(k.Code, uint32_t(c));
                if (c >= 'a' && c <= 'z') m.emplace_back(k.Code, uint32_t(c - 'a' + 'A'));
            }
        return m;
    }

    // The key event Qt makes of this key now: Qt key and keypad flag.
    std::pair<int, bool> QtKey(uint8_t code) const {
        switch (code) {
            case 111:
                return {Qt::Key_Up, false};
            case 116:
                return {Qt::Key_Down, false};
            case 113:
                return {Qt::Key_Left, false};
            case 114:
                return {Qt::Key_Right, false};
            case 17:
                return {Qt::Key_8, false};
            case 77:
                return {Qt::Key_NumLock, true};
            case 80:
                return {NumLock ? Qt::Key_8 : Qt::Key_Up, true};
            case 88:
                return {NumLock ? Qt::Key_2 : Qt::Key_Down, true};
            case 83:
                return {NumLock ? Qt::Key_4 : Qt::Key_Left, true};
            case 85:
                return {NumLock ? Qt::Key_6 : Qt::Key_Right, true};
            default:
                break;
        }
        const char c = Letter(code);
        if (c == ',') return {Qt::Key_Comma, false};
        return {Qt::Key_A + (c - 'a'), false};
    }
};

QString Letters(const DirectionStates& s) {
    return QString(s.Up ? "U" : "") + (s.Down ? "D" : "") + (s.Left ? "L" : "") +
           (s.Right ? "R" : "");
}

}  // namespace

class TestInput : public QObject {
    Q_OBJECT
private slots:
    void bindings_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("direction");
        QTest::newRow("K") << int(Qt::Key_K) << false << int(DirUp);
        QTest::newRow("cursor up") << int(Qt::Key_Up) << false << int(DirUp);
        QTest::newRow("keypad 8, NumLock on") << int(Qt::Key_8) << true << int(DirUp);
        QTest::newRow("keypad 8, NumLock off") << int(Qt::Key_Up) << true << int(DirUp);
        QTest::newRow("J") << int(Qt::Key_J) << false << int(DirDown);
        QTest::newRow("cursor down") << int(Qt::Key_Down) << false << int(DirDown);
        QTest::newRow("keypad 2") << int(Qt::Key_2) << true << int(DirDown);
        QTest::newRow("keypad 2, NumLock off") << int(Qt::Key_Down) << true << int(DirDown);
        QTest::newRow("H") << int(Qt::Key_H) << false << int(DirLeft);
        QTest::newRow("cursor left") << int(Qt::Key_Left) << false << int(DirLeft);
        QTest::newRow("keypad 4") << int(Qt::Key_4) << true << int(DirLeft);
        QTest::newRow("L") << int(Qt::Key_L) << false << int(DirRight);
        QTest::newRow("cursor right") << int(Qt::Key_Right) << false << int(DirRight);
        QTest::newRow("keypad 6") << int(Qt::Key_6) << true << int(DirRight);
        QTest::newRow("digit 8 on the main row") << int(Qt::Key_8) << false << 0;
        QTest::newRow("keypad 5") << int(Qt::Key_5) << true << 0;
        QTest::newRow("space") << int(Qt::Key_Space) << false << 0;
        QTest::newRow("W") << int(Qt::Key_W) << false << 0;
    }
    void bindings() {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(int, direction);
        QCOMPARE(int(KeyboardState::DirectionOf(key, keypad)), direction);
    }

    // A script of what the player does, played against both key sources: the X server's key
    // map and, where there is none, the application's key events. Steps: +key and -key
    // (press, release), "away" and "back" (another program comes in front, ours returns),
    // "popup" and "popdown" (a menu takes the keys, and gives them back), "numlock" (press
    // and release NumLock), "dvorak" (the keyboard mapping changes).
    void snapshotSources_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("x11");     // states at the end, as letters U D L R
        QTest::addColumn<QString>("events");  // the same through the key events
        QTest::newRow("held before activation") << "away +Right back"
                                                << "R"
                                                << "";
        QTest::newRow("held before activation, released in front") << "away +Right back -Right"
                                                                   << ""
                                                                   << "";
        QTest::newRow("held while the window is not in front") << "+Right away"
                                                               << ""
                                                               << "";
        QTest::newRow("released while another program is in front") << "+Right away -Right back"
                                                                    << ""
                                                                    << "";
        QTest::newRow("released while someone else held the keyboard")
            << "+Right grab -Right ungrab"
            << ""
            << "R";
        QTest::newRow("held across a menu") << "+Right popup popdown"
                                            << "R"
                                            << "R";
        QTest::newRow("released while a popup has focus") << "+Left popup -Left popdown +Up"
                                                          << "U"
                                                          << "U";
        QTest::newRow("pressed while a popup has focus") << "popup +Down popdown"
                                                         << "D"
                                                         << "D";
        QTest::newRow("NumLock changed while a keypad key is held") << "+KP8 numlock"
                                                                    << "U"
                                                                    << "U";
        QTest::newRow("keypad key released after NumLock changed") << "+KP8 numlock -KP8"
                                                                   << ""
                                                                   << "";
        QTest::newRow("keypad with NumLock off") << "numlock +KP4 +KP2"
                                                 << "DL"
                                                 << "DL";
        QTest::newRow("two keys of one state, one released") << "+Up +k -Up"
                                                             << "U"
                                                             << "U";
        QTest::newRow("two keys of one state, both released") << "+Up +k -Up -k"
                                                              << ""
                                                              << "";
        QTest::newRow("several states at once") << "+h +Down +KP6"
                                                << "DLR"
                                                << "DLR";
        QTest::newRow("keys that do not steer") << "+w +8 +p +NumLock"
                                                << ""
                                                << "";
        QTest::newRow("mapping changed, then pressed") << "dvorak +j +l +p"
                                                       << "LR"
                                                       << "LR";
        QTest::newRow("mapping changed while held") << "+j dvorak"
                                                    << "L"
                                                    << "D";
    }
    void snapshotSources() {
        QFETCH(QString, script);
        QFETCH(QString, x11);
        QFETCH(QString, events);
        auto* board = new Keyboard;
        auto* server = new X11Keyboard(std::unique_ptr<KeyboardServer>(board));
        auto* learnt = new KeyEventSource;
        bool active = true;
        SteeringInput fromServer([&] { return active; }, std::unique_ptr<KeySource>(server),
                                 nullptr);
        SteeringInput fromEvents([&] { return active; }, std::unique_ptr<KeySource>(learnt),
                                 nullptr);
        QObject window, popup;
        QObject* focus = &window;
        fromServer.Snapshot();  // the key map is learnt once before the script starts
        bool grabbed = false;
        auto deliver = [&](QEvent::Type type, uint8_t code) {
            if (!active || grabbed) return;                      // another program has the keyboard
            server->KeyChanged(code, type == QEvent::KeyPress);  // the X event itself
            const auto [key, keypad] = board->QtKey(code);
            QKeyEvent e(type, key, keypad ? Qt::KeypadModifier : Qt::NoModifier, code, 0, 0);
            QCoreApplication::sendEvent(focus, &e);
        };
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            if (step.startsWith('+') || step.startsWith('-')) {
                const uint8_t code = Keyboard::Code(step.mid(1));
                if (step.startsWith('+')) {
                    board->Down.insert(code);
                    deliver(QEvent::KeyPress, code);
                } else {
                    board->Down.erase(code);
                    deliver(QEvent::KeyRelease, code);
                }
            } else if (step == "away" || step == "back") {
                active = step == "back";
                server->FocusChanged();
                QEvent e(active ? QEvent::ApplicationActivate : QEvent::ApplicationDeactivate);
                QCoreApplication::sendEvent(qApp, &e);
            } else if (step == "popup" || step == "popdown") {
                focus = step == "popup" ? &popup : &window;
                server->FocusChanged();  // the popup's keyboard grab moves the X focus
            } else if (step == "grab" || step == "ungrab") {
                grabbed = step == "grab";  // someone else takes the keyboard, and says nothing
            } else if (step == "numlock") {
                deliver(QEvent::KeyPress, 77);
                deliver(QEvent::KeyRelease, 77);
                board->NumLock = !board->NumLock;
            } else if (step == "dvorak") {
                board->Dvorak = true;
                server->MappingChanged();
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
        }
        QCOMPARE(Letters(fromServer.Snapshot()), x11);
        QCOMPARE(Letters(fromEvents.Snapshot()), events);
    }

    // The server is asked only when our own key map may be wrong: play with no key held
    // costs no round trip per tick.
    void keyMapAskedOnlyWhenInDoubt() {
        auto* board = new Keyboard;
        X11Keyboard keys{std::unique_ptr<KeyboardServer>(board)};
        auto asked = [&](int snapshots) {
            const int before = board->Queries;
            for (int i = 0; i < snapshots; ++i) keys.Held();
            return board->Queries - before;
        };
        QCOMPARE(asked(1), 1);      // nothing known yet
        QCOMPARE(asked(5), 0);      // nothing held
        keys.KeyChanged(25, true);  // w: does not steer
        QCOMPARE(asked(3), 0);
        board->Down.insert(114);
        keys.KeyChanged(114, true);  // Right
        QCOMPARE(asked(3), 3);       // a release could go astray while it is held
        board->Down.erase(114);
        keys.KeyChanged(114, false);
        QCOMPARE(asked(3), 1);  // the release is checked once
        keys.FocusChanged();
        QCOMPARE(asked(3), 1);
        board->Down.insert(113);  // Left held while the focus was elsewhere
        keys.FocusChanged();
        QCOMPARE(Letters(keys.Held()), QString("L"));
    }

    void heldStateFollowsPressAndRelease() {
        KeyboardState k;
        k.Press(Qt::Key_Left, false, 113, false);
        k.Press(Qt::Key_K, false, 45, false);
        QCOMPARE(k.States(), (DirectionStates{true, false, true, false}));
        k.Release(Qt::Key_Left, false, 113, true);  // auto-repeat release: still held
        QCOMPARE(k.States().Left, true);
        k.Release(Qt::Key_Left, false, 113, false);
        QCOMPARE(k.States(), (DirectionStates{true, false, false, false}));
        k.Release(Qt::Key_J, false, 44, false);  // no matching press
        QCOMPARE(k.States(), (DirectionStates{true, false, false, false}));
        k.Clear();
        QCOMPARE(k.States(), DirectionStates{});
    }

    void twoKeysForOneDirection() {
        KeyboardState k;
        k.Press(Qt::Key_Up, false, 111, false);
        k.Press(Qt::Key_K, false, 45, false);
        k.Release(Qt::Key_Up, false, 111, false);
        QVERIFY(k.States().Up);  // K is still down
    }

    void keypadReleaseAfterNumLockChange() {
        KeyboardState k;
        k.Press(Qt::Key_8, true, 80, false);     // NumLock on
        k.Release(Qt::Key_Up, true, 80, false);  // NumLock switched off meanwhile
        QCOMPARE(k.States(), DirectionStates{});
    }

    // The keyboard and a controller together: either can set a state, both add up, and
    // neither counts while the window is not in front.
    void keyboardAndControllerMerged() {
        struct HeldKeys final : KeySource {
            DirectionStates Now;
            DirectionStates Held() override { return Now; }
        };
        auto* keys = new HeldKeys;
        bool active = true;
        SteeringInput input([&] { return active; }, std::unique_ptr<KeySource>(keys),
                            std::make_unique<ControllerInput>());
        input.StartController();  // SDL's joysticks, for the virtual one below
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        QVERIFY2(index >= 0, SDL_GetError());
        SDL_Joystick* device = SDL_JoystickOpen(index);
        QVERIFY(device);
        input.Snapshot();  // the controller is opened here
        keys->Now.Left = true;
        QCOMPARE(Letters(input.Snapshot()), QString("L"));
        SDL_JoystickSetVirtualAxis(device, 1, -32768);  // stick up
        QCOMPARE(Letters(input.Snapshot()), QString("UL"));
        keys->Now.Up = true;
        keys->Now.Left = false;
        QCOMPARE(Letters(input.Snapshot()), QString("U"));
        keys->Now = {};
        QCOMPARE(Letters(input.Snapshot()), QString("U"));
        SDL_JoystickSetVirtualAxis(device, 0, 32767);  // and right
        keys->Now.Down = true;
        active = false;
        QCOMPARE(Letters(input.Snapshot()), QString(""));
        active = true;
        QCOMPARE(Letters(input.Snapshot()), QString("UDR"));
        SDL_JoystickClose(device);
        SDL_JoystickDetachVirtual(index);
    }

    // A virtual controller, attached after start-up, pushed around, then unplugged.
    void controller_data() {
        QTest::addColumn<bool>("gamepad");
        QTest::newRow("controller with a mapping") << true;
        QTest::newRow("bare joystick with a hat") << false;
    }
    void controller() {
        QFETCH(bool, gamepad);
        ControllerInput pad;
        QVERIFY(pad.Available());
        QCOMPARE(pad.Read(), DirectionStates{});  // nothing plugged in yet
        const int index = gamepad ? SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                                              SDL_CONTROLLER_AXIS_MAX,
                                                              SDL_CONTROLLER_BUTTON_MAX, 0)
                                  : SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
        QVERIFY2(index >= 0, SDL_GetError());
        SDL_Joystick* device = SDL_JoystickOpen(index);
        QVERIFY(device);
        auto set = [&](int x, int y) {
            SDL_JoystickSetVirtualAxis(device, 0, static_cast<Sint16>(x));
            SDL_JoystickSetVirtualAxis(device, 1, static_cast<Sint16>(y));
            return pad.Read();
        };
        QCOMPARE(set(0, 0), DirectionStates{});
        QVERIFY(pad.HasDevice());
        QCOMPARE(set(-32768, 0), (DirectionStates{false, false, true, false}));
        QCOMPARE(set(32767, 0), (DirectionStates{false, false, false, true}));
        QCOMPARE(set(0, -20000), (DirectionStates{true, false, false, false}));
        QCOMPARE(set(0, 20000), (DirectionStates{false, true, false, false}));
        QCOMPARE(set(1500, -1500), DirectionStates{});  // inside the 5% dead zone
        QCOMPARE(set(3000, 3000), (DirectionStates{false, true, false, true}));
        set(0, 0);
        if (gamepad) {
            SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
            QCOMPARE(pad.Read(), (DirectionStates{false, false, true, false}));
            SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0);
        } else {
            SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_UP);
            QCOMPARE(pad.Read(), (DirectionStates{true, false, false, false}));
            SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_CENTERED);
        }
        QCOMPARE(pad.Read(), DirectionStates{});
        SDL_JoystickClose(device);
        QVERIFY(SDL_JoystickDetachVirtual(index) == 0);
        QCOMPARE(pad.Read(), DirectionStates{});
        QVERIFY(!pad.HasDevice());
    }

    void deviceEventsDoNotPileUp() {
        ControllerInput pad;
        for (int i = 0; i < 50; ++i) {
            const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
            QVERIFY(index >= 0);
            SDL_JoystickDetachVirtual(index);
        }
        pad.Read();
        SDL_PumpEvents();
        QCOMPARE(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
    }
};

QTEST_MAIN(TestInput)
#include "test_input.moc"
