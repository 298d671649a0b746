// The cue stream on a PulseAudio-protocol sound server (PulseAudio, or PipeWire's pulse
// service): made once, corked while silent, so that a cue starts without a new stream.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "CueStream.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace quorrel {

// Opening a stream on a desktop server takes tens of milliseconds (PipeWire creates a node and
// its session manager links it), which is most of a cue's start delay when a stream is opened
// per cue. A corked stream stays linked, costs no wake-ups and no mixing, and starts within a
// server cycle of being uncorked. It does show as a paused stream in the desktop's mixer.
class PulseCueStream final : public CueStream {
public:
    explicit PulseCueStream(Reports reports) : Said(std::move(reports)) {}
    ~PulseCueStream() override;
    PulseCueStream(const PulseCueStream&) = delete;
    PulseCueStream& operator=(const PulseCueStream&) = delete;

    // Never starts a server. Waits for the server's answers, so one that stopped answering
    // holds the caller here.
    bool Start(std::string& why) override;
    // Only queues requests on the connection, which libpulse's own thread sends.
    bool Play(const Pcm& pcm) override;
    void Silence() override;

private:
    static void ContextChanged(pa_context*, void* self);
    static void StreamChanged(pa_stream*, void* self);
    static void Uncorked(pa_stream*, int success, void* self);
    void SetLatency(bool playing);  // with the loop's lock held

    const Reports Said;
    pa_threaded_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    pa_stream* Stream = nullptr;
};

}  // namespace quorrel
