// The audio device's owner: its worker, which alone opens and closes devices, SDL's mixing
// callback, and cues started on the server's corked stream.
#include "SoundDevice.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace quorrel {

namespace {

// ALSA prints pages of configuration errors on stderr when there is no sound card; our own
// line says it better. Its handler is process-wide but concerns ALSA alone, so stderr itself
// stays untouched for every other thread.
extern "C" void IgnoreAlsa(const char*, int, const char*, int, const char*, ...) {}

void QuietenBackEnds() {
    // The same library SDL loads for its ALSA back end; absent, there is nothing to quieten.
    void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(IgnoreAlsa);
    // Kept loaded: the handler must stay in place for as long as SDL may call into ALSA.
}

}  // namespace

const char* SoundDevice::StepName(Step step) {
    switch (step) {
        case Step::Init:
            return "connecting to the sound server";
        case Step::Open:
            return "opening the audio device";
        case Step::Close:
            return "closing the audio device";
        case Step::Quit:
            return "disconnecting from the sound server";
        case Step::None:
            break;
    }
    return "idle";
}

SoundDevice& SoundDevice::Shared() {
    static SoundDevice* const device = new SoundDevice;  // never freed: see the header
    return *device;
}

void SoundDevice::Attach(StepHook hook, int releaseMs) {
    const std::lock_guard lock(Lock);
    if (Users++ == 0) {
        Hook = std::move(hook);
        Release = releaseMs;
    }
    if (!Worker) {
        Worker = true;
        // Detached: nothing ever waits for the thread itself, only for Worker to turn false,
        // so a worker stuck in SDL costs the process nothing at exit.
        std::thread([this] { Run(); }).detach();
    }
    Wake.notify_all();
}

bool SoundDevice::Detach(const void* user, std::chrono::milliseconds wait, Step& stuck) {
    std::unique_lock lock(Lock);
    if (PendingUser == user) Pending = nullptr;
    if (SoundingUser == user) Silence();
    if (--Users > 0) return true;
    Pending = nullptr;
    Silence();
    Wake.notify_all();
    if (Done.wait_for(lock, wait, [this] { return !Worker; })) return true;
    stuck = Current;
    return false;
}

bool SoundDevice::PulseWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return !driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 ||
           std::strcmp(driver, "pulse") == 0;
}

void SoundDevice::Play(const void* user, std::shared_ptr<const Pcm> pcm) {
    if (!pcm || pcm->empty()) return;
    const std::lock_guard lock(Lock);
    if (Found == Audio::Absent) return;
    if (Stream && Stream->Alive()) {
        // Written and uncorked here: nothing in it waits for the server.
        if (Stream->Play(pcm)) {
            StartLocked(user, std::move(pcm));
            Hushed = false;
            Wake.notify_all();  // to hush it once the cue has ended
            return;
        }
    }
    if (Device != 0 && Current == Step::None) {
        StartLocked(user, std::move(pcm));
    } else {
        Pending = std::move(pcm);
        PendingUser = user;
    }
    Wake.notify_all();
}

SoundDevice::Audio SoundDevice::HasAudio() const {
    const std::lock_guard lock(Lock);
    return Found;
}

bool SoundDevice::Open() const {
    const std::lock_guard lock(Lock);
    return (Device != 0 && Current == Step::None) || (Stream && !Hushed);
}


SoundDevice::Step SoundDevice::Busy() const {
    const std::lock_guard lock(Lock);
    return Current;
}

bool SoundDevice::WorkerAlive() const {
    const std::lock_guard lock(Lock);
    return Worker;
}

std::shared_ptr<const Pcm> SoundDevice::Sounding() const {
    const std::lock_guard lock(MixLock);
    if (!Mixing) return nullptr;
    if (OnStream) return std::chrono::steady_clock::now() < StreamEnds ? Mixing : nullptr;
    return MixedSamples < Mixing->size() ? Mixing : nullptr;
}

// With Lock held: the open device plays `pcm` from its next buffer on.
void SoundDevice::StartLocked(const void* user, std::shared_ptr<const Pcm> pcm) {
    const auto ms = static_cast<int64_t>(pcm->size()) * 1000 / (CueRate * CueChannels);
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard mix(MixLock);
        Mixing = std::move(pcm);
        MixedSamples = 0;
        OnStream = Stream != nullptr;
        StreamEnds = now + std::chrono::milliseconds(ms);
    }
    SoundingUser = user;
    ReleaseAt = now + std::chrono::milliseconds(ms + Release);
}

// With Lock held.
void SoundDevice::Silence() {
    if (Stream && !Hushed) {
        Stream->Hush();  // never waits for the server
        Hushed = true;
    }
    const std::lock_guard mix(MixLock);
    Mixing = nullptr;
    MixedSamples = 0;
    OnStream = false;
    SoundingUser = nullptr;
}

void SoundDevice::Fill(void* self, uint8_t* out, int bytes) {
    auto& d = *static_cast<SoundDevice*>(self);
    size_t done = 0;
    {
        const std::lock_guard mix(d.MixLock);
        if (d.Mixing) {
            const size_t left = d.Mixing->size() - std::min(d.MixedSamples, d.Mixing->size());
            const size_t n = std::min(left, static_cast<size_t>(bytes) / sizeof(int16_t));
            std::memcpy(out, d.Mixing->data() + d.MixedSamples, n * sizeof(int16_t));
            d.MixedSamples += n;
            done = n * sizeof(int16_t);
        }
    }
    std::memset(out + done, 0, static_cast<size_t>(bytes) - done);
}

template <class F>
bool SoundDevice::Perform(std::unique_lock<std::mutex>& lock, Step step, F&& call) {
    const StepHook hook = Hook;  // a copy: Attach may replace it meanwhile
    Current = step;
    lock.unlock();
    const bool allowed = !hook || hook(step);
    if (!allowed) SDL_SetError("%s failed", StepName(step));
    const bool ok = allowed && call();
    lock.lock();
    Current = Step::None;
    return ok;
}

// The device's life: once a player comes, connect to the session's sound server and make the
// corked stream, or else set up SDL's audio and probe; on SDL, open for a cue and close
// ReleaseMs after the last one ended; on the stream, cork it then; take everything down once
// the last player went. Steps run one at a time, with Lock released, so players never wait.
void SoundDevice::Run() {
    std::unique_lock lock(Lock);
    std::string why;  // of the last failed step; SDL's errors are per thread, so the worker's
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Set up at the first player, and again for a cue after the server went away.
        if (Users > 0 && !Ready && Found != Audio::Absent && (Found == Audio::Unknown || Pending)) {
            QuietenBackEnds();
            const bool pulse = PulseWanted();
            const bool again = StreamLost;
            std::unique_ptr<PulseCueStream> stream;
            std::string refused;  // by the sound server itself
            Ready = Perform(lock, Step::Init, [&] {
                if (pulse) {
                    auto made = std::make_unique<PulseCueStream>();
                    bool answered = false;
                    std::string reason;
                    if (made->Open(reason, answered)) {
                        stream = std::move(made);
                        return true;
                    }
                    // A server that answered and refused (no sink), or the one whose stream
                    // was lost: its own reason, and the next cue asks it again. SDL would
                    // settle on ALSA for good, or worse (SDL 2.26's PulseAudio back end
                    // crashes on a server without a sink).
                    if (answered || again) {
                        refused = reason.empty() ? "the sound server refused" : reason;
                        return false;
                    }
                    // No server: SDL tries the same, then ALSA, and says why.
                }
                // SDL's audio alone: no subsystem count or event queue shared with other threads.
                return SDL_AudioInit(nullptr) == 0;
            });
            if (!Ready) {
                why = refused.empty() ? SDL_GetError() : refused;
                Pending = nullptr;
                if (Found == Audio::Unknown) {
                    std::fprintf(stderr, "quorrel: no audio device (%s); playing without sound\n",
                                 why.c_str());
                    Found = Audio::Absent;
                } else if (!ToldLost) {
                    std::fprintf(stderr, "quorrel: audio device unavailable (%s); cue not played\n",
                                 why.c_str());
                    ToldLost = true;
                }
                continue;
            }
            if (stream) {
                Stream = std::move(stream);
                StreamLost = false;
                Hushed = true;
                Probed = true;
                Found = Audio::Present;
                if (Pending) {
                    auto pcm = std::exchange(Pending, nullptr);
                    if (Stream->Play(pcm)) {
                        StartLocked(std::exchange(PendingUser, nullptr), std::move(pcm));
                        Hushed = false;
                    }
                }
            }
            continue;
        }
        if (Stream && (Users == 0 || !Stream->Alive())) {
            // The last player went, or the server did: the stream goes, and a later cue
            // connects afresh (saying so once if it cannot).
            StreamLost = Users > 0;
            Silence();
            auto closing = std::move(Stream);
            Perform(lock, Step::Close, [&closing] {
                closing.reset();
                return true;
            });
            Ready = false;
            continue;
        }
        if (Stream && !Hushed && now >= ReleaseAt) {
            Silence();  // the cue has ended: the server stops asking for audio
            continue;
        }
        if (Users > 0 && Ready && !Stream && Device == 0 && (Pending || !Probed)) {
            SDL_AudioSpec want{};
            want.freq = CueRate;
            want.format = AUDIO_S16SYS;
            want.channels = CueChannels;
            want.samples = BufferFrames;
            want.callback = Fill;
            want.userdata = this;
            uint32_t opened = 0;
            // No changes allowed: SDL converts for the hardware, and the decoded cues fit.
            Perform(lock, Step::Open, [&] {
                opened = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
                return opened != 0;
            });
            if (opened == 0) why = SDL_GetError();
            const bool probe = !Probed;
            Probed = true;
            if (opened == 0) {
                Pending = nullptr;
                if (probe) {
                    std::fprintf(stderr, "quorrel: no audio device (%s); playing without sound\n",
                                 why.c_str());
                    Found = Audio::Absent;
                } else if (!ToldLost) {  // the device went away after start-up
                    std::fprintf(stderr, "quorrel: audio device unavailable (%s); cue not played\n",
                                 why.c_str());
                    ToldLost = true;
                }
                continue;
            }
            Found = Audio::Present;
            Device = opened;
            if (Users > 0 && Pending) {
                // Set before the first buffer is asked for, so the cue is in the first one heard.
                StartLocked(std::exchange(PendingUser, nullptr), std::exchange(Pending, nullptr));
                SDL_PauseAudioDevice(Device, 0);  // takes SDL's mixer lock: never waits long
            } else {
                ReleaseAt = now;  // the probe: closed again until the first cue
            }
            continue;
        }
        if (Device != 0 && (Users == 0 || now >= ReleaseAt)) {
            if (Users > 0 && Sounding()) {
                // Still sounding (a sound server that fell behind): look again a little later.
                ReleaseAt = now + std::chrono::milliseconds(Release);
                continue;
            }
            Silence();
            const uint32_t closing = Device;
            Perform(lock, Step::Close, [closing] {
                SDL_CloseAudioDevice(closing);
                return true;
            });
            Device = 0;
            continue;
        }
        if (Users == 0 && Ready) {
            Perform(lock, Step::Quit, [] {
                SDL_AudioQuit();
                return true;
            });
            Ready = false;
            continue;
        }
        if (Users == 0) {
            // Down: the next player to come probes afresh.
            Found = Audio::Unknown;
            StreamLost = false;
            Probed = false;
            ToldLost = false;
            Worker = false;
            Done.notify_all();
            return;
        }
        if (Found == Audio::Absent && Ready) {  // nothing will use it: free it now
            Perform(lock, Step::Quit, [] {
                SDL_AudioQuit();
                return true;
            });
            Ready = false;
            continue;
        }
        if (Device != 0 || (Stream && !Hushed))
            Wake.wait_until(lock, ReleaseAt);
        else
            Wake.wait(lock);
    }
}

}  // namespace quorrel
