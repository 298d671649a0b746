// The Cues port over SDL_mixer: one channel, so a new cue cuts the one still sounding.
#pragma once

#include <QTimer>
#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Cues.h"

struct Mix_Chunk;

namespace quorrel {

class SoundCues final : public Cues {
public:
    // How the device is opened again for a cue and closed after it; empty members mean the
    // mixer's own (opened quietly in the cues' format). Tests pass ones they can hold up.
    struct DeviceHooks {
        std::function<bool()> Open;
        std::function<void()> Close;
    };

    // Opens the audio device and loads the four cues from `folder` (relative to the working
    // directory, as players start the game from its own folder), then closes the device until
    // the first cue. A cue whose file is missing or unreadable plays the built-in default
    // sound instead. With no audio device at all the game stays silent and says so once on
    // stderr.
    explicit SoundCues(std::string folder = "sounds", DeviceHooks hooks = {});
    ~SoundCues() override;
    SoundCues(const SoundCues&) = delete;
    SoundCues& operator=(const SoundCues&) = delete;

    // Starts `cue`, opening the device if it is closed. Never waits for the device: opening
    // and closing run on a thread of their own, and a cue that comes meanwhile starts as soon
    // as they are done (a newer cue waiting replaces an older one, as a cue cuts the one
    // sounding). The device closes again ReleaseMs after the last cue ends, so no stream runs
    // between cues. Call from the thread that runs the Qt event loop.
    void Play(Cue cue) override;

    bool HasAudio() const { return Open; }
    bool DeviceOpen() const { return DeviceIsOpen; }
    bool DeviceBusy() const { return Busy; }  // opening or closing: a cue now would wait
    // Whether `cue` fell back to the default sound.
    bool UsesDefault(Cue cue) const;
    static const char* FileName(Cue cue);  // "begin.wav", ...

    static constexpr int BufferFrames = 1024;  // keeps latency near 23 ms at 44.1 kHz
    static constexpr int ReleaseMs = 500;      // quick successive cues reuse the open device
    // How long closing the game waits for an open or close still running. A sound server that
    // accepts the connection and then never answers (stopped, hung) holds either for ever;
    // past this the game leaves it running and quits without closing the device.
    static constexpr int HungMs = 3000;

private:
    void Start(Mix_Chunk* chunk);               // plays it, or starts opening the device for it
    void Sound(Mix_Chunk* chunk);               // on the open device
    void ReleaseAfter(const Mix_Chunk* chunk);  // closes the device once it has ended
    void CloseDevice();                         // starts closing it on Worker
    // Runs `work` (which may hang) on Worker, then `then` with its result there too, unless
    // the cues have been abandoned meanwhile.
    void RunOnWorker(std::function<bool()> work, std::function<void(bool)> then);
    // Back from Worker, on the playing thread; `started` is the cue it started.
    void Opened(bool ok, const std::string& why, const Mix_Chunk* started);
    void Closed();  // likewise
    void StartWaiting();
    void Join();
    bool JoinWithin(int ms);  // false: Worker hangs, and is left to run alone
    void ReleaseWhenDone();

    // Shared with Worker, which may outlive the cues if the device hangs: once Abandoned is
    // set, Worker touches nothing of theirs (the chunks, the mixer, Linger).
    struct WorkerState {
        std::mutex Lock;
        std::condition_variable Finished;
        bool Done = true;
        bool Abandoned = false;
    };

    DeviceHooks Hooks;
    bool Open = false;          // a device was there at start-up and the cues are loaded
    bool DeviceIsOpen = false;  // the device is open right now, and Worker is not running
    bool Busy = false;          // Worker is opening or closing it; no mixer call meanwhile
    bool ToldLost = false;
    QTimer Linger;  // also receives Worker's "done", on the playing thread
    std::thread Worker;
    std::shared_ptr<WorkerState> State = std::make_shared<WorkerState>();
    Mix_Chunk* Waiting = nullptr;  // the cue to start once Worker is done
    Mix_Chunk* Default = nullptr;
    std::array<Mix_Chunk*, 4> Chunks{};  // by Cue; may point at Default
};

}  // namespace quorrel
