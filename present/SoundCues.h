// The Cues port over the process's one audio device: one channel, so a new cue cuts the one
// still sounding.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "CueFile.h"
#include "Cues.h"
#include "SoundDevice.h"

namespace quorrel {

class SoundCues final : public Cues {
public:
    struct Options {
        // Runs on the device's worker before each of its steps (tests hold one up as a hung
        // sound server would); empty for a player.
        SoundDevice::StepHook BeforeStep;
        // How long the last player to go waits for the device to close. A sound server that
        // accepts the connection and then never answers (stopped, hung) holds a step for ever;
        // past this the game quits without closing the device, and says so.
        int QuitWaitMs = 3000;
        // How long the device stays open after a cue ends, for the next one (shared by all
        // players; the first to come sets it).
        int ReleaseMs = SoundDevice::ReleaseMs;
    };

    // Returns at once: the four cues are decoded from `folder` (relative to the working
    // directory, as players start the game from its own folder) on a thread of their own,
    // and the device is set up and probed on its worker. A cue whose file is missing or
    // unreadable plays the built-in default sound instead. With no audio device at all the
    // game stays silent and says so once on stderr.
    SoundCues(std::string folder, Options options);
    explicit SoundCues(std::string folder = "sounds") : SoundCues(std::move(folder), Options{}) {}
    ~SoundCues() override;
    SoundCues(const SoundCues&) = delete;
    SoundCues& operator=(const SoundCues&) = delete;

    // Starts `cue` and returns at once, whatever the device is doing. A cue asked for before
    // the cues are decoded plays once they are. Options::ReleaseMs after the last cue ends the
    // device closes again (or its stream is corked), so no stream runs between cues.
    void Play(Cue cue) override;

    bool Ready() const;  // the cues decoded and the device probed
    bool HasAudio() const;
    bool DeviceOpen() const;
    bool DeviceBusy() const;  // opening or closing: a cue now starts once that is done
    // Once decoded: whether `cue` fell back to the default sound, and whether it sounds now.
    bool UsesDefault(Cue cue) const;
    bool IsSounding(Cue cue) const;
    static const char* FileName(Cue cue);  // "begin.wav", ...

private:
    void Load(const std::string& folder);  // on Loader
    void LoadAndTrim(const std::string& folder);  // Loader's whole work

    const Options Opts;
    mutable std::mutex Lock;  // between Loader and the playing thread: the members below
    bool Loaded = false;
    std::optional<Cue> Asked;  // played before Loaded
    std::shared_ptr<const Pcm> Default;
    std::array<std::shared_ptr<const Pcm>, CueCount> Sounds;  // by Cue; may be Default
    std::thread Loader;  // reads regular files only, so joining it never hangs
};

}  // namespace quorrel
