// The process's one audio device. Every call that can wait for a sound server runs on one
// worker thread of this owner, so no caller ever waits for one and no two players of cues race
// on it. With a PulseAudio-protocol server the device is one corked stream kept for as long as
// cues may play; otherwise SDL's audio, opened for a cue and closed when it has ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "CueFile.h"
#include "PulseCueStream.h"

namespace quorrel {

class SoundDevice {
public:
    // What the worker is doing; each may hang on a sound server that stopped answering (Init
    // connects to it and, on the server's own protocol, makes the corked stream; Open starts
    // SDL's stream; Close and Quit wait for SDL's audio thread, which waits for the server).
    enum class Step : uint8_t { None, Init, Open, Close, Quit };
    static const char* StepName(Step step);  // "opening the device", ...
    // Runs on the worker just before each step; tests hold a step up here as a hung sound
    // server would, or fail it.  Returns false to fail the step without calling SDL.
    using StepHook = std::function<bool(Step)>;
    enum class Audio : uint8_t { Unknown, Present, Absent };  // Unknown: not probed yet

    static constexpr int BufferFrames = 512;  // 11.6 ms at 44.1 kHz: the cue's start delay
    static constexpr int ReleaseMs = 500;     // quick successive cues reuse the open device

    // The one owner; never destroyed, as its worker may outlive everything else.
    static SoundDevice& Shared();

    // A player of cues comes. The first one starts the worker, which sets up SDL's audio and
    // probes the device (open, then close until the first cue), and installs its `hook` and
    // how long the device stays open after a cue, `releaseMs`.
    void Attach(StepHook hook, int releaseMs = ReleaseMs);
    // A player goes: what it plays or has waiting stops. The last one takes the device down
    // and waits at most `wait` for the worker to finish; false, with the step it hangs in,
    // when it did not (it is left to finish alone and touches nothing but this owner).
    bool Detach(const void* user, std::chrono::milliseconds wait, Step& stuck);
    // Starts `pcm` for `user` at once on the open device, cutting what sounds; otherwise as
    // soon as the device is open (a newer cue waiting replaces an older one). Never waits for
    // the worker or a server. Dropped when there is no device.
    void Play(const void* user, std::shared_ptr<const Pcm> pcm);

    Audio HasAudio() const;
    // SDL's device open with the worker between steps, or the server's stream uncorked.
    bool Open() const;
    Step Busy() const;        // the step the worker is in now
    bool WorkerAlive() const;  // the worker thread exists (it ends once the last player went)
    std::shared_ptr<const Pcm> Sounding() const;  // what the device plays now, if anything

private:
    SoundDevice() = default;
    void Run();  // the worker
    // Runs `step` with Lock released; Current names it meanwhile.
    template <class F>
    bool Perform(std::unique_lock<std::mutex>& lock, Step step, F&& call);
    void StartLocked(const void* user, std::shared_ptr<const Pcm> pcm);
    void Silence();
    // Whether to try the server's own protocol: SDL would pick PulseAudio first anyway, unless
    // SDL_AUDIODRIVER names another driver.
    static bool PulseWanted();
    static void Fill(void* self, uint8_t* out, int bytes);  // on SDL's audio thread

    mutable std::mutex Lock;       // everything below but the mixing state
    std::condition_variable Wake;  // for the worker: a player came or went, a cue, a deadline
    std::condition_variable Done;  // for the last Detach: the worker has ended
    int Users = 0;
    bool Worker = false;       // a worker thread runs Run()
    StepHook Hook;
    int Release = ReleaseMs;
    Step Current = Step::None;
    bool Ready = false;        // SDL's audio is set up
    bool Probed = false;       // a first open was tried since
    Audio Found = Audio::Unknown;
    bool ToldLost = false;     // "unavailable" said once per session
    uint32_t Device = 0;       // SDL's id, 0 when closed
    std::unique_ptr<PulseCueStream> Stream;  // the device instead, while Ready, when not null
    bool Hushed = true;        // the stream is corked
    bool StreamLost = false;   // the stream went with its server: the next set-up asks it alone
    std::shared_ptr<const Pcm> Pending;  // to start once the device is open
    const void* PendingUser = nullptr;
    const void* SoundingUser = nullptr;
    std::chrono::steady_clock::time_point ReleaseAt;  // close once the last cue has ended

    // Shared with SDL's audio thread, which holds MixLock only while copying one buffer.
    // Lock, when both are held, is taken first.
    mutable std::mutex MixLock;
    std::shared_ptr<const Pcm> Mixing;
    size_t MixedSamples = 0;
    // On the stream the server plays the whole cue; it sounds until then.
    std::chrono::steady_clock::time_point StreamEnds;
    bool OnStream = false;
};

}  // namespace quorrel
