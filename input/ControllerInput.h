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
    // Brings up SDL's controller subsystem; without it, Read() reports nothing held.
    ControllerInput();
    ~ControllerInput();
    ControllerInput(const ControllerInput&) = delete;
    ControllerInput& operator=(const ControllerInput&) = delete;

    // Drains SDL's device events, opens or drops the device as needed, and samples it.
    DirectionStates Read();
    bool Available() const { return Ready; }
    bool HasDevice() const { return Pad != nullptr || Stick != nullptr; }

    // Stick travel beyond 5% of full range counts as pushed.
    static constexpr int DeadZone = 32767 / 20;

private:
    void OpenFirst();
    void Close();
    void DrainEvents();

    bool Ready = false;
    _SDL_GameController* Pad = nullptr;  // set when the device has a controller mapping
    _SDL_Joystick* Stick = nullptr;      // the joystick behind Pad, or a bare joystick
    int32_t InstanceId = -1;
};

}  // namespace quorrel
