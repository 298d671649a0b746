// Tick timer alarm over timerfd: armed with the time left, read when it becomes readable.
// SPDX-License-Identifier: MIT
#include "TimerFdWake.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>

namespace quorrel {

namespace {
constexpr int64_t NsPerSecond = 1'000'000'000;
constexpr int64_t NsPerMs = 1'000'000;
}  // namespace

TimerFdWake::TimerFdWake(const MonotonicClock& clock, QObject* parent)
    : QObject(parent), Clock(clock) {
    Fallback.setSingleShot(true);
    Fallback.setTimerType(Qt::PreciseTimer);
    connect(&Fallback, &QTimer::timeout, this, &TimerFdWake::Rang);
    Fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (Fd < 0) {
        std::perror("quorrel: timerfd_create; ticks wake on whole milliseconds");
        return;
    }
    Notifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    connect(Notifier.get(), &QSocketNotifier::activated, this, &TimerFdWake::Rang);
}

TimerFdWake::~TimerFdWake() {
    Notifier.reset();
    if (Fd >= 0) close(Fd);
}

void TimerFdWake::ArmAt(int64_t deadlineNs) {
    // At least 1 ns: an all-zero time would disarm the timerfd instead of ringing at once.
    const int64_t left = std::max<int64_t>(deadlineNs - Clock.NowNs(), 1);
    if (Fd < 0) {
        Fallback.start(static_cast<int>(std::min<int64_t>((left + NsPerMs - 1) / NsPerMs, INT32_MAX)));
        return;
    }
    itimerspec alarm{};
    alarm.it_value.tv_sec = static_cast<time_t>(left / NsPerSecond);
    alarm.it_value.tv_nsec = static_cast<long>(left % NsPerSecond);
    timerfd_settime(Fd, 0, &alarm, nullptr);
}

void TimerFdWake::Disarm() {
    Fallback.stop();
    if (Fd < 0) return;
    // Setting the time also drops an expiry that is not read yet, so nothing rings after this.
    const itimerspec off{};
    timerfd_settime(Fd, 0, &off, nullptr);
}

void TimerFdWake::Rang() {
    if (Fd >= 0) {
        uint64_t expirations = 0;
        // Nothing to read: disarmed or re-armed after it became readable; not a ring.
        if (read(Fd, &expirations, sizeof expirations) != sizeof expirations) return;
    }
    if (Ring) Ring();
}

}  // namespace quorrel
