// Port: the four short sound cues.
#pragma once

#include <cstdint>

namespace quorrel {

enum class Cue : uint8_t { Begin, Eat, Level, Over };

struct Cues {
    virtual ~Cues() = default;
    // Start the cue and return at once; a cue still sounding is cut off. The sound switch is
    // the game's business, not the player's.
    virtual void Play(Cue cue) = 0;
};

}  // namespace quorrel
