// libFuzzer target for the progress file reader: any bytes give a game or a clean error,
// whatever loads writes back to a file that loads the same, and the rules can play on it.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ProgressFile.h"
#include "QuietPorts.h"

using namespace quorrel;
using namespace quorrel::progress;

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

    QuietPorts ports;
    SeededRandom random(1);
    Game game(GamePorts{ports, ports, ports, ports, ports, random, ports});
    game.State = state;
    ports.Ms = interval;
    for (int t = 0; t < 4; ++t) game.Tick();
    return 0;
}
