// The first game controller through SDL2: left stick and d-pad (or a plain joystick's first
// two axes and hat) as four direction states. Survives plugging and unplugging.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DirectionInput.h"
#include "MonotonicClock.h"

class QSocketNotifier;

namespace quorrel {

// What the controller asks of SDL, one verb per call it makes; tests count them.
struct PadDevices {
    virtual ~PadDevices() = default;
    // Brings up SDL's controller support; false without it.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Opens the first device, if there is one; true when one is open.
    virtual bool Open() = 0;
    // Whether device events (plugged, unplugged) wait in SDL's queue: a look at the queue,
    // without asking the system.
    virtual bool DeviceEventsQueued() = 0;
    // Has SDL look for devices coming and going, and takes its device events; false when
    // the open device went (it is closed then).
    virtual bool Poll() = 0;
    // Reads the open device afresh (which also has SDL notice devices coming and going, and
    // queue their events).
    virtual void Update() = 0;
    // The direction states of the open device, as last read.
    virtual DirectionStates Sample() = 0;
};

// The calls through SDL2 itself.
std::unique_ptr<PadDevices> SdlPadDevices();

class ControllerInput {
public:
    // Does nothing yet: bringing up SDL's controller support takes milliseconds, which the
    // window's start-up does not wait for. `watched` is the folder whose changes say that a
    // device may have come or gone (its parent is watched while it does not exist); an empty
    // one is never watched, and SDL is then asked at every read.
    explicit ControllerInput(std::unique_ptr<PadDevices> devices = SdlPadDevices(),
                             const MonotonicClock& clock = TheSteadyClock(),
                             std::string watched = "/dev/input");
    ~ControllerInput();
    ControllerInput(const ControllerInput&) = delete;
    ControllerInput& operator=(const ControllerInput&) = delete;

    // Brings up SDL's controller subsystem, once; without it, Read() reports nothing held.
    void Start();
    // Starts if need be and samples the device. SDL is asked about devices coming and going
    // only when something says it should: a device open (whose reading asks anyway), device
    // events in SDL's queue, or the watched folder changed in the last LookNs.
    DirectionStates Read();
    // Whether SDL's controller support is up, starting it if need be.
    bool Available() {
        Start();
        return Ready;
    }
    bool HasDevice() const { return Opened; }

    // The watched folder changed: SDL is asked at each read for the next LookNs, long
    // enough for the device manager to finish setting up a new device after its node
    // appears.
    void DevicesChanged();

    // Stick travel beyond 5% of full range counts as pushed.
    static constexpr int DeadZone = 32767 / 20;
    static constexpr int64_t LookNs = 3'000'000'000;

private:
    void Watch();

    std::unique_ptr<PadDevices> Devices;
    const MonotonicClock& Clock;
    const std::string Watched;
    bool Started = false;
    bool Ready = false;
    bool Opened = false;
    int WatchFd = -1;       // inotify, -1 when nothing can be watched
    bool FolderWatched = false;  // the folder itself, not only its parent
    std::unique_ptr<QSocketNotifier> Notifier;
    int64_t LookUntilNs = 0;
};

}  // namespace quorrel
