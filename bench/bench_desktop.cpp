// The whole game in a real window for the desktop-cost table (bench.sh measures its CPU and
// wake-ups from outside), and the sound cues' start latency through a recording sink.
//   bench_desktop play zero|circle   plays level 1 until killed; prints "ready" once running;
//                                    circling, the worm is steered by keys only: the line
//                                    "key NAME" comes a tick before NAME must be held, and
//                                    "lost" if the worm ever leaves the loop (bench.sh's pilot
//                                    holds the key across that tick)
//   bench_desktop cues SOURCE        plays cues with the device closed, records SOURCE
//   bench_desktop games N [MS]       N new games of MS ms each (100), each ended at a wall;
//                                    memory as it goes
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SoundCues.h"
#include "Unit1.h"

using namespace quorrel;

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The circuit a 40-segment worm runs: the border of columns 2..13 and rows 5..15, 42 cells,
// clockwise. Returns the heading that keeps the head on it.
uint8_t AroundTheLoop(const Position& head) {
    constexpr int32_t Left = 2 * CellSize, Right = 13 * CellSize;
    constexpr int32_t Top = 5 * CellSize, Bottom = 15 * CellSize;
    if (head.Y == Top && head.X < Right) return DirRight;
    if (head.X == Right && head.Y < Bottom) return DirDown;
    if (head.Y == Bottom && head.X > Left) return DirLeft;
    return DirUp;
}

bool OnTheLoop(const Position& p) {
    constexpr int32_t Left = 2 * CellSize, Right = 13 * CellSize;
    constexpr int32_t Top = 5 * CellSize, Bottom = 15 * CellSize;
    return ((p.Y == Top || p.Y == Bottom) && p.X >= Left && p.X <= Right) ||
           ((p.X == Left || p.X == Right) && p.Y >= Top && p.Y <= Bottom);
}

// Lays `n` segments backwards along the loop from the top-left corner, head first.
void LayOnLoop(GameState& s, int n) {
    std::vector<Position> loop;
    Position p{2 * CellSize, 5 * CellSize};
    for (int i = 0; i < 42; ++i) {
        loop.push_back(p);
        switch (AroundTheLoop(p)) {
            case DirRight:
                p.X += CellSize;
                break;
            case DirDown:
                p.Y += CellSize;
                break;
            case DirLeft:
                p.X -= CellSize;
                break;
            default:
                p.Y -= CellSize;
                break;
        }
    }
    s.WormLength = static_cast<uint8_t>(n);
    for (int i = 1; i <= n; ++i) s.Worm[i] = loop[(42 - (i - 1)) % 42];
    s.Direction = AroundTheLoop(s.Worm[1]);
}

int Play(const std::string& scenario) {
    TMainForm form;  // controller and sound as the game itself has them
    form.show();
    form.activateWindow();
    for (int i = 0; i < 400 && !form.isActiveWindow(); ++i) Wait(10);
    // As after loading a saved game: the running caption, level 1, no cue.
    GameState& s = form.TheGame.State;
    s = GameState{};
    s.Level = 1;
    s.FoodX = 18 * CellSize;  // off the loop, so the worm never eats
    s.FoodY = 20 * CellSize;
    if (scenario == "circle") {
        LayOnLoop(s, 40);
        // After each tick: the heading the next tick needs, and whether the worm is still on
        // the loop with the heading the keys gave it.
        form.DXTimer.OnTimer = [&](int lag) {
            form.DXTimerTimer(lag);
            static const char* const Names[] = {"", "Up", "Down", "Left", "Right"};
            const uint8_t next = AroundTheLoop(s.Worm[1]);
            if (!form.DXTimer.Enabled() || !OnTheLoop(s.Worm[1]))
                std::printf("lost\n");
            else if (next != s.Direction)
                std::printf("key %s\n", Names[next]);
            std::fflush(stdout);
        };
    } else {
        s.Worm[1] = {225, 300};  // zero segments: nothing moves, every frame is the same
    }
    form.DXTimer.SetInterval(FirstInterval);
    form.DXTimer.SetEnabled(true);
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}

// Plays each cue a second after the last one ended (the device closed or its stream corked by
// then) and times its first loud sample on the recording.
int CueLatency(const std::string& source) {
    const std::string command =
        "exec parec --raw --format=s16le --rate=44100 --channels=1 "
        "--latency-msec=2 --process-time-msec=1 -d '" +
        source + "' 2>/dev/null";
    FILE* rec = popen(command.c_str(), "r");
    if (!rec) return 1;
    std::atomic<int64_t> armedNs{0}, heardNs{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        int16_t block[64];  // 1.5 ms
        while (!stop && std::fread(block, sizeof block, 1, rec) == 1) {
            if (armedNs == 0 || heardNs != 0) continue;
            for (int16_t v : block)
                if (std::abs(int{v}) > 1000) {
                    heardNs = NowNs();
                    break;
                }
        }
    });
    SoundCues cues;
    for (int i = 0; i < 1000 && !cues.Ready(); ++i) Wait(5);
    if (!cues.HasAudio()) {
        std::printf("no sound server\n");
        stop = true;
        pclose(rec);
        reader.join();
        return 1;
    }
    Wait(1500);  // the recorder running, the device closed after loading
    std::vector<double> latencies;
    double longestPlayMs = 0;  // how long the caller (a tick) was held up by Play
    int streamsAfter = 0, openAfter = 0;
    for (int round = 0; round < 2; ++round)
        for (const CueEntry& entry : AllCues) {
            const Cue cue = entry.Id;
            heardNs = 0;
            const int64_t t0 = NowNs();
            armedNs = t0;
            cues.Play(cue);
            longestPlayMs = std::max(longestPlayMs, (NowNs() - t0) / 1e6);
            for (int i = 0; i < 200 && heardNs == 0; ++i) Wait(5);
            latencies.push_back(heardNs ? (heardNs - t0) / 1e6 : 1e9);
            armedNs = 0;
            // Until a second after the cue ends (all cues are under one second long).
            Wait(static_cast<int>(1000 - (NowNs() - t0) / 1'000'000) + 1000);
            // Streams still running: a corked one (kept for the next cue) asks for nothing.
            FILE* list = popen("pactl list sink-inputs | grep -c 'Corked: no'", "r");
            int n = 0;
            if (list && std::fscanf(list, "%d", &n) == 1) streamsAfter += n;
            if (list) pclose(list);
            openAfter += cues.StreamRunning();
        }
    stop = true;
    std::string inOrder;  // as played: a slow cue shows which one, and whether it is the first
    for (double ms : latencies) {
        char one[24];
        std::snprintf(one, sizeof one, inOrder.empty() ? "%.0f" : " %.0f", ms);
        inOrder += one;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "cue latency median %.1f ms, max %.1f ms (%zu cues, each after the last one ended); "
        "longest Play call %.1f ms; running streams 1 s after a cue ended: %d, device open "
        "then: %d; "
        "in play order (ms): %s\n",
        latencies[latencies.size() / 2], latencies.back(), latencies.size(), longestPlayMs,
        streamsAfter, openAfter, inOrder.c_str());
    std::fflush(stdout);
    std::quick_exit(0);  // parec is blocked in its read; the process going takes it along
}

// A field of /proc/self/status or smaps_rollup, in kB.
long ProcKb(const char* file, const char* field) {
    FILE* f = std::fopen(file, "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) {
            kb = std::atol(line + n);
            break;
        }
    std::fclose(f);
    return kb;
}

// New games one after another as a player would start them (the start cue, a few moments of
// play, the game-over cue), printing the private memory as it goes: any growth per game shows.
int Games(int count, int gameMs) {
    TMainForm form;  // controller and sound as the game itself has them
    form.show();
    form.activateWindow();
    for (int i = 0; i < 400 && !form.isActiveWindow(); ++i) Wait(10);
    std::printf("| games | private dirty kB | VmHWM kB | threads |\n|---|---|---|---|\n");
    for (int i = 1; i <= count; ++i) {
        form.NNewClick();
        Wait(60);
        GameState& s = form.TheGame.State;
        s.Worm[1] = {0, 0};
        s.Direction = DirUp;
        form.DXTimerTimer(1);  // into the top wall: game over
        Wait(std::max(40, gameMs - 60));
        if (i == 1 || i == 10 || i % 100 == 0 || i == count)
            std::printf("| %d | %ld | %ld | %ld |\n", i,
                        ProcKb("/proc/self/smaps_rollup", "Private_Dirty:"),
                        ProcKb("/proc/self/status", "VmHWM:"),
                        ProcKb("/proc/self/status", "Threads:"));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");  // as the game
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string arg = argc > 2 ? argv[2] : "";
    if (mode == "play") return Play(arg);
    if (mode == "cues") return CueLatency(arg);
    if (mode == "games")
        return Games(std::max(1, std::atoi(arg.c_str())), argc > 3 ? std::atoi(argv[3]) : 100);
    std::fprintf(stderr, "usage: bench_desktop play zero|circle | cues SOURCE | games N [MS]\n");
    return 2;
}
