// Sound cue playback. Cues are decoded once at start-up, so a tick never waits on the disk;
// the device is open only while a cue sounds, so a silent game keeps no stream running.
#include "SoundCues.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <utility>

#include "CueFile.h"

namespace quorrel {

namespace {

Mix_Chunk* LoadDefault() {
    QFile f(QStringLiteral(":/sounds/default.wav"));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = f.readAll();
    // Mix_LoadWAV_RW decodes into its own buffer, so the bytes need not outlive the call.
    return Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.constData(), static_cast<int>(bytes.size())), 1);
}

// Runs `f` with stderr sent to /dev/null: the audio back ends print pages of diagnostics
// when there is no device, and one line of our own says it better.
template <class F>
auto Quietly(F&& f) {
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
    auto result = f();
    if (saved >= 0) {
        ::dup2(saved, 2);
        ::close(saved);
    }
    return result;
}

// The device format the cues are decoded for. No changes are allowed when opening, so every
// later open gets exactly this format (SDL converts for the hardware) and the decoded cues fit.
bool OpenDevice() {
    return Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, SoundCues::BufferFrames, nullptr, 0) == 0 &&
           Mix_AllocateChannels(1) == 1;
}

}  // namespace

const char* SoundCues::FileName(Cue cue) {
    switch (cue) {
        case Cue::Begin:
            return "begin.wav";
        case Cue::Eat:
            return "eat.wav";
        case Cue::Level:
            return "level.wav";
        case Cue::Over:
            return "over.wav";
    }
    return "";
}

SoundCues::SoundCues(std::string folder, DeviceHooks hooks) : Hooks(std::move(hooks)) {
    if (!Hooks.Open) Hooks.Open = [] { return Quietly(OpenDevice); };
    if (!Hooks.Close) Hooks.Close = Mix_CloseAudio;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // leave SIGINT and SIGTERM to us
    const bool opened =
        Quietly([] { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && OpenDevice(); });
    if (!opened) {
        std::fprintf(stderr, "quorrel: no audio device (%s); playing without sound\n",
                     SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Open = true;
    DeviceIsOpen = true;
    Default = LoadDefault();
    for (Cue cue : {Cue::Begin, Cue::Eat, Cue::Level, Cue::Over}) {
        const std::string path = folder + "/" + FileName(cue);
        Mix_Chunk* chunk = LoadCue(path);
        Chunks[static_cast<size_t>(cue)] = chunk ? chunk : Default;
    }
    Linger.setSingleShot(true);
    QObject::connect(&Linger, &QTimer::timeout, &Linger, [this] { ReleaseWhenDone(); });
    CloseDevice();  // until the first cue
}

SoundCues::~SoundCues() {
    if (!Open) return;
    Waiting = nullptr;
    if (!JoinWithin(HungMs)) {
        // Worker still owns the mixer and may yet play a chunk: leave them all to the exit.
        std::fprintf(stderr, "quorrel: audio device not responding; quitting without closing it\n");
        return;
    }
    // What Worker did last may not have been seen here yet: close in any case (closing a
    // closed mixer does nothing; closing halts what plays).
    if (DeviceIsOpen || Busy) Hooks.Close();
    for (Mix_Chunk* chunk : Chunks)
        if (chunk && chunk != Default) Mix_FreeChunk(chunk);
    if (Default) Mix_FreeChunk(Default);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundCues::UsesDefault(Cue cue) const {
    return Chunks[static_cast<size_t>(cue)] == Default;
}

void SoundCues::Play(Cue cue) {
    Mix_Chunk* chunk = Open ? Chunks[static_cast<size_t>(cue)] : nullptr;
    if (!chunk) return;
    if (Busy)
        Waiting = chunk;
    else
        Start(chunk);
}

// Opening takes a few milliseconds (tens through some sound servers) and closing waits for
// the audio thread to stop: tens of milliseconds, but over a second on a sound server that
// asks for no data for a while after a stream starts (PulseAudio's null sink does so for its
// first two seconds). Both run on Worker so that neither start-up nor a tick waits for them;
// the mixer is used from one thread at a time, as it must be.
void SoundCues::Start(Mix_Chunk* chunk) {
    if (DeviceIsOpen) {
        Sound(chunk);
        return;
    }
    RunOnWorker(Hooks.Open, [this, chunk](bool ok) {
        const std::string why = ok ? "" : SDL_GetError();  // SDL's errors are per thread
        // Started here, before the first buffers are mixed, it is in the first one heard.
        if (ok) Mix_PlayChannel(0, chunk, 0);
        QMetaObject::invokeMethod(
            &Linger, [this, ok, why, chunk] { Opened(ok, why, chunk); }, Qt::QueuedConnection);
    });
}

void SoundCues::Sound(Mix_Chunk* chunk) {
    Mix_PlayChannel(0, chunk, 0);  // replaces whatever channel 0 is playing
    ReleaseAfter(chunk);
}

void SoundCues::ReleaseAfter(const Mix_Chunk* chunk) {
    // 4 bytes per frame: 16-bit stereo, as opened.
    const int64_t ms = int64_t{chunk->alen} * 1000 / (4 * 44100);
    Linger.start(static_cast<int>(ms) + ReleaseMs);
}

void SoundCues::CloseDevice() {
    if (!DeviceIsOpen) return;
    Mix_HaltChannel(-1);
    DeviceIsOpen = false;
    RunOnWorker(
        [close = Hooks.Close] {
            close();
            return true;
        },
        [this](bool) {
            QMetaObject::invokeMethod(
                &Linger, [this] { Closed(); }, Qt::QueuedConnection);
        });
}

// `work` gets its own copy of whatever it calls: the cues may be gone before it returns.
void SoundCues::RunOnWorker(std::function<bool()> work, std::function<void(bool)> then) {
    Join();
    Busy = true;
    State->Done = false;
    Worker = std::thread([state = State, work = std::move(work), then = std::move(then)] {
        const bool ok = work();
        const std::lock_guard lock(state->Lock);
        if (state->Abandoned) return;
        then(ok);
        state->Done = true;
        state->Finished.notify_all();
    });
}

void SoundCues::Opened(bool ok, const std::string& why, const Mix_Chunk* started) {
    Join();
    Busy = false;
    DeviceIsOpen = ok;
    if (!ok) {
        // The device went away after start-up: the cue stays silent; say so once.
        if (!ToldLost)
            std::fprintf(stderr, "quorrel: audio device unavailable (%s); cue not played\n",
                         why.c_str());
        ToldLost = true;
        Waiting = nullptr;
        return;
    }
    ReleaseAfter(started);
    StartWaiting();  // a newer cue cuts the one just started
}

void SoundCues::Closed() {
    Join();
    Busy = false;
    StartWaiting();
}

void SoundCues::StartWaiting() {
    if (Mix_Chunk* chunk = std::exchange(Waiting, nullptr)) Start(chunk);
}

void SoundCues::Join() {
    if (Worker.joinable()) Worker.join();
}

bool SoundCues::JoinWithin(int ms) {
    if (!Worker.joinable()) return true;
    {
        std::unique_lock lock(State->Lock);
        if (!State->Finished.wait_for(lock, std::chrono::milliseconds(ms),
                                      [this] { return State->Done; })) {
            State->Abandoned = true;
            Worker.detach();
            return false;
        }
    }
    Worker.join();
    return true;
}

void SoundCues::ReleaseWhenDone() {
    if (!DeviceIsOpen) return;
    if (Mix_Playing(0)) {
        Linger.start(ReleaseMs);  // still sounding: look again a little later
        return;
    }
    CloseDevice();
}

}  // namespace quorrel
