// The tick timer's schedule, stepped by hand through an injected clock.
#include <QtTest>

#include "ManualClock.h"
#include "TickTimer.h"

using namespace quorrel;
using fakes::ManualClock;

namespace {

// A timer on a hand-driven clock that records the lag count of each tick.
struct Rig {
    ManualClock Clock;
    TickTimer Timer{Clock};
    std::vector<int> Lags;
    Rig() {
        Timer.OnTimer = [this](int lag) { Lags.push_back(lag); };
        Timer.SetActive(true);
    }
    // Advance in steps, polling as the event loop would; returns how many ticks came.
    size_t Run(int64_t ms, int64_t stepMs = 1) {
        const size_t before = Lags.size();
        for (int64_t t = 0; t < ms; t += stepMs) {
            Clock.AdvanceMs(stepMs);
            Timer.Poll();
        }
        return Lags.size() - before;
    }
};

}  // namespace

class TestTimer : public QObject {
    Q_OBJECT
private slots:
    void intervalValues_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("expected");
        QTest::newRow("same") << 100 << 100;
        QTest::newRow("shorter") << 90 << 90;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative becomes zero") << -10 << 0;
        QTest::newRow("most negative") << INT32_MIN << 0;
        QTest::newRow("large") << INT32_MAX << INT32_MAX;
    }
    void intervalValues() {
        QFETCH(int, set);
        QFETCH(int, expected);
        ManualClock clock;
        TickTimer timer(clock);
        QCOMPARE(timer.Interval(), 100);
        QVERIFY(!timer.Enabled());
        timer.SetInterval(set);
        QCOMPARE(timer.Interval(), expected);
    }

    void firstTickOneIntervalAfterEnabling() {
        Rig r;
        r.Clock.AdvanceMs(5000);  // time passed while disabled does not count
        r.Timer.SetEnabled(true);
        QCOMPARE(r.Run(99), size_t{0});
        QCOMPARE(r.Run(1), size_t{1});
        QCOMPARE(r.Lags.back(), 1);
        QCOMPARE(r.Run(100), size_t{1});
    }

    void enablingAnEnabledTimerKeepsItsSchedule() {
        Rig r;
        r.Timer.SetEnabled(true);
        r.Run(60);
        r.Timer.SetEnabled(true);
        QCOMPARE(r.Run(40), size_t{1});  // due at 100, not 160
    }

    void disablingStopsAtOnce() {
        Rig r;
        r.Timer.SetEnabled(true);
        r.Run(50);
        r.Timer.SetEnabled(false);
        QCOMPARE(r.Run(500), size_t{0});
        QVERIFY(!r.Timer.Running());
    }

    void lagCount_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("lag");
        QTest::newRow("on time") << 100 << 100 << 1;
        QTest::newRow("almost two intervals") << 100 << 199 << 1;
        QTest::newRow("three and a half") << 100 << 350 << 3;
        QTest::newRow("interval zero counts milliseconds") << 0 << 7 << 7;
        QTest::newRow("interval zero, no time passed") << 0 << 0 << 1;
    }
    void lagCount() {
        QFETCH(int, interval);
        QFETCH(int, lateMs);
        QFETCH(int, lag);
        Rig r;
        r.Timer.SetInterval(interval);
        r.Timer.SetEnabled(true);
        r.Clock.AdvanceMs(lateMs);
        r.Timer.Poll();
        QCOMPARE(r.Lags.size(), size_t{1});
        QCOMPARE(r.Lags.back(), lag);
    }

    void intervalZeroTicksOnEveryPass() {
        Rig r;
        r.Timer.SetInterval(0);
        r.Timer.SetEnabled(true);
        for (int i = 0; i < 5; ++i) r.Timer.Poll();
        QCOMPARE(r.Lags.size(), size_t{5});
    }

    void pausesWhileInactive() {
        Rig r;
        r.Timer.SetEnabled(true);
        r.Run(50);
        r.Timer.SetActive(false);
        QCOMPARE(r.Run(1000), size_t{0});
        QVERIFY(r.Timer.Enabled());
        r.Timer.SetActive(true);
        QCOMPARE(r.Run(99), size_t{0});  // one full interval after returning
        QCOMPARE(r.Run(1), size_t{1});
        QCOMPARE(r.Lags.back(), 1);
    }

    // A menu held open over the schedule: no tick while it is open, the tick that fell due
    // comes as soon as it closes, and the ticks after it keep the old spacing.
    void pausedByAMenu_data() {
        QTest::addColumn<int>("openAtMs");  // after enabling
        QTest::addColumn<int>("openForMs");
        QTest::addColumn<int>("firstAfterCloseMs");  // 0: at once
        QTest::newRow("overdue when closed") << 30 << 500 << 0;
        QTest::newRow("closed before the tick was due") << 30 << 40 << 30;
        QTest::newRow("closed just as it falls due") << 30 << 70 << 0;
        QTest::newRow("opened at a tick, held three intervals") << 100 << 300 << 0;
    }
    void pausedByAMenu() {
        QFETCH(int, openAtMs);
        QFETCH(int, openForMs);
        QFETCH(int, firstAfterCloseMs);
        Rig r;
        r.Timer.SetEnabled(true);
        const size_t before = r.Run(openAtMs);
        r.Timer.SetPaused(true);
        QCOMPARE(r.Run(openForMs), size_t{0});
        QVERIFY(r.Timer.Enabled());
        r.Timer.SetPaused(false);
        if (firstAfterCloseMs == 0) {
            r.Timer.Poll();  // the wake-up timer is armed for now
            QCOMPARE(r.Lags.size(), before + 1);
        } else {
            QCOMPARE(r.Run(firstAfterCloseMs - 1), size_t{0});
            QCOMPARE(r.Run(1), size_t{1});
        }
        // The next tick is one interval after that one, not after the menu closed.
        QCOMPARE(r.Run(99), size_t{0});
        QCOMPARE(r.Run(1), size_t{1});
    }

    void pauseAndActivationTogether() {
        Rig r;
        r.Timer.SetEnabled(true);
        r.Timer.SetPaused(true);
        r.Timer.SetEnabled(true);  // Start chosen from the menu: schedule kept, still paused
        QCOMPARE(r.Run(300), size_t{0});
        r.Timer.SetActive(false);
        r.Timer.SetPaused(false);
        QCOMPARE(r.Run(300), size_t{0});  // still in the background
        r.Timer.SetActive(true);          // one full interval after returning
        QCOMPARE(r.Run(99), size_t{0});
        QCOMPARE(r.Run(1), size_t{1});
        r.Timer.SetEnabled(false);
        r.Timer.SetPaused(true);
        r.Timer.SetPaused(false);
        QCOMPARE(r.Run(300), size_t{0});  // closing a menu does not start a stopped game
    }

    void enabledWhileInactiveStartsAtActivation() {
        Rig r;
        r.Timer.SetActive(false);
        r.Timer.SetEnabled(true);
        QCOMPARE(r.Run(300), size_t{0});
        r.Timer.SetActive(true);
        QCOMPARE(r.Run(100), size_t{1});
    }

    void tickCanStopTheTimer() {
        Rig r;
        r.Timer.OnTimer = [&](int lag) {
            r.Lags.push_back(lag);
            r.Timer.SetEnabled(false);  // game over from inside the tick
        };
        r.Timer.SetEnabled(true);
        QCOMPARE(r.Run(1000), size_t{1});
    }

    void ticksNeverNest() {
        Rig r;
        int depth = 0, deepest = 0;
        r.Timer.SetInterval(0);
        r.Timer.OnTimer = [&](int) {
            deepest = std::max(deepest, ++depth);
            r.Timer.Poll();  // as a nested event loop (an error box) would
            --depth;
        };
        r.Timer.SetEnabled(true);
        r.Timer.Poll();
        QCOMPARE(deepest, 1);
    }

    // The real event loop and clock: ticks are never early, whatever the wake-up timer does.
    void realLoopNeverEarly() {
        SteadyClock clock;
        TickTimer timer(clock);
        std::vector<int64_t> at;
        timer.OnTimer = [&](int) { at.push_back(clock.NowNs()); };
        timer.SetInterval(15);
        timer.SetActive(true);
        const int64_t enabledAt = clock.NowNs();
        timer.SetEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 8, 5000);
        timer.SetEnabled(false);
        QVERIFY(at.front() - enabledAt >= 15'000'000);
        for (size_t i = 1; i < at.size(); ++i) QVERIFY(at[i] - at[i - 1] >= 15'000'000);
    }
};

QTEST_GUILESS_MAIN(TestTimer)
#include "test_timer.moc"
