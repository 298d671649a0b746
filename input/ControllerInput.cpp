// Game controller sampling over SDL2. Axis, button and hat events are switched off: the state
// is read directly at each snapshot, so only rare device events ever queue up.
#include "ControllerInput.h"

#include <SDL.h>

#include <cstdio>

#include "GameState.h"

namespace quorrel {

// Started is set before anything can fail, so a failed SDL start is tried once and not again at
// each Read(). Ready records success, and the destructor and Read() go by that.
void ControllerInput::Start() {
    if (Started) return;
    Started = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // leave SIGINT and SIGTERM to us
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "quorrel: no game controller support (%s)\n", SDL_GetError());
        return;
    }
    // Device removal stays out of this list because DrainEvents() needs it to notice an unplugged
    // controller.
    for (Uint32 type :
         {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN,
          SDL_JOYBUTTONUP, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN,
          SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION,
          SDL_CONTROLLERTOUCHPADUP, SDL_CONTROLLERSENSORUPDATE, SDL_JOYBATTERYUPDATED})
        SDL_EventState(type, SDL_IGNORE);
    Ready = true;
    OpenFirst();
}

// The device is closed while its subsystem is still up, and the subsystem is quit only if Start()
// brought it up.
ControllerInput::~ControllerInput() {
    if (!Ready) return;
    Close();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void ControllerInput::Close() {
    // A Stick obtained through Pad belongs to Pad and goes with it; closing both would release the
    // joystick twice.
    if (Pad)
        SDL_GameControllerClose(Pad);
    else if (Stick)
        SDL_JoystickClose(Stick);
    Pad = nullptr;
    Stick = nullptr;
    InstanceId = -1;
}

void ControllerInput::OpenFirst() {
    if (SDL_NumJoysticks() <= 0) return;
    if (SDL_IsGameController(0)) {
        Pad = SDL_GameControllerOpen(0);
        Stick = Pad ? SDL_GameControllerGetJoystick(Pad) : nullptr;
    }
    // Reached with no mapping or when opening as a controller failed. If this fails too,
    // HasDevice() stays false and the next DrainEvents() tries again.
    if (!Stick) Stick = SDL_JoystickOpen(0);
    if (Stick) InstanceId = SDL_JoystickInstanceID(Stick);
}

void ControllerInput::DrainEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // For a removal, which holds an instance id, not a device index, so other devices'
        // removals leave ours open.
        if (e.type == SDL_JOYDEVICEREMOVED && e.jdevice.which == InstanceId) Close();
    }
    // Also catches a device added before our first look.
    if (!HasDevice()) OpenFirst();
}

DirectionStates ControllerInput::Read() {
    Start();
    DirectionStates s;
    if (!Ready) return s;
    DrainEvents();
    if (!HasDevice()) return s;
    // The getters below return the state as of the latest update.
    SDL_JoystickUpdate();
    int x = 0, y = 0;
    if (Pad) {
        x = SDL_GameControllerGetAxis(Pad, SDL_CONTROLLER_AXIS_LEFTX);
        y = SDL_GameControllerGetAxis(Pad, SDL_CONTROLLER_AXIS_LEFTY);
        s.Up = SDL_GameControllerGetButton(Pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
        s.Down = SDL_GameControllerGetButton(Pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        s.Left = SDL_GameControllerGetButton(Pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        s.Right = SDL_GameControllerGetButton(Pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    } else {
        if (SDL_JoystickNumAxes(Stick) >= 2) {
            x = SDL_JoystickGetAxis(Stick, 0);
            y = SDL_JoystickGetAxis(Stick, 1);
        }
        if (SDL_JoystickNumHats(Stick) >= 1) {
            // A hat pushed diagonally has two bits set, so two directions can be held at once.
            const Uint8 hat = SDL_JoystickGetHat(Stick, 0);
            s.Up = hat & SDL_HAT_UP;
            s.Down = hat & SDL_HAT_DOWN;
            s.Left = hat & SDL_HAT_LEFT;
            s.Right = hat & SDL_HAT_RIGHT;
        }
    }
    // DeadZone is 1638, so x = -1638 is still centred and -1639 counts as left. Or-ing keeps a
    // d-pad press when the stick is at rest.
    s.Left |= x < -DeadZone;
    s.Right |= x > DeadZone;
    s.Up |= y < -DeadZone;  // SDL's Y axis grows downwards
    s.Down |= y > DeadZone;
    return s;
}

}  // namespace quorrel
