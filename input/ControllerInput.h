// The first game controller through SDL2: left stick and d-pad (or a plain joystick's first
// two axes and hat) as four direction states. Survives plugging and unplugging.
#pragma once

#include <cstdint>

#include "DirectionInput.h"

struct _SDL_GameController;
struct _SDL_Joystick;

namespace quorrel {

class ControllerInput {
public:
    // Does nothing yet: bringing up SDL's controller support takes milliseconds, which the
    // window's start-up does not wait for.
    ControllerInput() = default;
    ~ControllerInput();
    ControllerInput(const ControllerInput&) = delete;
    ControllerInput& operator=(const ControllerInput&) = delete;

    // Brings up SDL's controller subsystem, once; without it, Read() reports nothing held.
    void Start();
    // Starts if need be, drains SDL's device events, opens or drops the device as needed, and
    // samples it.
    DirectionStates Read();
    // Whether SDL's controller support is up, starting it if need be.
    bool Available() {
        Start();
        return Ready;
    }
    bool HasDevice() const { return Pad != nullptr || Stick != nullptr; }

    // Stick travel beyond 5% of full range counts as pushed.
    static constexpr int DeadZone = 32767 / 20;

private:
    void OpenFirst();
    void Close();
    void DrainEvents();

    bool Started = false;
    bool Ready = false;
    _SDL_GameController* Pad = nullptr;  // set when the device has a controller mapping
    _SDL_Joystick* Stick = nullptr;      // the joystick behind Pad, or a bare joystick
    int32_t InstanceId = -1;
};

}  // namespace quorrel
