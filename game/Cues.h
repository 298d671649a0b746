// Port: the four short sound cues, and the one table that names them.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorrel {

enum class Cue : uint8_t { Begin, Eat, Level, Over };

// Every cue with its file in the sounds folder, in the order of Cue; everything that lists
// the cues (the player, its tests, the asset generator) reads this table.
struct CueEntry {
    Cue Id;
    const char* File;
};
inline constexpr std::array<CueEntry, 4> AllCues{{
    {Cue::Begin, "begin.wav"},
    {Cue::Eat, "eat.wav"},
    {Cue::Level, "level.wav"},
    {Cue::Over, "over.wav"},
}};
inline constexpr size_t CueCount = AllCues.size();

constexpr bool CueTableInOrder() {
    for (size_t i = 0; i < CueCount; ++i)
        if (static_cast<size_t>(AllCues[i].Id) != i) return false;
    return true;
}
static_assert(CueTableInOrder(), "AllCues is indexed by Cue");

struct Cues {
    virtual ~Cues() = default;
    // Start the cue and return at once; a cue still sounding is cut off. The sound switch is
    // the game's business, not the player's.
    virtual void Play(Cue cue) = 0;
};

}  // namespace quorrel
