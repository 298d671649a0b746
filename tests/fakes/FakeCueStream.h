// A recording stand-in for the cue stream, with a sound server the test plays: up or down,
// answering at once or only when told, slow to connect or to close.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CueStream.h"

namespace quorrel::fakes {

// What every stream made by Maker() shares with the test. The calls are recorded as lines:
// "start", "start refused", "play NAME" (the name given to the cue by Name), "silence",
// "close".
class FakeSoundServer : public std::enable_shared_from_this<FakeSoundServer> {
public:
    bool Up = true;              // Start succeeds
    bool Answering = true;       // a Play is taken at once; otherwise when Take() is called
    bool HoldStart = false;      // Start waits until Release()
    bool HoldClose = false;      // closing a stream waits until Release()
    bool RefusePlay = false;     // Play fails, as on a stream that broke
    bool DieOnPlay = false;      // a Play is taken, and the stream is lost right after

    CueStream::Maker Maker();
    std::shared_ptr<const Pcm> Name(std::shared_ptr<const Pcm> pcm, const std::string& name);
    std::shared_ptr<const Pcm> Cue(const std::string& name, int ms);  // a made-up cue

    std::vector<std::string> Calls() const;
    Pcm Played() const;  // the samples of the last cue played
    bool WaitFor(const std::vector<std::string>& calls, int ms = 3000) const;  // exactly these
    void Take();     // the server takes the last cue played
    void Lose();     // the server goes away: the live stream reports it lost
    void Release();  // held Start and close go on
    void Set(bool FakeSoundServer::*what, bool value);

private:
    class Stream;
    void Record(std::string call);
    void Wait(bool FakeSoundServer::*hold);

    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    std::vector<std::string> Log;
    std::map<const Pcm*, std::string> Names;
    Pcm LastPlayed;
    CueStream::Reports Live;  // of the newest stream
    bool Released = false;
};

class FakeSoundServer::Stream final : public CueStream {
public:
    Stream(std::shared_ptr<FakeSoundServer> server, Reports reports)
        : Server(std::move(server)), Said(std::move(reports)) {}
    ~Stream() override {
        if (Reporter.joinable()) Reporter.join();  // as a real one waits for its server's thread
        Server->Wait(&FakeSoundServer::HoldClose);
        {
            const std::lock_guard lock(Server->Lock);
            Server->Live = {};  // its reports go with it
        }
        Server->Record("close");
    }
    bool Start(std::string& why) override {
        Server->Wait(&FakeSoundServer::HoldStart);
        std::unique_lock lock(Server->Lock);
        if (!Server->Up) {
            why = "the fake server is down";
            lock.unlock();
            Server->Record("start refused");
            // A real server's thread may still be reporting the refusal while the stream goes.
            Reporter = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                Said.Lost();
            });
            return false;
        }
        Server->Live = Said;
        lock.unlock();
        Server->Record("start");
        return true;
    }
    bool Play(const Pcm& pcm) override {
        std::unique_lock lock(Server->Lock);
        if (Server->RefusePlay) return false;
        const auto name = Server->Names.find(&pcm);
        const bool answering = Server->Answering, dying = Server->DieOnPlay;
        Server->LastPlayed = pcm;
        lock.unlock();
        Server->Record("play " + (name == Server->Names.end() ? std::string("?") : name->second));
        if (answering || dying) Said.Taken();
        if (dying) Said.Lost();
        return true;
    }
    void Silence() override { Server->Record("silence"); }

private:
    const std::shared_ptr<FakeSoundServer> Server;
    const Reports Said;
    std::thread Reporter;
};

inline CueStream::Maker FakeSoundServer::Maker() {
    return [server = shared_from_this()](CueStream::Reports reports) {
        return std::unique_ptr<CueStream>(new Stream(server, std::move(reports)));
    };
}

inline std::shared_ptr<const Pcm> FakeSoundServer::Name(std::shared_ptr<const Pcm> pcm,
                                                       const std::string& name) {
    const std::lock_guard lock(Lock);
    Names[pcm.get()] = name;
    return pcm;
}

inline std::shared_ptr<const Pcm> FakeSoundServer::Cue(const std::string& name, int ms) {
    return Name(std::make_shared<const Pcm>(size_t(CueRate) * CueChannels * ms / 1000, 1000),
                name);
}

inline std::vector<std::string> FakeSoundServer::Calls() const {
    const std::lock_guard lock(Lock);
    return Log;
}

inline Pcm FakeSoundServer::Played() const {
    const std::lock_guard lock(Lock);
    return LastPlayed;
}

inline bool FakeSoundServer::WaitFor(const std::vector<std::string>& calls, int ms) const {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Log == calls; });
}

inline void FakeSoundServer::Take() {
    std::unique_lock lock(Lock);
    const auto taken = Live.Taken;
    lock.unlock();
    if (taken) taken();
}

inline void FakeSoundServer::Lose() {
    std::unique_lock lock(Lock);
    const auto lost = Live.Lost;
    lock.unlock();
    if (lost) lost();
}

inline void FakeSoundServer::Release() {
    const std::lock_guard lock(Lock);
    Released = true;
    Changed.notify_all();
}

inline void FakeSoundServer::Set(bool FakeSoundServer::*what, bool value) {
    const std::lock_guard lock(Lock);
    this->*what = value;
}

inline void FakeSoundServer::Record(std::string call) {
    const std::lock_guard lock(Lock);
    Log.push_back(std::move(call));
    Changed.notify_all();
}

inline void FakeSoundServer::Wait(bool FakeSoundServer::*hold) {
    std::unique_lock lock(Lock);
    Changed.wait(lock, [&] { return !(this->*hold) || Released; });
}

}  // namespace quorrel::fakes
