// The sound cues' device: its worker and the transitions it makes for each event.
// SPDX-License-Identifier: MIT
#include "SoundDevice.h"

#include <cstdio>
#include <string>
#include <thread>
#include <utility>

namespace quorrel {

const char* SoundDevice::Doing(State state) {
    switch (state) {
        case State::Starting:
            return "connecting to the sound server";
        case State::Closing:
            return "closing the cue stream";
        case State::Sent:
        case State::Sounding:
            return "playing a cue";
        case State::Offline:
        case State::Silent:
        case State::Closed:
            break;
    }
    return "idle";
}

std::shared_ptr<SoundDevice> SoundDevice::Open(CueStream::Maker make,
                                               std::chrono::milliseconds linger) {
    auto device = std::make_shared<SoundDevice>(std::move(make), linger);
    // Detached: nothing ever joins a thread that may be stuck on a server; it holds the device
    // until it ends.
    std::thread([device] { device->Run(); }).detach();
    return device;
}

SoundDevice::SoundDevice(CueStream::Maker make, std::chrono::milliseconds linger)
    : Make(std::move(make)), Linger(linger) {}

void SoundDevice::Play(std::shared_ptr<const Pcm> pcm) {
    if (!pcm || pcm->empty()) return;
    {
        const std::lock_guard lock(Lock);
        Asked = std::move(pcm);
    }
    Wake.notify_one();
}

bool SoundDevice::Close(std::chrono::milliseconds wait) {
    std::unique_lock lock(Lock);
    CloseWanted = true;
    Wake.notify_one();
    return Done.wait_for(lock, wait, [this] { return Current == State::Closed; });
}

SoundDevice::State SoundDevice::Now() const {
    const std::lock_guard lock(Lock);
    return Current;
}

std::shared_ptr<const Pcm> SoundDevice::Sounding() const {
    const std::lock_guard lock(Lock);
    if (Current == State::Sent) return Playing;
    if (Current == State::Sounding && std::chrono::steady_clock::now() < EndsAt) return Playing;
    return nullptr;
}

SoundDevice::Event SoundDevice::NextEvent(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (CloseWanted) return Event::CloseAsked;
        if (LostSaid) return Event::StreamLost;
        if (TakenSaid) return Event::CueTaken;
        // While the server has not taken the last cue, the newest waits for it: what is queued
        // on a server that stopped answering stays one cue however many are asked for.
        if (Asked && Current != State::Sent) return Event::CueAsked;
        if (Current != State::Sounding) {
            Wake.wait(lock);
        } else if (std::chrono::steady_clock::now() >= SilenceAt) {
            return Event::CueEnded;
        } else {
            Wake.wait_until(lock, SilenceAt);
        }
    }
}

// Starting: makes and starts a stream with Lock released; Silent or Offline after.
void SoundDevice::Connect(std::unique_lock<std::mutex>& lock) {
    Current = State::Starting;
    CueStream::Reports reports{
        [this] {
            const std::lock_guard l(Lock);
            TakenSaid = true;
            Wake.notify_one();
        },
        [this] {
            const std::lock_guard l(Lock);
            LostSaid = true;
            Wake.notify_one();
        }};
    lock.unlock();
    std::unique_ptr<CueStream> stream = Make(std::move(reports));
    std::string why;
    const bool started = stream->Start(why);
    if (!started) stream.reset();
    lock.lock();
    if (started) {
        Stream = std::move(stream);
        Current = State::Silent;
        ToldSilent = false;
        return;
    }
    Current = State::Offline;
    Asked = nullptr;  // not played; a later cue tries again
    if (!std::exchange(ToldSilent, true))
        std::fprintf(stderr, "quorrel: no sound server (%s); cues stay silent until one answers\n",
                     why.c_str());
}

// The stream goes, with Lock released (its reports stop before it is gone; what it said last
// is emptied by the events it raises, which no longer apply).
void SoundDevice::DropStream(std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<CueStream> going = std::move(Stream);
    Playing = nullptr;
    lock.unlock();
    going.reset();
    lock.lock();
}

// One transition per event, named by the states it applies to; in any other state the event
// no longer applies and is dropped.
void SoundDevice::Run() {
    std::unique_lock lock(Lock);
    Connect(lock);
    for (;;) {
        switch (NextEvent(lock)) {
            case Event::CloseAsked:  // from any state
                Current = State::Closing;
                DropStream(lock);
                Current = State::Closed;
                Done.notify_all();
                lock.unlock();
                return;
            case Event::StreamLost:  // with a stream: Silent, Sent, Sounding
                LostSaid = false;
                if (Stream) {
                    DropStream(lock);
                    Current = State::Offline;
                }
                break;
            case Event::CueTaken:  // Sent: the cue sounds from now on
                TakenSaid = false;
                if (Current == State::Sent) {
                    const auto now = std::chrono::steady_clock::now();
                    const auto length = std::chrono::milliseconds(
                        static_cast<int64_t>(Playing->size()) * 1000 / (CueRate * CueChannels));
                    EndsAt = now + length;
                    SilenceAt = EndsAt + Linger;
                    Current = State::Sounding;
                }
                break;
            case Event::CueAsked:  // Offline, Silent, Sounding
                if (Current == State::Offline) {
                    Connect(lock);  // and the cue, or a newer one, plays once Silent
                } else {
                    std::shared_ptr<const Pcm> pcm = std::exchange(Asked, nullptr);
                    lock.unlock();
                    const bool playing = Stream->Play(*pcm);
                    lock.lock();
                    if (playing) {
                        Playing = std::move(pcm);
                        Current = State::Sent;
                    } else {
                        DropStream(lock);
                        Current = State::Offline;
                    }
                }
                break;
            case Event::CueEnded:  // Sounding
                lock.unlock();
                Stream->Silence();
                lock.lock();
                Current = State::Silent;
                break;
        }
    }
}

}  // namespace quorrel
