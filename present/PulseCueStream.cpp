// The corked cue stream over libpulse's threaded main loop.
// SPDX-License-Identifier: MIT
#include "PulseCueStream.h"

#include <pulse/pulseaudio.h>

namespace quorrel {

namespace {

// Buffered on the server beyond what is playing: a cue is written whole, so this is only how
// far ahead the server mixes, and a small target keeps its cycle (and the start delay) short.
constexpr pa_usec_t PlayingLatencyUs = 20'000;
// While corked. PulseAudio runs a sink at the lowest latency any of its streams asks for,
// corked ones too: 20 ms would keep the server waking 50 times a second for a silent game
// (1.5 % of a core, measured), 2 s lets it rest. PipeWire schedules only running streams.
constexpr pa_usec_t CorkedLatencyUs = 2'000'000;

const pa_sample_spec CueFormat{PA_SAMPLE_S16NE, CueRate, CueChannels};

pa_buffer_attr Attributes(pa_usec_t latency) {
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(latency, &CueFormat));
    attr.prebuf = 0;  // starts as soon as it is uncorked, with whatever has arrived
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    return attr;
}

// The main loop's lock, held for a few calls into libpulse; the loop's own thread takes it only
// while it dispatches, never while it waits for the server.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* loop) : Loop(loop) { pa_threaded_mainloop_lock(Loop); }
    ~Locked() { pa_threaded_mainloop_unlock(Loop); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* Loop;
};

// With the loop's lock held: waits for the server's answers until `state()` is `ready`; false
// once it can no longer get there. Each change of state signals the loop (the callbacks below).
template <class Get, class State, class Good>
bool Await(pa_threaded_mainloop* loop, Get state, State ready, Good good) {
    for (State now = state(); now != ready; now = state()) {
        if (!good(now)) return false;
        pa_threaded_mainloop_wait(loop);
    }
    return true;
}

void Drop(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

}  // namespace

void PulseCueStream::ContextChanged(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseCueStream*>(self)->Loop, 0);
}

// A lost connection fails its streams too, so this alone tells the device.
void PulseCueStream::StreamChanged(pa_stream* stream, void* self) {
    auto& me = *static_cast<PulseCueStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) me.Said.Lost();
    pa_threaded_mainloop_signal(me.Loop, 0);
}

void PulseCueStream::Uncorked(pa_stream*, int, void* self) {
    static_cast<PulseCueStream*>(self)->Said.Taken();
}

bool PulseCueStream::Start(std::string& why) {
    why = "no memory for the sound server's connection";
    Loop = pa_threaded_mainloop_new();
    if (!Loop) return false;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quorrel");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.example.Quorrel");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "org.example.Quorrel");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
    Context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(Loop), "Quorrel", props);
    pa_proplist_free(props);
    if (!Context) return false;
    pa_context_set_state_callback(Context, ContextChanged, this);
    const Locked lock(Loop);
    const auto refused = [&] {  // the server's reason, or libpulse's for a call it refused
        why = pa_strerror(pa_context_errno(Context));
        return false;
    };
    if (pa_threaded_mainloop_start(Loop) < 0 ||
        pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return refused();
    if (!Await(Loop, [this] { return pa_context_get_state(Context); }, PA_CONTEXT_READY,
               [](pa_context_state_t s) { return PA_CONTEXT_IS_GOOD(s) != 0; }))
        return refused();
    Stream = pa_stream_new(Context, "Quorrel", &CueFormat, nullptr);
    if (!Stream) return refused();
    pa_stream_set_state_callback(Stream, StreamChanged, this);
    const pa_buffer_attr attr = Attributes(CorkedLatencyUs);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(Stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return refused();
    if (!Await(Loop, [this] { return pa_stream_get_state(Stream); }, PA_STREAM_READY,
               [](pa_stream_state_t s) { return PA_STREAM_IS_GOOD(s) != 0; }))
        return refused();
    return true;
}

void PulseCueStream::SetLatency(bool playing) {
    const pa_buffer_attr attr = Attributes(playing ? PlayingLatencyUs : CorkedLatencyUs);
    Drop(pa_stream_set_buffer_attr(Stream, &attr, nullptr, nullptr));
}

// On a stream that has failed, each call below is refused at once.
bool PulseCueStream::Play(const Pcm& pcm) {
    const Locked lock(Loop);
    // In order on one connection: the short latency, what is left of the last cue goes, the
    // new one arrives whole (libpulse copies it; the server buffers under a megabyte), and the
    // stream runs.
    SetLatency(true);
    Drop(pa_stream_flush(Stream, nullptr, nullptr));
    if (pa_stream_write(Stream, pcm.data(), pcm.size() * sizeof(int16_t), nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
        return false;
    // Its answer cannot outlive the stream: disconnecting cancels what is still pending.
    pa_operation* uncork = pa_stream_cork(Stream, 0, Uncorked, this);
    Drop(uncork);
    return uncork != nullptr;
}

void PulseCueStream::Silence() {
    const Locked lock(Loop);
    Drop(pa_stream_cork(Stream, 1, nullptr, nullptr));
    Drop(pa_stream_flush(Stream, nullptr, nullptr));
    SetLatency(false);
}

PulseCueStream::~PulseCueStream() {
    if (!Loop) return;
    {
        const Locked lock(Loop);
        if (Stream) {
            pa_stream_set_state_callback(Stream, nullptr, nullptr);
            pa_stream_disconnect(Stream);
            pa_stream_unref(Stream);
        }
        if (Context) {
            pa_context_set_state_callback(Context, nullptr, nullptr);
            pa_context_disconnect(Context);
            pa_context_unref(Context);
        }
    }
    pa_threaded_mainloop_stop(Loop);
    pa_threaded_mainloop_free(Loop);
}

}  // namespace quorrel
