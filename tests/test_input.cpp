// Steering keys and the game controller.
#include <SDL.h>

#include <QtTest>

#include "DXInput.h"
#include "GameState.h"

using namespace quorrel;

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

    void inactiveWindowSeesNothing() {
        bool active = true;
        DXInput input([&] { return active; }, nullptr);
        input.Keyboard.Press(Qt::Key_H, false, 43, false);
        QCOMPARE(input.Snapshot(), (DirectionStates{false, false, true, false}));
        active = false;
        QCOMPARE(input.Snapshot(), DirectionStates{});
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

QTEST_GUILESS_MAIN(TestInput)
#include "test_input.moc"
