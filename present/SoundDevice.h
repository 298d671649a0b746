// The sound cues' device: one stream on the session's sound server and the worker that alone
// calls it, so that a caller never waits for a server, as a small state machine.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "CueStream.h"

namespace quorrel {

class SoundDevice {
public:
    // Where the device is; only the worker moves it, one transition per event (Run).
    enum class State : uint8_t {
        Starting,  // connecting and making the stream: the one step that waits for the server
        Offline,   // no stream (no server, or it went away): the next cue starts one
        Silent,    // the stream made and corked: nothing runs on the server
        Sent,      // a cue handed to the server and not yet taken: newer cues wait for that
        Sounding,  // the server took the cue; the stream is corked Linger after its end
        Closing,   // the stream goes, and then the worker
        Closed,    // the worker has ended
    };
    static const char* Doing(State state);  // "connecting to the sound server", ...

    // Starts the worker, which makes the stream with `make` and starts it.
    static std::shared_ptr<SoundDevice> Open(CueStream::Maker make,
                                             std::chrono::milliseconds linger);
    SoundDevice(CueStream::Maker make, std::chrono::milliseconds linger);  // use Open
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Plays `pcm` from its start as soon as the stream can take it, cutting what sounds; of
    // the cues waiting meanwhile the newest wins. Never waits.
    void Play(std::shared_ptr<const Pcm> pcm);
    // Takes the stream down and waits at most `wait` for the worker to end; false when it did
    // not (it hangs in Now()'s step, is left to finish alone, and keeps this device alive).
    bool Close(std::chrono::milliseconds wait);
    State Now() const;
    std::shared_ptr<const Pcm> Sounding() const;  // handed to the stream and not yet ended

private:
    // What callers and the server said and the worker has not handled yet, in the order it
    // handles them.
    enum class Event : uint8_t { CloseAsked, StreamLost, CueTaken, CueAsked, CueEnded };
    void Run();  // the worker
    Event NextEvent(std::unique_lock<std::mutex>& lock);
    void Connect(std::unique_lock<std::mutex>& lock);
    void DropStream(std::unique_lock<std::mutex>& lock);

    const CueStream::Maker Make;
    const std::chrono::milliseconds Linger;
    std::unique_ptr<CueStream> Stream;  // the worker's alone; called with Lock released

    mutable std::mutex Lock;       // everything below
    std::condition_variable Wake;  // for the worker: an event came
    std::condition_variable Done;  // for Close: the worker has ended
    State Current = State::Starting;
    // The inbox, each emptied by the transition that handles it.
    bool CloseWanted = false;
    bool LostSaid = false;
    bool TakenSaid = false;
    std::shared_ptr<const Pcm> Asked;  // the newest cue asked for
    // The cue on the stream, and when it ends and the stream is corked (once taken).
    std::shared_ptr<const Pcm> Playing;
    std::chrono::steady_clock::time_point EndsAt, SilenceAt;
    bool ToldSilent = false;  // "no sound server" said in this outage
};

}  // namespace quorrel
