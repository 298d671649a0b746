// A controller port that counts what is asked of it: devices come and go by hand.
// SPDX-License-Identifier: MIT
#pragma once

#include "ControllerInput.h"

namespace quorrel::fakes {

struct RecordingPads final : PadDevices {
    bool Plugged = false;  // a device is there to open
    bool Queued = false;   // device events wait in the queue
    bool IsOpen = false;
    DirectionStates Pushed;
    int Polls = 0, Updates = 0, Opens = 0;

    bool Start() override { return true; }
    void Stop() override {}
    bool Open() override {
        ++Opens;
        IsOpen = Plugged;
        return IsOpen;
    }
    bool DeviceEventsQueued() override { return Queued; }
    bool Poll() override {
        ++Polls;
        Queued = false;
        if (!Plugged) IsOpen = false;
        return IsOpen;
    }
    void Update() override { ++Updates; }
    DirectionStates Sample() override { return IsOpen ? Pushed : DirectionStates{}; }
};

}  // namespace quorrel::fakes
