// Whether libpulse can be used: it is loaded at its first use, not linked (PulseOnDemand.cpp).
#pragma once

namespace quorrel {

// Loads libpulse on the first call (from the audio worker: loading maps some twenty-five
// libraries) and says whether it is there; without it the cues go through SDL.
bool PulseLoaded();

}  // namespace quorrel
