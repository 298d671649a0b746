// Tick timing and CPU cost of our sleeping timer beside a busy-polling reference, on an idle
// machine and with every core loaded; also the game's own CPU at level 1 and its tick rate at
// interval 0 with presentation pacing. Prints a Markdown table.
// SPDX-License-Identifier: MIT
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "TickTimer.h"
#include "Unit1.h"

using namespace quorrel;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    std::vector<double> ErrorMs;  // spacing - interval for each tick after the first
    double CpuPerSecond = 0;      // CPU seconds per wall second
    int Early = 0;                // spacing below the interval in the clock's whole milliseconds
    double TicksPerSecond = 0;    // from the first tick to the last
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

Result Summarise(const std::vector<int64_t>& at, int intervalMs, double cpuSeconds,
                 double wallSeconds) {
    Result r;
    r.CpuPerSecond = cpuSeconds / wallSeconds;
    for (size_t i = 1; i < at.size(); ++i) {
        r.ErrorMs.push_back((at[i] - at[i - 1]) / 1e6 - intervalMs);
        // The schedule is kept in the clock's milliseconds, as the game's clock counts them.
        r.Early += at[i] / 1'000'000 - at[i - 1] / 1'000'000 < intervalMs;
    }
    if (at.size() > 1) r.TicksPerSecond = (at.size() - 1) / ((at.back() - at.front()) / 1e9);
    return r;
}

// Our timer: an alarm set for the millisecond the next tick is due in.
Result RunOurs(int intervalMs, int ticks) {
    SteadyClock clock;
    TickTimer timer(clock);
    std::vector<int64_t> at;
    at.reserve(static_cast<size_t>(ticks) + 1);
    QEventLoop loop;
    timer.OnTimer = [&](int) {
        at.push_back(clock.NowNs());
        if (static_cast<int>(at.size()) > ticks) loop.quit();
    };
    timer.SetInterval(intervalMs);
    timer.SetActive(true);
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    timer.SetEnabled(true);
    loop.exec();
    timer.SetEnabled(false);
    return Summarise(at, intervalMs, CpuSeconds() - cpu0, wall.nsecsElapsed() / 1e9);
}

// The reference: a 0 ms timer that polls a millisecond clock on every pass of the loop and
// ticks once the interval has passed, keeping one core busy.
Result RunBusyPoll(int intervalMs, int ticks) {
    SteadyClock clock;
    std::vector<int64_t> at;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(0);
    int64_t lastMs = clock.NowNs() / 1'000'000;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int64_t ns = clock.NowNs();
        if (ns / 1'000'000 - lastMs < intervalMs) return;
        lastMs = ns / 1'000'000;
        at.push_back(ns);
        if (static_cast<int>(at.size()) > ticks) loop.quit();
    });
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    poll.start();
    loop.exec();
    return Summarise(at, intervalMs, CpuSeconds() - cpu0, wall.nsecsElapsed() / 1e9);
}

// One spinning process per core, until stopped.
std::vector<pid_t> StartHogs() {
    std::vector<pid_t> pids;
    for (long i = 0; i < sysconf(_SC_NPROCESSORS_ONLN); ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long x = 0;
            for (;;) x = x + 1;
        }
        pids.push_back(pid);
    }
    return pids;
}

void StopHogs(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) kill(p, SIGKILL);
    for (pid_t p : pids) waitpid(p, nullptr, 0);
}

void PrintRow(const char* mode, const char* load, int interval, const Result& r) {
    const double nominal = 1000.0 / interval;
    std::printf(
        "| %-9s | %-6s | %3d ms | %5zu | %6.3f | %6.3f | %6.3f | %7.3f | %5d | %8.3f (%+.3f%%) | "
        "%7.3f%% |\n",
        mode, load, interval, r.ErrorMs.size(), Percentile(r.ErrorMs, 0), Percentile(r.ErrorMs, 0.5),
        Percentile(r.ErrorMs, 0.99), Percentile(r.ErrorMs, 1), r.Early, r.TicksPerSecond,
        100 * (r.TicksPerSecond / nominal - 1), 100 * r.CpuPerSecond);
    std::fflush(stdout);
}

// The whole game offscreen with a one-cell worm that never moves (heading 0), so it draws and
// presents every tick without ending: tick rate and CPU at levels 1, 5 and 9, and the tick rate
// at interval 0.
void GameRows(double scale) {
    MainFormOptions options;
    options.UseController = false;
    TMainForm form(options);
    form.show();
    form.activateWindow();
    for (int i = 0; i < 200 && !form.isActiveWindow(); ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    form.NNewClick();
    form.TheGame.State.Direction = 0;
    form.TheGame.State.WormLength = 1;
    // Runs play at `interval` for `seconds`: CPU per wall second, and the tick times.
    auto run = [&](int interval, double seconds, std::vector<int64_t>* at) {
        SteadyClock clock;
        form.DXTimer.SetInterval(interval);
        form.DXTimer.OnTimer = [&](int lag) {
            at->push_back(clock.NowNs());
            form.DXTimerTimer(lag);
        };
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        loop.exec();
        return (CpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
    };
    std::printf("\n| game | ticks/s | nominal | error | early | CPU |\n|---|---|---|---|---|---|\n");
    for (const int level : {1, 5, 9}) {
        const int interval = 100 - 10 * (level - 1);
        std::vector<int64_t> at;
        const double cpu = run(interval, (level == 1 ? 20 : 10) * scale, &at);
        const Result r = Summarise(at, interval, 0, 1);
        const double nominal = 1000.0 / interval;
        std::printf("| level %d (%d ms), draws every tick | %.3f | %.2f | %+.3f%% | %d | %.3f%% |\n",
                    level, interval, r.TicksPerSecond, nominal,
                    100 * (r.TicksPerSecond / nominal - 1), r.Early, 100 * cpu);
    }
    const double refresh = form.screen()->refreshRate();
    std::vector<int64_t> at;
    const double seconds = 4 * scale;
    const double cpu0 = run(0, seconds, &at);
    const double rate = at.size() / seconds;
    std::printf(
        "| interval 0, paced | %.1f ticks/s vs refresh %.1f Hz (%+.1f%%) | CPU %.1f%% |\n",
        rate, refresh, 100 * (rate / refresh - 1), 100 * cpu0);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QUORREL_BENCH_SCALE=0.2 for a quick look; 1 gives at least 100 ticks per row.
    const double scale = qEnvironmentVariableIsSet("QUORREL_BENCH_SCALE")
                             ? qEnvironmentVariable("QUORREL_BENCH_SCALE").toDouble()
                             : 1.0;
    struct Case {
        int Interval, Ticks;
    };
    const Case cases[] = {{100, 150}, {50, 200}, {10, 500}, {1, 2000}};
    std::printf(
        "| timer | load | interval | ticks | min | median | p99 | max | early | ticks/s (vs nominal) "
        "| CPU |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<std::pair<double, double>> level1;  // (ours, busy) CPU at 100 ms
    for (const bool loaded : {false, true}) {
        std::vector<pid_t> hogs;
        if (loaded) hogs = StartHogs();
        for (const Case& c : cases) {
            const int ticks = std::max(20, static_cast<int>(c.Ticks * scale));
            const Result ours = RunOurs(c.Interval, ticks);
            PrintRow("sleeping", loaded ? "loaded" : "idle", c.Interval, ours);
            const Result busy = RunBusyPoll(c.Interval, ticks);
            PrintRow("busy-poll", loaded ? "loaded" : "idle", c.Interval, busy);
            if (c.Interval == 100 && !loaded)
                level1.emplace_back(ours.CpuPerSecond, busy.CpuPerSecond);
        }
        if (loaded) StopHogs(hogs);
    }
    std::printf("\n(early: spacing below the interval counted in the clock's whole milliseconds)\n");
    std::printf("CPU at 100 ms, idle: sleeping %.4f%%, busy-poll %.1f%%, ratio %.0f x\n",
                100 * level1[0].first, 100 * level1[0].second,
                level1[0].second / std::max(level1[0].first, 1e-9));
    GameRows(scale);
    return 0;
}
