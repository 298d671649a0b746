// The port between the sound cues' device and one playback stream on a sound server.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "CueFile.h"

namespace quorrel {

// Only the device's worker calls a stream, one call at a time. Start may wait for the server;
// nothing else does, so a server that stops answering later holds nobody up.
class CueStream {
public:
    // What the server reports, on a thread of the stream's own. Each only records and returns.
    struct Reports {
        std::function<void()> Taken;  // the server has taken the cue of the last Play
        std::function<void()> Lost;   // the server or the stream went away: the stream is dead
    };
    using Maker = std::function<std::unique_ptr<CueStream>(Reports)>;

    virtual ~CueStream() = default;  // disconnects; never waits for the server
    // Connects to the session's server and makes the stream, silent. False, with the reason in
    // `why`, when there is no server or it refused.
    virtual bool Start(std::string& why) = 0;
    // Drops what is left of the last cue, hands `pcm` whole to the server and runs the stream.
    // False when the stream can no longer play.
    virtual bool Play(const Pcm& pcm) = 0;
    // Stops the stream and drops what is left of the cue: the server asks for nothing more.
    virtual void Silence() = 0;
};

}  // namespace quorrel
