// libFuzzer target for the progress file reader: any bytes give a game or a clean error,
// whatever loads writes back to a file that loads the same, and the rules can play on it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Game.h"
#include "ProgressFile.h"

using namespace quorrel;
using namespace quorrel::progress;

namespace {

// Ports that do nothing, with the same value rules as the real timer.
struct Quiet final : Surface, Cues, Caption, Timer, LevelSwitch, DirectionInput {
    void Clear() override {}
    void Draw(int, int32_t, int32_t) override {}
    void WriteText(int32_t, int32_t, std::string_view, const TextStyle&) override {}
    void Present() override {}
    void Play(Cue) override {}
    void ShowStart() override {}
    void ShowRunning(int32_t, uint8_t) override {}
    int32_t Interval() const override { return Ms; }
    void SetInterval(int32_t ms) override { Ms = ms < 0 ? 0 : ms; }
    bool Enabled() const override { return true; }
    void SetEnabled(bool) override {}
    bool Checked() const override { return true; }
    DirectionStates Snapshot() override { return {}; }
    int32_t Ms = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SavedGame saved;
    try {
        saved = ParseProgress(bytes);
    } catch (const InOutError& e) {
        if (e.Code != InvalidNumericInput) std::abort();
        return 0;
    }
    if (saved.State.WormLength > MaxSegments || saved.Interval < 0) std::abort();
    GameState state;
    int32_t interval = 0;
    Apply(saved, state, interval);
    const std::string text = FormatProgress(state, interval);
    const SavedGame again = ParseProgress(text);
    if (FormatProgress(again.State, again.Interval) != text) std::abort();

    Quiet ports;
    SeededRandom random(1);
    Game game(GamePorts{ports, ports, ports, ports, ports, random, ports});
    game.State = state;
    ports.Ms = interval;
    for (int t = 0; t < 4; ++t) game.Tick();
    return 0;
}
