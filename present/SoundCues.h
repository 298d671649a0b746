// The Cues port over SDL_mixer: one channel, so a new cue cuts the one still sounding.
#pragma once

#include <array>
#include <string>

#include "Cues.h"

struct Mix_Chunk;

namespace quorrel {

class SoundCues final : public Cues {
public:
    // Opens the audio device and loads the four cues from `folder` (relative to the working
    // directory, as players start the game from its own folder). A cue whose file is missing
    // or unreadable plays the built-in default sound instead. With no audio device at all the
    // game stays silent and says so once on stderr.
    explicit SoundCues(std::string folder = "sounds");
    ~SoundCues() override;
    SoundCues(const SoundCues&) = delete;
    SoundCues& operator=(const SoundCues&) = delete;

    void Play(Cue cue) override;

    bool HasAudio() const { return Open; }
    // Whether `cue` fell back to the default sound.
    bool UsesDefault(Cue cue) const;
    static const char* FileName(Cue cue);  // "begin.wav", ...

    static constexpr int BufferFrames = 1024;  // keeps latency near 23 ms at 44.1 kHz

private:
    bool Open = false;
    Mix_Chunk* Default = nullptr;
    std::array<Mix_Chunk*, 4> Chunks{};  // by Cue; may point at Default
};

}  // namespace quorrel
