// Sound cue playback. Cues are decoded once, off the playing thread, so a tick never waits on
// the disk; the device runs only while a cue sounds, so a silent game keeps no stream running.
#include "SoundCues.h"

#include <malloc.h>

#include <QFile>
#include <cstdio>
#include <utility>

namespace quorrel {

namespace {

std::shared_ptr<const Pcm> LoadDefault() {
    QFile f(QStringLiteral(":/sounds/default.wav"));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = f.readAll();
    std::string why;
    auto pcm = DecodeCue(std::string_view(bytes.constData(), size_t(bytes.size())), why);
    if (!pcm) std::fprintf(stderr, "quorrel: the default sound: %s\n", why.c_str());
    return pcm;
}

}  // namespace

const char* SoundCues::FileName(Cue cue) {
    return AllCues[static_cast<size_t>(cue)].File;
}

SoundCues::SoundCues(std::string folder, Options options) : Opts(std::move(options)) {
    SoundDevice::Shared().Attach(Opts.BeforeStep, Opts.ReleaseMs);
    Loader = std::thread([this, folder = std::move(folder)] { LoadAndTrim(folder); });
}

SoundCues::~SoundCues() {
    Loader.join();
    SoundDevice::Step stuck = SoundDevice::Step::None;
    if (!SoundDevice::Shared().Detach(this, std::chrono::milliseconds(Opts.QuitWaitMs), stuck))
        std::fprintf(stderr,
                     "quorrel: the sound server has not answered for %.1f s (%s); "
                     "quitting without closing the audio device\n",
                     Opts.QuitWaitMs / 1000.0, SoundDevice::StepName(stuck));
}

void SoundCues::Load(const std::string& folder) {
    std::shared_ptr<const Pcm> fallback = LoadDefault();
    std::array<std::shared_ptr<const Pcm>, CueCount> sounds;
    for (const CueEntry& entry : AllCues) {
        auto pcm = LoadCue(folder + "/" + entry.File);
        sounds[static_cast<size_t>(entry.Id)] = pcm ? std::move(pcm) : fallback;
    }
    const std::lock_guard lock(Lock);
    Default = std::move(fallback);
    Sounds = std::move(sounds);
    Loaded = true;
    // Under the lock, so that a newer cue from the playing thread cannot start before it and
    // then be cut by it.
    if (const auto asked = std::exchange(Asked, std::nullopt))
        SoundDevice::Shared().Play(this, Sounds[static_cast<size_t>(*asked)]);
}

void SoundCues::LoadAndTrim(const std::string& folder) {
    Load(folder);
    // Reading and converting the files left about a megabyte of freed heap behind, in this
    // thread's malloc arena, which nothing else of the game allocates from; the allocator
    // keeps it for later unless told to give it back. Once, off the playing thread.
    malloc_trim(0);
}

void SoundCues::Play(Cue cue) {
    const std::lock_guard lock(Lock);  // held briefly by Loader only: never a wait on a device
    if (!Loaded)
        Asked = cue;  // a newer cue replaces it, as it would cut it
    else
        SoundDevice::Shared().Play(this, Sounds[static_cast<size_t>(cue)]);
}

bool SoundCues::Ready() const {
    {
        const std::lock_guard lock(Lock);
        if (!Loaded) return false;
    }
    return SoundDevice::Shared().HasAudio() != SoundDevice::Audio::Unknown;
}

bool SoundCues::HasAudio() const {
    return SoundDevice::Shared().HasAudio() == SoundDevice::Audio::Present;
}

bool SoundCues::DeviceOpen() const {
    return SoundDevice::Shared().Open();
}

bool SoundCues::DeviceBusy() const {
    return SoundDevice::Shared().Busy() != SoundDevice::Step::None;
}

bool SoundCues::UsesDefault(Cue cue) const {
    const std::lock_guard lock(Lock);
    return Loaded && Sounds[static_cast<size_t>(cue)] == Default;
}

bool SoundCues::IsSounding(Cue cue) const {
    const auto now = SoundDevice::Shared().Sounding();
    const std::lock_guard lock(Lock);
    return now && Loaded && Sounds[static_cast<size_t>(cue)] == now;
}

}  // namespace quorrel
