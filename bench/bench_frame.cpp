// Frame cost: composing and presenting a full frame, and the tick's own work without drawing.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <QApplication>

#include "BackSurface.h"
#include "PictureList.h"
#include "PlayArea.h"
#include "QuietPorts.h"

using namespace quorrel;

namespace {

// A 200-segment worm filling the top ten rows, head at the left, heading nowhere.
GameState LongWorm() {
    GameState s;
    s.WormLength = 200;
    for (int i = 1; i <= 200; ++i) s.Worm[i] = {(i - 1) % 20 * 25, (i - 1) / 20 * 25};
    s.FoodX = 250;
    s.FoodY = 400;
    s.Level = 1;
    return s;
}

void BM_FullFrame(benchmark::State& state) {
    PictureList pictures;
    PlayArea view(pictures);
    view.SetPaceHz(0);  // measure the work, not the wait for the next refresh
    view.show();
    Surface& screen = view.Screen();
    const GameState s = LongWorm();
    for (auto _ : state) {
        screen.Clear();
        screen.Draw(BackgroundPicture, 0, 0);
        for (int i = 1; i <= s.WormLength; ++i)
            screen.Draw(SegmentPicture, s.Worm[i].X, s.Worm[i].Y);
        screen.Draw(FoodPicture, s.FoodX, s.FoodY);
        screen.WriteText(100, 300, "GAME OVER!", TextStyle{"Arial", 35, 0xFF0000});
        screen.Present();
    }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A tick whose frame equals the one shown (a still worm, as bench_desktop's "zero"): the rules
// draw it all again, the back surface finds nothing changed, and nothing reaches the window.
void BM_UnchangedFrame(benchmark::State& state) {
    PictureList pictures;
    PlayArea view(pictures);
    view.SetPaceHz(0);
    view.show();
    QuietPorts quiet;
    SeededRandom random(1);
    Game game(GamePorts{view.Screen(), quiet, quiet, quiet, quiet, random, quiet});
    game.State.Level = 1;
    game.State.Worm[1] = {225, 300};  // no segments and no heading: nothing moves
    game.State.FoodX = 450;
    game.State.FoodY = 525;
    game.Tick();  // the first frame, drawn whole
    for (auto _ : state) game.Tick();
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TickWithoutDrawing(benchmark::State& state) {
    QuietPorts quiet;
    SeededRandom random(1);
    Game game(GamePorts{quiet, quiet, quiet, quiet, quiet, random, quiet});
    game.State = LongWorm();
    for (auto _ : state) {
        game.Tick();
        benchmark::DoNotOptimize(game.State);
    }
}
BENCHMARK(BM_TickWithoutDrawing)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
