// Sound cue playback. Cues are decoded once, off the playing thread, so a tick never waits on
// the disk; the stream runs only while a cue sounds, so a silent game keeps none running.
// SPDX-License-Identifier: MIT
#include "SoundCues.h"

#include <malloc.h>

#include <QFile>
#include <cstdio>
#include <utility>

#include "PulseCueStream.h"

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

CueStream::Maker ServerStream() {
    return [](CueStream::Reports reports) -> std::unique_ptr<CueStream> {
        return std::make_unique<PulseCueStream>(std::move(reports));
    };
}

}  // namespace

const char* SoundCues::FileName(Cue cue) {
    return AllCues[static_cast<size_t>(cue)].File;
}

SoundCues::SoundCues(std::string folder, Options options)
    : Opts(std::move(options)),
      Device(SoundDevice::Open(Opts.MakeStream ? Opts.MakeStream : ServerStream(),
                               std::chrono::milliseconds(Opts.LingerMs))) {
    Loader = std::thread([this, folder = std::move(folder)] { LoadAndTrim(folder); });
}

SoundCues::~SoundCues() {
    Loader.join();
    if (!Device->Close(std::chrono::milliseconds(Opts.QuitWaitMs)))
        std::fprintf(stderr,
                     "quorrel: the sound server has not answered for %.1f s (%s); "
                     "quitting without closing the cue stream\n",
                     Opts.QuitWaitMs / 1000.0, SoundDevice::Doing(Device->Now()));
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
        Device->Play(Sounds[static_cast<size_t>(*asked)]);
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
        Device->Play(Sounds[static_cast<size_t>(cue)]);
}

bool SoundCues::Ready() const {
    {
        const std::lock_guard lock(Lock);
        if (!Loaded) return false;
    }
    return Device->Now() != SoundDevice::State::Starting;
}

bool SoundCues::HasAudio() const {
    const auto now = Device->Now();
    return now == SoundDevice::State::Silent || now == SoundDevice::State::Sent ||
           now == SoundDevice::State::Sounding;
}

bool SoundCues::StreamRunning() const {
    const auto now = Device->Now();
    return now == SoundDevice::State::Sent || now == SoundDevice::State::Sounding;
}

SoundDevice::State SoundCues::DeviceState() const {
    return Device->Now();
}

bool SoundCues::UsesDefault(Cue cue) const {
    const std::lock_guard lock(Lock);
    return Loaded && Sounds[static_cast<size_t>(cue)] == Default;
}

bool SoundCues::IsSounding(Cue cue) const {
    const auto now = Device->Sounding();
    const std::lock_guard lock(Lock);
    return now && Loaded && Sounds[static_cast<size_t>(cue)] == now;
}

}  // namespace quorrel
