// The Cues port over SDL_mixer: one channel, so a new cue cuts the one still sounding.
#pragma once

#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "Cues.h"

struct Mix_Chunk;

namespace quorrel {

class SoundCues final : public Cues {
public:
    // Opens the audio device and loads the four cues from `folder` (relative to the working
    // directory, as players start the game from its own folder), then closes the device until
    // the first cue. A cue whose file is missing or unreadable plays the built-in default
    // sound instead. With no audio device at all the game stays silent and says so once on
    // stderr. `closeDevice` closes the device (Mix_CloseAudio when empty); tests pass one they
    // can hold up.
    using DeviceCloser = std::function<void()>;
    explicit SoundCues(std::string folder = "sounds", DeviceCloser closeDevice = {});
    ~SoundCues() override;
    SoundCues(const SoundCues&) = delete;
    SoundCues& operator=(const SoundCues&) = delete;

    // Opens the device if it is closed and starts `cue`. The device closes again ReleaseMs
    // after the last cue ends (through the Qt event loop), so no stream runs between cues.
    // Never waits for a close still under way: the cue then starts as soon as it is done (a
    // newer cue waiting replaces an older one, as a cue cuts the one sounding).
    void Play(Cue cue) override;

    bool HasAudio() const { return Open; }
    bool DeviceOpen() const { return DeviceIsOpen; }
    bool DeviceClosing() const { return Closing; }  // a cue now would wait for the close
    // Whether `cue` fell back to the default sound.
    bool UsesDefault(Cue cue) const;
    static const char* FileName(Cue cue);  // "begin.wav", ...

    static constexpr int BufferFrames = 1024;  // keeps latency near 23 ms at 44.1 kHz
    static constexpr int ReleaseMs = 500;      // quick successive cues reuse the open device

private:
    void Start(Mix_Chunk* chunk);  // opens the device if need be; the close must be done
    void CloseDevice();            // starts closing it on Closer
    void WaitForClose();
    void ReleaseWhenDone();
    void StartWaiting();  // on the playing thread, once Closer is done

    bool Open = false;          // a device was there at start-up and the cues are loaded
    bool DeviceIsOpen = false;  // the device is open right now
    bool ToldLost = false;
    QTimer Linger;  // also receives "closed" from Closer, on the thread that plays
    DeviceCloser CloseIt;
    std::thread Closer;                // closing the device; joined before the mixer is used again
    std::atomic<bool> Closing{false};  // Closer has not finished yet
    Mix_Chunk* Waiting = nullptr;      // the cue to start once the close is done
    Mix_Chunk* Default = nullptr;
    std::array<Mix_Chunk*, 4> Chunks{};  // by Cue; may point at Default
};

}  // namespace quorrel
