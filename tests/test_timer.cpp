// The tick timer's schedule, stepped by hand through an injected clock.
// SPDX-License-Identifier: MIT
#include <sys/timerfd.h>
#include <unistd.h>

#include <QtTest>
#include <filesystem>

#include "ManualClock.h"
#include "ManualWake.h"
#include "TickTimer.h"
#include "TimerFdWake.h"

using namespace quorrel;
using fakes::ManualClock;
using fakes::ManualWake;

namespace {

// A timer on a hand-driven clock and alarm that records the lag count of each tick. Time
// moves only to the moments the timer's alarm is set for, as a sleeping event loop would:
// a timer that forgets to set its alarm never ticks here.
struct Rig {
    ManualClock Clock;
    ManualWake Wake;
    TickTimer Timer{Clock, Wake};
    std::vector<int> Lags;
    std::vector<int64_t> TickMs;  // the clock's whole milliseconds at each tick
    int Rings = 0;
    Rig() {
        Timer.OnTimer = [this](int lag) {
            Lags.push_back(lag);
            TickMs.push_back(Clock.Ns / 1'000'000);
        };
        Timer.SetActive(true);
    }
    // Moves the clock on by `ms`, ringing the alarm `lateNs` after each deadline that falls
    // within; returns how many ticks came.
    size_t Run(int64_t ms, int64_t lateNs = 0) {
        const size_t before = Lags.size();
        const int64_t end = Clock.Ns + ms * 1'000'000;
        // Each ring moves time on unless the interval is 0; a bound keeps a fault from spinning.
        for (int guard = 0; Wake.Deadline && *Wake.Deadline + lateNs <= end && guard < 100'000;
             ++guard) {
            Clock.Ns = std::max(Clock.Ns, *Wake.Deadline + lateNs);
            Wake.RingNow();
            ++Rings;
        }
        Clock.Ns = end;
        return Lags.size() - before;
    }
};

// The kernel's monotonic clock, the one a timerfd sleeps on.
int64_t KernelNowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * int64_t{1'000'000'000} + t.tv_nsec;
}

// The process's timerfds, found by what their descriptors link to.
std::vector<int> TimerFds() {
    std::vector<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:[timerfd]")
            fds.push_back(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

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
        r.Clock.AdvanceMs(lateMs);  // the alarm rings this late
        QVERIFY(r.Wake.RingNow());
        QCOMPARE(r.Lags.size(), size_t{1});
        QCOMPARE(r.Lags.back(), lag);
    }

    void intervalZeroTicksOnEveryPass() {
        Rig r;
        r.Timer.SetInterval(0);
        r.Timer.SetEnabled(true);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(r.Wake.Deadline.value_or(INT64_MAX), r.Clock.Ns / 1'000'000 * 1'000'000);
            r.Wake.RingNow();  // no time passes
        }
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
            QVERIFY(r.Wake.Deadline && *r.Wake.Deadline <= r.Clock.Ns);  // rings at once
            r.Wake.RingNow();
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
        r.Wake.RingNow();
        QCOMPARE(deepest, 1);
    }

    // The rate at every speed of play, however late within a millisecond the alarm rings:
    // the next tick is due a whole interval of the clock's milliseconds after the one the last
    // tick fired in, so the lateness does not add up. An alarm later than a millisecond moves
    // the schedule on; the missed time is never caught up in a burst.
    void nominalRate_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("phaseUs");  // where in its millisecond the timer is enabled
        QTest::addColumn<int>("lateUs");   // how late the alarm rings after its deadline
        QTest::addColumn<int>("spacingMs");
        QTest::newRow("level 1, on time") << 100 << 0 << 0 << 100;
        QTest::newRow("level 1, late in the millisecond") << 100 << 700 << 950 << 100;
        QTest::newRow("level 5") << 60 << 300 << 400 << 60;
        QTest::newRow("level 9") << 20 << 999 << 500 << 20;
        QTest::newRow("level 9, ringing on the boundary") << 20 << 0 << 999 << 20;
        QTest::newRow("1 ms") << 1 << 500 << 200 << 1;
        QTest::newRow("level 9, 2.5 ms late") << 20 << 0 << 2500 << 22;
    }
    void nominalRate() {
        QFETCH(int, interval);
        QFETCH(int, phaseUs);
        QFETCH(int, lateUs);
        QFETCH(int, spacingMs);
        Rig r;
        r.Clock.Ns += phaseUs * int64_t{1000};
        r.Timer.SetInterval(interval);
        r.Timer.SetEnabled(true);
        const int64_t startMs = r.Clock.Ns / 1'000'000;
        const size_t ticks = r.Run(int64_t{100} * spacingMs, lateUs * int64_t{1000});
        // The last tick may fall just after the run when the alarm is late.
        QVERIFY2(ticks == 100 || (lateUs > 0 && ticks == 99), qPrintable(QString::number(ticks)));
        QCOMPARE(r.TickMs.front() - startMs, spacingMs);
        for (size_t i = 1; i < r.TickMs.size(); ++i) QCOMPARE(r.TickMs[i] - r.TickMs[i - 1], spacingMs);
        for (int lag : r.Lags) QCOMPARE(lag, 1);
        // An alarm on time is set for the tick's own millisecond: no ring finds nothing due.
        if (lateUs == 0) QCOMPARE(r.Rings, static_cast<int>(ticks));
    }

    // A new interval applies from the last tick: a level advance or a load does not wait out
    // the old one.
    void newIntervalCountsFromTheLastTick() {
        Rig r;
        r.Timer.SetEnabled(true);
        QCOMPARE(r.Run(100), size_t{1});
        r.Run(10);
        r.Timer.SetInterval(90);
        QCOMPARE(r.Run(79), size_t{0});
        QCOMPARE(r.Run(1), size_t{1});
        r.Timer.SetInterval(0);
        QVERIFY(r.Wake.Deadline && *r.Wake.Deadline <= r.Clock.Ns);  // due at once
    }

    // The real event loop and clock: counted in the clock's whole milliseconds, as the schedule
    // is, ticks are never early, whatever the alarm does.
    void realLoopNeverEarly() {
        SteadyClock clock;
        TickTimer timer(clock);
        std::vector<int64_t> at;
        timer.OnTimer = [&](int) { at.push_back(clock.NowNs() / 1'000'000); };
        timer.SetInterval(15);
        timer.SetActive(true);
        const int64_t enabledAtMs = clock.NowNs() / 1'000'000;
        timer.SetEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 8, 5000);
        timer.SetEnabled(false);
        QVERIFY(at.front() - enabledAtMs >= 15);
        for (size_t i = 1; i < at.size(); ++i) QVERIFY(at[i] - at[i - 1] >= 15);
    }

    // The timerfd alarm: rings once, not before its deadline, a passed deadline at once, and a
    // disarmed or replaced alarm not at all.
    void timerFdAlarm() {
        SteadyClock clock;
        TimerFdWake wake(clock);
        std::vector<int64_t> rang;
        wake.Ring = [&] { rang.push_back(clock.NowNs()); };
        const int64_t deadline = clock.NowNs() + 5'000'000;
        wake.ArmAt(deadline);
        QTRY_COMPARE_WITH_TIMEOUT(rang.size(), size_t{1}, 5000);
        QVERIFY(rang[0] >= deadline);
        wake.ArmAt(clock.NowNs() - 1'000'000);  // already passed
        QTRY_COMPARE_WITH_TIMEOUT(rang.size(), size_t{2}, 5000);
        wake.ArmAt(clock.NowNs() + 1'000'000);
        wake.ArmAt(clock.NowNs() + 3'600'000'000'000);  // replaces the first
        QTest::qWait(30);
        wake.ArmAt(clock.NowNs() - 1'000'000);  // rings when the loop next looks, unless...
        wake.Disarm();
        QTest::qWait(30);
        QCOMPARE(rang.size(), size_t{2});
    }
    // What the timerfd is armed with, read back from the kernel: exactly the time from the
    // clock's now to the deadline, whole seconds and the rest, neither earlier nor later; a
    // deadline passed is the shortest wait there is, not a disarmed timer. The clock stands
    // still, so the deadline's moment on the kernel's clock lies between the instants read
    // before arming and after reading the alarm back, and an alarm that rings comes no sooner.
    void timerFdArmsTheWholeWait_data() {
        QTest::addColumn<qint64>("leftNs");
        QTest::addColumn<qint64>("armedNs");
        QTest::newRow("a level 1 tick") << qint64{100'000'000} << qint64{100'000'000};
        QTest::newRow("under a millisecond") << qint64{999'999} << qint64{999'999};
        QTest::newRow("a millisecond and a bit") << qint64{1'000'001} << qint64{1'000'001};
        QTest::newRow("a second and a nanosecond") << qint64{1'000'000'001} << qint64{1'000'000'001};
        QTest::newRow("seconds and a fraction") << qint64{2'500'000'123} << qint64{2'500'000'123};
        QTest::newRow("due now") << qint64{0} << qint64{1};
        QTest::newRow("passed an hour ago") << qint64{-3'600'000'000'000} << qint64{1};
    }
    void timerFdArmsTheWholeWait() {
        QFETCH(qint64, leftNs);
        QFETCH(qint64, armedNs);
        ManualClock clock;
        const std::vector<int> others = TimerFds();
        TimerFdWake wake(clock);
        std::vector<int> fds = TimerFds();
        std::erase_if(fds, [&](int fd) { return std::count(others.begin(), others.end(), fd); });
        QCOMPARE(fds.size(), size_t{1});
        int64_t rangAt = 0;
        int rings = 0;
        wake.Ring = [&] {
            rangAt = KernelNowNs();
            ++rings;
        };

        const int64_t before = KernelNowNs();
        wake.ArmAt(clock.Ns + leftNs);
        itimerspec armed{};
        QCOMPARE(timerfd_gettime(fds[0], &armed), 0);
        const int64_t after = KernelNowNs();
        const int64_t remaining = armed.it_value.tv_sec * int64_t{1'000'000'000} + armed.it_value.tv_nsec;
        QCOMPARE(armed.it_interval.tv_sec, time_t{0});  // once, not again and again
        QCOMPARE(armed.it_interval.tv_nsec, 0L);
        QVERIFY2(remaining <= armedNs, qPrintable(QString::number(remaining)));  // never late
        QVERIFY2(remaining >= armedNs - (after - before),  // never early
                 qPrintable(QString("%1 of %2").arg(remaining).arg(armedNs)));
        if (armedNs > 100'000'000) return;  // the ring itself only where it comes soon
        QEventLoop loop;
        wake.Ring = [&, inner = wake.Ring] {
            inner();
            loop.quit();
        };
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(rings, 1);
        QVERIFY2(rangAt >= before + armedNs, qPrintable(QString::number(rangAt - before)));
    }

    // On the real loop, each wake-up of the timer is a tick: an alarm set for less than the
    // whole wait (the rest of a millisecond, say) wakes the program up to a thousand times a
    // second for nothing, and only the count shows it.
    void oneWakeUpPerTick() {
        SteadyClock clock;
        TimerFdWake wake(clock);
        TickTimer timer(clock, wake);
        int ticks = 0, rings = 0;
        wake.Ring = [&, inner = wake.Ring] {
            ++rings;
            inner();
        };
        timer.OnTimer = [&](int) { ++ticks; };
        timer.SetInterval(20);
        timer.SetActive(true);
        timer.SetEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 5000);
        timer.SetEnabled(false);
        QVERIFY2(rings <= ticks + 1, qPrintable(QString("%1 wake-ups for %2 ticks").arg(rings).arg(ticks)));
    }
};

QTEST_GUILESS_MAIN(TestTimer)
#include "test_timer.moc"
