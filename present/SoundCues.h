// The Cues port over one cue stream on the session's sound server: one channel, so a new cue
// cuts the one still sounding.
// SPDX-License-Identifier: MIT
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
        // Makes the stream the cues play on; empty for the sound server's (tests give a fake).
        CueStream::Maker MakeStream;
        // How long going waits for the device to close. A sound server that accepts the
        // connection and then never answers (stopped, hung) holds the connecting for ever;
        // past this the game quits without closing the stream, and says so.
        int QuitWaitMs = 3000;
        // How long the stream keeps running after a cue ends before it is corked: the cue's
        // tail still in the server's buffer plays out, and quick cues find it running.
        int LingerMs = 500;
    };

    // Returns at once: the four cues are decoded from `folder` (relative to the working
    // directory, as players start the game from its own folder) on a thread of their own,
    // and the stream is made on the device's worker. A cue whose file is missing or unreadable
    // plays the built-in default sound instead. With no sound server the game stays silent
    // and says so once on stderr.
    SoundCues(std::string folder, Options options);
    explicit SoundCues(std::string folder = "sounds") : SoundCues(std::move(folder), Options{}) {}
    ~SoundCues() override;
    SoundCues(const SoundCues&) = delete;
    SoundCues& operator=(const SoundCues&) = delete;

    // Starts `cue` and returns at once, whatever the server is doing. A cue asked for before
    // the cues are decoded plays once they are.
    void Play(Cue cue) override;

    bool Ready() const;  // the cues decoded and the stream's start over, made or not
    bool HasAudio() const;       // a stream on a server
    bool StreamRunning() const;  // not corked: a cue sounds, or its linger has not passed
    SoundDevice::State DeviceState() const;
    // Once decoded: whether `cue` fell back to the default sound, and whether it sounds now.
    bool UsesDefault(Cue cue) const;
    bool IsSounding(Cue cue) const;
    static const char* FileName(Cue cue);  // "begin.wav", ...

private:
    void Load(const std::string& folder);  // on Loader
    void LoadAndTrim(const std::string& folder);  // Loader's whole work

    const Options Opts;
    const std::shared_ptr<SoundDevice> Device;
    mutable std::mutex Lock;  // between Loader and the playing thread: the members below
    bool Loaded = false;
    std::optional<Cue> Asked;  // played before Loaded
    std::shared_ptr<const Pcm> Default;
    std::array<std::shared_ptr<const Pcm>, CueCount> Sounds;  // by Cue; may be Default
    std::thread Loader;  // reads regular files only, so joining it never hangs
};

}  // namespace quorrel
