// The libpulse functions the cue stream calls, loaded from the library on first use.
//
// libpulse brings the sound-file codecs, D-Bus, systemd's library and a crypto library: some
// twenty-five libraries that the dynamic loader would map and relocate before main() runs,
// none of them needed for the first frame. The stream is only ever made by the audio worker,
// after PulseLoaded() said yes, so the program links none of it; each function below looks
// its real self up once, at its first call.
#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstdlib>

#include "PulseOnDemand.h"

namespace {

// The runtime name of libpulse, stable since its first release. Loaded once; never unloaded.
void* Library() {
    static void* const handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function>
Function Bind(const char* name) {
    void* f = Library() ? ::dlsym(Library(), name) : nullptr;
    if (!f) {
        // PulseLoaded() said the library is there: a libpulse without this function is broken.
        std::fprintf(stderr, "quorrel: libpulse has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(f);
}

}  // namespace

namespace quorrel {

bool PulseLoaded() {
    return Library() != nullptr;
}

}  // namespace quorrel

// Defines `name` with libpulse's own signature (the header's declaration makes the compiler
// check it) as a jump to the library's function of that name, looked up at the first call.
#define QUORREL_PULSE_ON_DEMAND(result, name, params, args)   \
    extern "C" result name params {                           \
        static const auto real = Bind<decltype(&name)>(#name); \
        return real args;                                      \
    }

QUORREL_PULSE_ON_DEMAND(pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), ())
QUORREL_PULSE_ON_DEMAND(void, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
QUORREL_PULSE_ON_DEMAND(int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m))
QUORREL_PULSE_ON_DEMAND(void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
QUORREL_PULSE_ON_DEMAND(void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
QUORREL_PULSE_ON_DEMAND(void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
QUORREL_PULSE_ON_DEMAND(void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m))
QUORREL_PULSE_ON_DEMAND(void, pa_threaded_mainloop_signal,
                        (pa_threaded_mainloop * m, int wait_for_accept), (m, wait_for_accept))
QUORREL_PULSE_ON_DEMAND(pa_mainloop_api*, pa_threaded_mainloop_get_api,
                        (pa_threaded_mainloop * m), (m))

QUORREL_PULSE_ON_DEMAND(pa_proplist*, pa_proplist_new, (void), ())
QUORREL_PULSE_ON_DEMAND(void, pa_proplist_free, (pa_proplist * p), (p))
QUORREL_PULSE_ON_DEMAND(int, pa_proplist_sets, (pa_proplist * p, const char* key, const char* value),
                        (p, key, value))

QUORREL_PULSE_ON_DEMAND(pa_context*, pa_context_new_with_proplist,
                        (pa_mainloop_api * api, const char* name, const pa_proplist* props),
                        (api, name, props))
QUORREL_PULSE_ON_DEMAND(void, pa_context_set_state_callback,
                        (pa_context * c, pa_context_notify_cb_t cb, void* userdata),
                        (c, cb, userdata))
QUORREL_PULSE_ON_DEMAND(int, pa_context_connect,
                        (pa_context * c, const char* server, pa_context_flags_t flags,
                         const pa_spawn_api* api),
                        (c, server, flags, api))
QUORREL_PULSE_ON_DEMAND(pa_context_state_t, pa_context_get_state, (const pa_context* c), (c))
QUORREL_PULSE_ON_DEMAND(int, pa_context_errno, (const pa_context* c), (c))
QUORREL_PULSE_ON_DEMAND(void, pa_context_disconnect, (pa_context * c), (c))
QUORREL_PULSE_ON_DEMAND(void, pa_context_unref, (pa_context * c), (c))
QUORREL_PULSE_ON_DEMAND(const char*, pa_strerror, (int error), (error))

QUORREL_PULSE_ON_DEMAND(pa_stream*, pa_stream_new,
                        (pa_context * c, const char* name, const pa_sample_spec* format,
                         const pa_channel_map* map),
                        (c, name, format, map))
QUORREL_PULSE_ON_DEMAND(void, pa_stream_set_state_callback,
                        (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
QUORREL_PULSE_ON_DEMAND(int, pa_stream_connect_playback,
                        (pa_stream * s, const char* dev, const pa_buffer_attr* attr,
                         pa_stream_flags_t flags, const pa_cvolume* volume, pa_stream* sync),
                        (s, dev, attr, flags, volume, sync))
QUORREL_PULSE_ON_DEMAND(pa_stream_state_t, pa_stream_get_state, (const pa_stream* s), (s))
QUORREL_PULSE_ON_DEMAND(int, pa_stream_write,
                        (pa_stream * s, const void* data, size_t nbytes, pa_free_cb_t free_cb,
                         int64_t offset, pa_seek_mode_t seek),
                        (s, data, nbytes, free_cb, offset, seek))
QUORREL_PULSE_ON_DEMAND(pa_operation*, pa_stream_flush,
                        (pa_stream * s, pa_stream_success_cb_t cb, void* userdata), (s, cb, userdata))
QUORREL_PULSE_ON_DEMAND(pa_operation*, pa_stream_cork,
                        (pa_stream * s, int b, pa_stream_success_cb_t cb, void* userdata),
                        (s, b, cb, userdata))
QUORREL_PULSE_ON_DEMAND(pa_operation*, pa_stream_set_buffer_attr,
                        (pa_stream * s, const pa_buffer_attr* attr, pa_stream_success_cb_t cb,
                         void* userdata),
                        (s, attr, cb, userdata))
QUORREL_PULSE_ON_DEMAND(int, pa_stream_disconnect, (pa_stream * s), (s))
QUORREL_PULSE_ON_DEMAND(void, pa_stream_unref, (pa_stream * s), (s))
QUORREL_PULSE_ON_DEMAND(void, pa_operation_unref, (pa_operation * o), (o))
QUORREL_PULSE_ON_DEMAND(void, pa_operation_cancel, (pa_operation * o), (o))
QUORREL_PULSE_ON_DEMAND(pa_operation_state_t, pa_operation_get_state, (const pa_operation* o), (o))
QUORREL_PULSE_ON_DEMAND(size_t, pa_usec_to_bytes, (pa_usec_t t, const pa_sample_spec* format),
                        (t, format))
