// Steering keys and the game controller.
// SPDX-License-Identifier: MIT
#include <SDL.h>
#include <xkbcommon/xkbcommon.h>

#include <QtTest>
#include <set>

#include "FakeCompositor.h"
#include "GameState.h"
#include "KeyBindings.h"
#include "KeyEvents.h"
#include "KeyMapSource.h"
#include "ManualClock.h"
#include "RecordingPads.h"
#include "SteeringInput.h"
#include "WaylandKeyboardServer.h"
#include "WaylandKeys.h"
#include "XKeyEvent.h"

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
    // Qt on Wayland reports the keypad's digits without Qt::KeypadModifier.
    bool KeypadFlag = true;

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

    // The keysym the key sends now, as a key event's native virtual key.
    uint32_t Keysym(uint8_t code) const {
        switch (code) {
            case 111:
                return 0xff52;
            case 116:
                return 0xff54;
            case 113:
                return 0xff51;
            case 114:
                return 0xff53;
            case 17:
                return '8';
            case 77:
                return 0xff7f;
            case 80:
                return NumLock ? 0xffb8 : 0xff97;
            case 88:
                return NumLock ? 0xffb2 : 0xff99;
            case 83:
                return NumLock ? 0xffb4 : 0xff96;
            case 85:
                return NumLock ? 0xffb6 : 0xff98;
            default:
                return uint32_t(Letter(code));
        }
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
                return NumLock ? std::pair{int(Qt::Key_8), KeypadFlag}
                               : std::pair{int(Qt::Key_Up), true};
            case 88:
                return NumLock ? std::pair{int(Qt::Key_2), KeypadFlag}
                               : std::pair{int(Qt::Key_Down), true};
            case 83:
                return NumLock ? std::pair{int(Qt::Key_4), KeypadFlag}
                               : std::pair{int(Qt::Key_Left), true};
            case 85:
                return NumLock ? std::pair{int(Qt::Key_6), KeypadFlag}
                               : std::pair{int(Qt::Key_Right), true};
            default:
                break;
        }
        const char c = Letter(code);
        if (c == ',') return {Qt::Key_Comma, false};
        return {Qt::Key_A + (c - 'a'), false};
    }
};

// A keymap as a compositor sends it: xkbcommon's text of a US layout, or a variant of it.
std::string XkbKeymap(const char* variant) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", variant, nullptr};
    xkb_keymap* map = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!map) qFatal("no keymap for us(%s): is xkb-data installed?", variant);
    char* text = xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string out(text);
    free(text);
    xkb_keymap_unref(map);
    xkb_context_unref(context);
    return out;
}

QString Letters(const DirectionStates& s) {
    return QString(s.Up ? "U" : "") + (s.Down ? "D" : "") + (s.Left ? "L" : "") +
           (s.Right ? "R" : "");
}

}  // namespace

class TestInput : public QObject {
    Q_OBJECT
private slots:
    // Qt key events, as the key-event source sees them. A keysym of 0 is a platform that
    // gives none (offscreen); Qt on Wayland reports keypad digits without the keypad flag but
    // with their keypad keysym.
    void bindings_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<int>("direction");
        QTest::newRow("K") << int(Qt::Key_K) << false << 0u << int(DirUp);
        QTest::newRow("cursor up") << int(Qt::Key_Up) << false << 0u << int(DirUp);
        QTest::newRow("keypad 8, NumLock on") << int(Qt::Key_8) << true << 0u << int(DirUp);
        QTest::newRow("keypad 8, NumLock off") << int(Qt::Key_Up) << true << 0u << int(DirUp);
        QTest::newRow("J") << int(Qt::Key_J) << false << 0u << int(DirDown);
        QTest::newRow("cursor down") << int(Qt::Key_Down) << false << 0u << int(DirDown);
        QTest::newRow("keypad 2") << int(Qt::Key_2) << true << 0u << int(DirDown);
        QTest::newRow("keypad 2, NumLock off") << int(Qt::Key_Down) << true << 0u << int(DirDown);
        QTest::newRow("H") << int(Qt::Key_H) << false << 0u << int(DirLeft);
        QTest::newRow("cursor left") << int(Qt::Key_Left) << false << 0u << int(DirLeft);
        QTest::newRow("keypad 4") << int(Qt::Key_4) << true << 0u << int(DirLeft);
        QTest::newRow("L") << int(Qt::Key_L) << false << 0u << int(DirRight);
        QTest::newRow("cursor right") << int(Qt::Key_Right) << false << 0u << int(DirRight);
        QTest::newRow("keypad 6") << int(Qt::Key_6) << true << 0u << int(DirRight);
        QTest::newRow("digit 8 on the main row") << int(Qt::Key_8) << false << 0u << 0;
        QTest::newRow("keypad 5") << int(Qt::Key_5) << true << 0u << 0;
        QTest::newRow("space") << int(Qt::Key_Space) << false << 0u << 0;
        QTest::newRow("W") << int(Qt::Key_W) << false << 0u << 0;
        QTest::newRow("Wayland: keypad 8 as a digit")
            << int(Qt::Key_8) << false << 0xffb8u << int(DirUp);
        QTest::newRow("Wayland: keypad 6 as a digit")
            << int(Qt::Key_6) << false << 0xffb6u << int(DirRight);
        QTest::newRow("Wayland: keypad 5 as a digit") << int(Qt::Key_5) << false << 0xffb5u << 0;
        QTest::newRow("digit 8 with its keysym") << int(Qt::Key_8) << true << uint('8') << 0;
        QTest::newRow("shifted K with its keysym")
            << int(Qt::Key_K) << false << uint('K') << int(DirUp);
        QTest::newRow("keypad right, NumLock off, with its keysym")
            << int(Qt::Key_Right) << true << 0xff98u << int(DirRight);
    }
    void bindings() {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(uint, keysym);
        QFETCH(int, direction);
        QCOMPARE(int(DirectionOfKey(key, keypad, keysym)), direction);
    }

    // Every keysym a key map can bind to a steering key, and neighbours that must not steer.
    void keysymBindings_data() {
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<int>("direction");
        const std::pair<const char*, std::pair<uint, int>> rows[] = {
            {"k", {'k', DirUp}},
            {"K", {'K', DirUp}},
            {"j", {'j', DirDown}},
            {"J", {'J', DirDown}},
            {"h", {'h', DirLeft}},
            {"H", {'H', DirLeft}},
            {"l", {'l', DirRight}},
            {"L", {'L', DirRight}},
            {"Up", {0xff52, DirUp}},
            {"Down", {0xff54, DirDown}},
            {"Left", {0xff51, DirLeft}},
            {"Right", {0xff53, DirRight}},
            {"KP_Up", {0xff97, DirUp}},
            {"KP_Down", {0xff99, DirDown}},
            {"KP_Left", {0xff96, DirLeft}},
            {"KP_Right", {0xff98, DirRight}},
            {"KP_8", {0xffb8, DirUp}},
            {"KP_2", {0xffb2, DirDown}},
            {"KP_4", {0xffb4, DirLeft}},
            {"KP_6", {0xffb6, DirRight}},
            {"KP_5", {0xffb5, 0}},
            {"KP_Begin", {0xff9d, 0}},
            {"KP_Home", {0xff95, 0}},
            {"KP_Next", {0xff9b, 0}},
            {"digit 8", {'8', 0}},
            {"w", {'w', 0}},
            {"Home", {0xff50, 0}},
            {"NoSymbol", {0, 0}},
            {"+", {'+', 0}},
            {"Cyrillic ka", {0x6cb, 0}},
        };
        for (const auto& [name, row] : rows) QTest::newRow(name) << row.first << row.second;
    }
    void keysymBindings() {
        QFETCH(uint, keysym);
        QFETCH(int, direction);
        QCOMPARE(int(DirectionOfKeysym(keysym)), direction);
    }

    // Raw X events as Qt's connection hands them to the native event filter.
    void xEventDecoding_data() {
        QTest::addColumn<QByteArray>("bytes");  // the first bytes of the 32-byte event
        QTest::addColumn<int>("xkbBase");
        QTest::addColumn<int>("what");
        QTest::addColumn<int>("keycode");
        auto bytes = [](uint8_t a, uint8_t b) {
            QByteArray e(32, '\0');
            e[0] = char(a);
            e[1] = char(b);
            return e;
        };
        QTest::newRow("key press") << bytes(2, 114) << 85 << int(XKeyEvent::KeyDown) << 114;
        QTest::newRow("key release") << bytes(3, 113) << 85 << int(XKeyEvent::KeyUp) << 113;
        QTest::newRow("key press another client sent")
            << bytes(0x82, 111) << 85 << int(XKeyEvent::KeyDown) << 111;
        QTest::newRow("highest keycode") << bytes(3, 255) << 85 << int(XKeyEvent::KeyUp) << 255;
        QTest::newRow("focus in") << bytes(9, 3) << 85 << int(XKeyEvent::Focus) << 0;
        QTest::newRow("focus out") << bytes(10, 0) << 85 << int(XKeyEvent::Focus) << 0;
        QTest::newRow("core mapping notify")
            << bytes(34, 0) << 85 << int(XKeyEvent::MappingChanged) << 0;
        QTest::newRow("XKB new keyboard")
            << bytes(85, 0) << 85 << int(XKeyEvent::MappingChanged) << 0;
        QTest::newRow("XKB map notify")
            << bytes(85, 1) << 85 << int(XKeyEvent::MappingChanged) << 0;
        QTest::newRow("XKB state notify") << bytes(85, 2) << 85 << int(XKeyEvent::Other) << 0;
        QTest::newRow("XKB map notify at another base")
            << bytes(85, 1) << 90 << int(XKeyEvent::Other) << 0;
        QTest::newRow("no XKB extension") << bytes(85, 1) << -1 << int(XKeyEvent::Other) << 0;
        QTest::newRow("button press") << bytes(4, 1) << 85 << int(XKeyEvent::Other) << 0;
        QTest::newRow("keymap notify") << bytes(11, 0) << 85 << int(XKeyEvent::Other) << 0;
    }
    void xEventDecoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, xkbBase);
        QFETCH(int, what);
        QFETCH(int, keycode);
        const XKeyEvent e =
            DecodeXEvent(reinterpret_cast<const uint8_t*>(bytes.constData()), xkbBase);
        QCOMPARE(int(e.What), what);
        QCOMPARE(int(e.Keycode), keycode);
    }

    // A script of what the player does, played against the three key sources: the X server's
    // key map, the Wayland seat's keyboard (enter's key array, key events, keymaps) and,
    // where there is neither, the application's key events. Steps: +key and -key (press,
    // release), "away" and "back" (another program comes in front, ours returns), "hidden"
    // (ours is hidden, straight from in front), "popup" and "popdown" (a menu takes the keys,
    // and gives them back), "grab" and "ungrab" (someone else takes the keyboard: X and a
    // Wayland compositor both move the focus), "numlock" (press and release NumLock),
    // "dvorak" (the keyboard mapping changes), "qtwayland" (Qt reports keypad digits without
    // the keypad flag, as it does on Wayland).
    void snapshotSources_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("x11");      // states at the end, as letters U D L R
        QTest::addColumn<QString>("wayland");  // the same through the Wayland keyboard
        QTest::addColumn<QString>("events");   // the same through the key events
        const char* rows[][4] = {
            {"held before activation", "away +Right back", "R", "R"},
            {"held before activation, released in front", "away +Right back -Right", "", ""},
            {"keypad held before activation, NumLock on", "away +KP2 back", "D", "D"},
            {"keypad held before activation, NumLock off", "numlock away +KP6 back", "R", "R"},
            {"held while the window is not in front", "+Right away", "", ""},
            {"released while another program is in front", "+Right away -Right back", "", ""},
            {"released while hidden", "+Right hidden -Right back", "", ""},
            {"released while someone else held the keyboard", "+Right grab -Right ungrab", "", ""},
            {"held across a menu", "+Right popup popdown", "R", "R"},
            {"released while a popup has focus", "+Left popup -Left popdown +Up", "U", "U"},
            {"pressed while a popup has focus", "popup +Down popdown", "D", "D"},
            {"NumLock changed while a keypad key is held", "+KP8 numlock", "U", "U"},
            {"keypad key released after NumLock changed", "+KP8 numlock -KP8", "", ""},
            {"keypad with NumLock off", "numlock +KP4 +KP2", "DL", "DL"},
            {"keypad digits without the keypad flag", "qtwayland +KP8 +KP6", "UR", "UR"},
            {"two keys of one state, one released", "+Up +k -Up", "U", "U"},
            {"two keys of one state, both released", "+Up +k -Up -k", "", ""},
            {"several states at once", "+h +Down +KP6", "DLR", "DLR"},
            {"keys that do not steer", "+w +8 +p +NumLock", "", ""},
            {"mapping changed, then pressed", "dvorak +j +l +p", "LR", "LR"},
            {"mapping changed while held", "+j dvorak", "L", "L"},
        };
        // The key events cannot know what was held before they began, nor what a mapping
        // change did to a key already down, nor of a release that went to someone else.
        const std::map<QString, QString> events = {
            {"held before activation", ""},
            {"keypad held before activation, NumLock on", ""},
            {"keypad held before activation, NumLock off", ""},
            {"released while someone else held the keyboard", "R"},
            {"mapping changed while held", "D"},
        };
        for (const auto& [name, script, x11, wayland] : rows) {
            const auto it = events.find(name);
            QTest::newRow(name) << script << x11 << wayland
                                << (it == events.end() ? QString(x11) : it->second);
        }
    }
    void snapshotSources() {
        QFETCH(QString, script);
        QFETCH(QString, x11);
        QFETCH(QString, wayland);
        QFETCH(QString, events);
        auto* board = new Keyboard;
        auto* server = new KeyMapSource(std::unique_ptr<KeyboardServer>(board));
        auto seat = std::make_unique<WaylandKeys>();
        WaylandKeys* wl = seat.get();
        auto* learnt = new KeyEventSource;
        bool active = true;
        SteeringInput fromServer([&] { return active; }, std::unique_ptr<KeySource>(server),
                                 nullptr);
        SteeringInput fromSeat([&] { return active; }, WatchedKeyMap(std::move(seat)), nullptr);
        SteeringInput fromEvents([&] { return active; }, std::unique_ptr<KeySource>(learnt),
                                 nullptr);
        QVERIFY(wl->SetKeymap(XkbKeymap("")));  // the compositor sends it with the keyboard
        QObject window, popup;
        QObject* focus = &window;
        fromServer.Snapshot();  // the key map is learnt once before the script starts
        fromSeat.Snapshot();
        bool grabbed = false;
        auto deliver = [&](QEvent::Type type, uint8_t code) {
            if (!active || grabbed) return;                      // another program has the keyboard
            server->KeyChanged(code, type == QEvent::KeyPress);  // the X event itself
            wl->Key(code - 8u, type == QEvent::KeyPress);        // and the Wayland one
            const auto [key, keypad] = board->QtKey(code);
            QKeyEvent e(type, key, keypad ? Qt::KeypadModifier : Qt::NoModifier, code,
                        board->Keysym(code), 0);
            QCoreApplication::sendEvent(focus, &e);
        };
        auto enter = [&] {  // one of our surfaces gets focus, with the keys down now
            std::vector<uint32_t> keys;
            for (uint8_t c : board->Down) keys.push_back(c - 8u);
            wl->Enter(keys);
        };
        auto state = [&](Qt::ApplicationState s) {
            QApplicationStateChangeEvent e(s);
            QCoreApplication::sendEvent(qApp, &e);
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
            } else if (step == "away" || step == "back" || step == "hidden") {
                active = step == "back";
                server->FocusChanged();
                if (active)
                    enter();
                else
                    wl->Leave();
                // What Qt sends: ApplicationActivate and ApplicationDeactivate only with the
                // steps to Active and Inactive, a state change with every step.
                if (step != "hidden") {
                    QEvent e(active ? QEvent::ApplicationActivate : QEvent::ApplicationDeactivate);
                    QCoreApplication::sendEvent(qApp, &e);
                }
                state(step == "back"   ? Qt::ApplicationActive
                      : step == "away" ? Qt::ApplicationInactive
                                       : Qt::ApplicationHidden);
            } else if (step == "popup" || step == "popdown") {
                focus = step == "popup" ? &popup : &window;
                server->FocusChanged();  // the popup's keyboard grab moves the X focus
                wl->Leave();             // and the Wayland focus, to another of our surfaces
                enter();
            } else if (step == "grab" || step == "ungrab") {
                grabbed = step == "grab";  // someone else takes the keyboard
                server->FocusChanged();    // X's focus goes to the grabbing window and back
                if (grabbed)
                    wl->Leave();
                else
                    enter();
            } else if (step == "numlock") {
                deliver(QEvent::KeyPress, 77);
                deliver(QEvent::KeyRelease, 77);
                board->NumLock = !board->NumLock;
            } else if (step == "dvorak") {
                board->Dvorak = true;
                server->MappingChanged();
                QVERIFY(wl->SetKeymap(XkbKeymap("dvorak")));
            } else if (step == "qtwayland") {
                board->KeypadFlag = false;
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
        }
        QCOMPARE(Letters(fromServer.Snapshot()), x11);
        QCOMPARE(Letters(fromSeat.Snapshot()), wayland);
        QCOMPARE(Letters(fromEvents.Snapshot()), events);
    }

    // What the compositor does wrong or rarely: a keymap xkbcommon refuses keeps the one
    // before it; a key code beyond the 256 of a key map is ignored, not written past it.
    void waylandKeyboardOddEvents() {
        auto seat = std::make_unique<WaylandKeys>();
        WaylandKeys* wl = seat.get();
        auto keys = WatchedKeyMap(std::move(seat));
        QVERIFY(wl->SetKeymap(XkbKeymap("")));
        const std::string truncated = XkbKeymap("dvorak").substr(0, 200);
        QVERIFY(!wl->SetKeymap(truncated));
        QVERIFY(!wl->SetKeymap(""));
        const uint32_t held[] = {114 - 8, 300, 0xffffffffu};  // Right, and two out of range
        wl->Enter(held);
        wl->Key(400, true);
        wl->Key(0xfffffff0u, true);
        QCOMPARE(Letters(keys->Held()), QString("R"));  // Right still maps as on "us"
        wl->Key(114 - 8, false);
        QCOMPARE(Letters(keys->Held()), QString(""));
    }

    // Key codes at the edges of the 256 a key map holds (evdev codes, 8 below X's): the
    // lowest, the last that fits, the first beyond, and codes so large that adding 8 wraps
    // them round. Those that fit are kept by enter's array and by key events alike; the others
    // change nothing and call nothing.
    void waylandKeyCodeBounds_data() {
        QTest::addColumn<uint>("evdev");
        QTest::addColumn<int>("keycode");  // -1: beyond the map
        QTest::newRow("0, the lowest") << 0u << 8;
        QTest::newRow("247, the last that fits") << 247u << 255;
        QTest::newRow("248, the first beyond") << 248u << -1;
        QTest::newRow("300") << 300u << -1;
        QTest::newRow("2^32 - 8, which wraps to 0") << 0xfffffff8u << -1;
        QTest::newRow("2^32 - 1, which wraps to 7") << 0xffffffffu << -1;
    }
    void waylandKeyCodeBounds() {
        QFETCH(uint, evdev);
        QFETCH(int, keycode);
        std::array<uint8_t, 32> expected{};
        if (keycode >= 0) expected[size_t(keycode) / 8] = uint8_t(1u << (keycode % 8));
        WaylandKeys wl;
        std::vector<std::pair<int, bool>> calls;
        wl.OnKey = [&](uint8_t code, bool down) { calls.emplace_back(code, down); };
        const uint32_t held[] = {evdev};
        wl.Enter(held);
        QCOMPARE(wl.Keymap(), expected);
        wl.Leave();
        wl.Key(evdev, true);
        QCOMPARE(wl.Keymap(), expected);
        wl.Key(evdev, false);
        QCOMPARE(wl.Keymap(), (std::array<uint8_t, 32>{}));
        using Calls = std::vector<std::pair<int, bool>>;
        const Calls none, both = {{keycode, true}, {keycode, false}};
        QCOMPARE(calls, keycode < 0 ? none : both);
    }

    // The adapter on a compositor of the test's own: what the seat's events do to steering.
    // Steps: "enter:K,K" (focus comes with these keys held: names of the board or evdev
    // numbers), "+K" and "-K" (key events), "leave", "dvorak" (a new keymap), "unplug" and
    // "plug" (a capabilities event without or with the keyboard), "seatgone" (the seat's
    // global is removed).
    void waylandSeat_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("held");
        QTest::addColumn<int>("keyboards");  // held by the adapter at the end
        QTest::addColumn<int>("asked");      // asked for in all
        QTest::newRow("held at enter") << "enter:Right" << "R" << 1 << 1;
        QTest::newRow("enter's array with codes beyond the map")
            << "enter:Right,247,248,4294967295" << "R" << 1 << 1;
        QTest::newRow("pressed after enter") << "enter: +Up" << "U" << 1 << 1;
        QTest::newRow("released after enter") << "enter:Right -Right" << "" << 1 << 1;
        QTest::newRow("leave forgets what is held") << "enter:Right,Up leave" << "" << 1 << 1;
        QTest::newRow("enter's array is all that is held")
            << "enter:Right,Up enter:Left" << "L" << 1 << 1;
        QTest::newRow("a new keymap") << "enter: dvorak +j" << "L" << 1 << 1;
        QTest::newRow("unplugged while held") << "enter:Right unplug" << "" << 0 << 1;
        QTest::newRow("plugged back") << "enter: unplug plug enter: +Down" << "D" << 1 << 2;
        QTest::newRow("plugged back with a key held")
            << "enter: unplug plug enter:Left" << "L" << 1 << 2;
        QTest::newRow("plugged twice over") << "unplug plug unplug plug enter:Left" << "L" << 1 << 3;
        QTest::newRow("capabilities again with the keyboard")
            << "enter: plug +Right" << "R" << 1 << 1;
        QTest::newRow("the seat removed") << "enter:Right seatgone" << "" << 0 << 1;
    }
    void waylandSeat() {
        QFETCH(QString, script);
        QFETCH(QString, held);
        QFETCH(int, keyboards);
        QFETCH(int, asked);
        fakes::FakeCompositor compositor;
        compositor.Keymap(XkbKeymap(""));
        std::unique_ptr<KeySource> keys = MakeWaylandKeySource(compositor.Client());
        QVERIFY(keys);
        compositor.Pump();
        QCOMPARE(compositor.LiveKeyboards(), 1);
        QCOMPARE(keys->Held(), DirectionStates{});
        auto evdev = [](const QString& name) {
            bool number = false;
            const uint32_t n = name.toUInt(&number);
            return number ? n : Keyboard::Code(name) - 8u;
        };
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            if (step.startsWith("enter:")) {
                std::vector<uint32_t> down;
                for (const QString& k : step.mid(6).split(',', Qt::SkipEmptyParts))
                    down.push_back(evdev(k));
                compositor.Enter(down);
            } else if (step.startsWith('+') || step.startsWith('-')) {
                compositor.Key(evdev(step.mid(1)), step.startsWith('+'));
            } else if (step == "leave") {
                compositor.Leave();
            } else if (step == "dvorak") {
                compositor.Keymap(XkbKeymap("dvorak"));
            } else if (step == "unplug" || step == "plug") {
                compositor.PlugKeyboard(step == "plug");
            } else if (step == "seatgone") {
                compositor.RemoveSeat();
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
            keys->Held();  // a tick between any two events
        }
        QCOMPARE(Letters(keys->Held()), held);
        QCOMPARE(compositor.LiveKeyboards(), keyboards);
        QCOMPARE(compositor.KeyboardsAsked, asked);
    }

    // The server is asked only when our own key map may be wrong: play with no key held
    // costs no round trip per tick.
    void keyMapAskedOnlyWhenInDoubt() {
        auto* board = new Keyboard;
        KeyMapSource keys{std::unique_ptr<KeyboardServer>(board)};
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
        QCOMPARE(asked(3), 0);       // while we keep the focus, its release reaches us
        QCOMPARE(Letters(keys.Held()), QString("R"));
        keys.KeyChanged(114, false);  // an auto-repeat sent as a release and a press
        keys.KeyChanged(114, true);
        QCOMPARE(Letters(keys.Held()), QString("R"));
        board->Down.erase(114);
        keys.KeyChanged(114, false);
        QCOMPARE(asked(3), 0);
        QCOMPARE(Letters(keys.Held()), QString(""));
        keys.FocusChanged();
        QCOMPARE(asked(3), 1);
        board->Down.insert(113);  // Left held while the focus was elsewhere
        keys.FocusChanged();
        QCOMPARE(Letters(keys.Held()), QString("L"));
    }

    void heldStateFollowsPressAndRelease() {
        KeyboardState k;
        k.Press(Qt::Key_Left, false, 0, 113, false);
        k.Press(Qt::Key_K, false, 0, 45, false);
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
        k.Press(Qt::Key_Up, false, 0, 111, false);
        k.Press(Qt::Key_K, false, 0, 45, false);
        k.Release(Qt::Key_Up, false, 111, false);
        QVERIFY(k.States().Up);  // K is still down
    }

    void keypadReleaseAfterNumLockChange() {
        KeyboardState k;
        k.Press(Qt::Key_8, true, 0, 80, false);  // NumLock on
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

    // SDL is asked about devices only when something says one may have come or gone: with
    // no device open and nothing queued, a tick makes no call at all; an open device is read
    // (which notices unplugging) and polled only when that queued an event.
    void controllerAsksOnlyWhenTold() {
        QTemporaryDir dir;
        fakes::ManualClock clock;
        auto* pads = new fakes::RecordingPads;
        ControllerInput pad(std::unique_ptr<PadDevices>(pads), clock, dir.path().toStdString());
        auto reads = [&](int n) {
            DirectionStates last;
            for (int i = 0; i < n; ++i) last = pad.Read();
            return last;
        };
        reads(20);
        QCOMPARE(pads->Opens, 1);  // the first look, at start
        QCOMPARE(pads->Polls, 0);
        QCOMPARE(pads->Updates, 0);
        pads->Plugged = pads->Queued = true;  // plugged in: SDL queued its event
        pads->Pushed.Left = true;
        QCOMPARE(Letters(reads(1)), QString("L"));
        QCOMPARE(pads->Polls, 1);
        QVERIFY(pad.HasDevice());
        reads(10);
        QCOMPARE(pads->Polls, 1);
        QCOMPARE(pads->Updates, 10);
        pads->Plugged = false;  // unplugged: the reading queued its event
        pads->Queued = true;
        QCOMPARE(Letters(reads(1)), QString(""));
        QVERIFY(!pad.HasDevice());
        QCOMPARE(pads->Polls, 2);
        reads(10);
        QCOMPARE(pads->Polls, 2);
        QCOMPARE(pads->Updates, 11);
        // The device folder changed: SDL is asked at each read until the device manager has
        // had its time, then no more.
        pad.DevicesChanged();
        reads(5);
        QCOMPARE(pads->Polls, 7);
        clock.Ns += ControllerInput::LookNs - 1;
        reads(1);
        QCOMPARE(pads->Polls, 8);
        clock.Ns += 1;
        reads(5);
        QCOMPARE(pads->Polls, 8);
        // A device that turns up within that time is found and opened.
        pad.DevicesChanged();
        pads->Plugged = true;
        QCOMPARE(Letters(reads(1)), QString("L"));
        QVERIFY(pad.HasDevice());
    }

    // The folder's changes reach the controller through the event loop, also when the folder
    // appears only later (its parent is watched meanwhile); with nothing to watch, SDL is
    // asked at every read, as there is no other way to hear of a device.
    void controllerHearsTheDeviceFolder_data() {
        QTest::addColumn<bool>("existsAtStart");
        QTest::newRow("folder there from the start") << true;
        QTest::newRow("folder made later") << false;
    }
    void controllerHearsTheDeviceFolder() {
        QFETCH(bool, existsAtStart);
        QTemporaryDir dir;
        const QString folder = dir.filePath("input");
        if (existsAtStart) QVERIFY(QDir().mkdir(folder));
        fakes::ManualClock clock;
        auto* pads = new fakes::RecordingPads;
        ControllerInput pad(std::unique_ptr<PadDevices>(pads), clock, folder.toStdString());
        pad.Read();
        QCoreApplication::processEvents();
        pad.Read();
        QCOMPARE(pads->Polls, 0);
        auto changeHeard = [&] {
            return QTest::qWaitFor([&] {
                const int before = pads->Polls;
                pad.Read();
                return pads->Polls > before;
            });
        };
        if (!existsAtStart) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(changeHeard());
            clock.Ns += ControllerInput::LookNs;
            const int before = pads->Polls;
            pad.Read();
            QCOMPARE(pads->Polls, before);
        }
        QFile node(folder + "/event7");
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        QVERIFY(changeHeard());

        auto* blind = new fakes::RecordingPads;
        ControllerInput unwatched(std::unique_ptr<PadDevices>(blind), clock, "");
        for (int i = 0; i < 3; ++i) unwatched.Read();
        QCOMPARE(blind->Polls, 3);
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
