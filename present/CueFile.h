// Loading one sound cue file safely: a plain file of bounded size whose audio lasts seconds,
// never a pipe or a device, and never a header that would have the decoder allocate gigabytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct Mix_Chunk;

namespace quorrel {

inline constexpr size_t MaxCueFileBytes = 4u << 20;  // our cues are under 100 kB
inline constexpr double MaxCueSeconds = 5.0;         // of decoded audio; our cues are under 1 s

// The bytes of the WAV file at `path`, or nothing with the reason in `why` when it is missing,
// not a regular file (after following links), larger than MaxCueFileBytes, not a RIFF WAVE, or
// declares more than MaxCueSeconds of audio. Never blocks on a pipe and never reads more than
// MaxCueFileBytes + 1 bytes.
std::optional<std::string> ReadCueFile(const std::string& path, std::string& why);

// Reads and decodes the cue at `path` for the open audio device. On any refusal prints one
// line on stderr naming the cue and the reason, and returns null so the default sound stands in.
Mix_Chunk* LoadCue(const std::string& path);

}  // namespace quorrel
