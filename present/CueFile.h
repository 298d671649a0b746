// Loading one sound cue file safely: a plain file of bounded size whose audio lasts seconds,
// never a pipe or a device, and never a header that would have the decoder allocate gigabytes.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

inline constexpr size_t MaxCueFileBytes = 4u << 20;  // our cues are under 100 kB
inline constexpr double MaxCueSeconds = 5.0;         // of decoded audio; our cues are under 1 s

// The one format the cues are decoded to and the cue stream is made in: the sound server
// converts for the hardware, so a decoded cue plays as it is.
inline constexpr int CueRate = 44100;   // frames per second
inline constexpr int CueChannels = 2;   // interleaved 16-bit samples, native byte order
using Pcm = std::vector<int16_t>;

// The bytes of the WAV file at `path`, or nothing with the reason in `why` when it is missing,
// not a regular file (after following links), larger than MaxCueFileBytes, not a RIFF WAVE, or
// declares more than MaxCueSeconds of audio. Never blocks on a pipe and never reads more than
// MaxCueFileBytes + 1 bytes.
std::optional<std::string> ReadCueFile(const std::string& path, std::string& why);

// Decodes checked WAV bytes into the cue format, or null with the decoder's reason in `why`.
// Needs no audio device and may run on any thread.
std::shared_ptr<const Pcm> DecodeCue(std::string_view bytes, std::string& why);

// Reads and decodes the cue at `path`. On any refusal prints one line on stderr naming the cue
// and the reason, and returns null so the default sound stands in.
std::shared_ptr<const Pcm> LoadCue(const std::string& path);

}  // namespace quorrel
