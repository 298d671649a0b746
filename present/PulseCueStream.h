// One playback stream on a PulseAudio-protocol sound server (PulseAudio, or PipeWire's pulse
// service), made once and kept corked while silent, so that a cue starts without a new stream.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "CueFile.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace quorrel {

// Opening a stream on a desktop server takes tens of milliseconds (PipeWire creates a node and
// its session manager links it), which is most of a cue's start delay when a stream is opened
// per cue. A corked stream stays linked, costs no wake-ups and no mixing, and starts within a
// server cycle of being uncorked. It does show as a paused stream in the desktop's mixer.
class PulseCueStream {
public:
    PulseCueStream() = default;
    ~PulseCueStream();  // disconnects; never waits for the server
    PulseCueStream(const PulseCueStream&) = delete;
    PulseCueStream& operator=(const PulseCueStream&) = delete;

    // Connects to the session's server (never starting one) and makes the corked stream in the
    // cue format. Waits for the server's answers, so a server that stopped answering holds the
    // caller here. False, with the reason in `why`, when there is no server or it refused;
    // `answered` tells the two apart (the connection was made).
    bool Open(std::string& why, bool& answered);
    // Plays `pcm` from its start, cutting what sounds. Hands the whole cue to the server at
    // once and never waits for it; while the server has not taken the last one, the newest
    // waits for it instead. False when the stream or the connection has failed.
    bool Play(std::shared_ptr<const Pcm> pcm);
    // Corks the stream and drops what is left of a cue: the server stops asking for audio.
    void Hush();
    bool Alive() const;

private:
    static void Changed(pa_context*, void* self);
    static void StreamChanged(pa_stream*, void* self);
    // The rest run with the loop's lock held (Answered on the loop's own thread).
    static void Answered(pa_stream*, int success, void* self);  // the last cue was taken
    bool Unanswered() const;
    bool Send(const Pcm& pcm);
    void Quiet();

    pa_threaded_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    pa_stream* Stream = nullptr;
    std::atomic<bool> Failed{false};  // set from the server's side (connection or stream lost)
    bool Corked = true;               // and asking for the long, restful latency
    pa_operation* LastStart = nullptr;       // the uncork after the last cue written
    std::shared_ptr<const Pcm> Waiting;      // the newest cue, until the server takes the last
    bool HushWaiting = false;                // likewise a hush
};

}  // namespace quorrel
