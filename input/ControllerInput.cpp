// Game controller sampling over SDL2. Axis, button and hat events are switched off: the state
// is read directly at each snapshot, so only rare device events ever queue up. With no device
// open, SDL is asked about new ones only when the device folder changes, since each look
// costs system calls at every tick that a player gains nothing from.
// SPDX-License-Identifier: MIT
#include "ControllerInput.h"

#include <SDL.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>

#include "GameState.h"

namespace quorrel {

namespace {

class SdlPads final : public PadDevices {
public:
    bool Start() override {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // leave SIGINT and SIGTERM to us
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            std::fprintf(stderr, "quorrel: no game controller support (%s)\n", SDL_GetError());
            return false;
        }
        for (Uint32 type :
             {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN,
              SDL_JOYBUTTONUP, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN,
              SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION,
              SDL_CONTROLLERTOUCHPADUP, SDL_CONTROLLERSENSORUPDATE, SDL_JOYBATTERYUPDATED})
            SDL_EventState(type, SDL_IGNORE);
        return true;
    }

    void Stop() override {
        Close();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    bool Open() override {
        if (Stick) return true;
        if (SDL_NumJoysticks() <= 0) return false;
        if (SDL_IsGameController(0)) {
            Pad = SDL_GameControllerOpen(0);
            Stick = Pad ? SDL_GameControllerGetJoystick(Pad) : nullptr;
        }
        if (!Stick) Stick = SDL_JoystickOpen(0);
        if (Stick) InstanceId = SDL_JoystickInstanceID(Stick);
        return Stick != nullptr;
    }

    bool DeviceEventsQueued() override {
        // A controller's own device events always come with these joystick ones.
        return SDL_HasEvents(SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED);
    }

    bool Poll() override {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_JOYDEVICEREMOVED && e.jdevice.which == InstanceId) Close();
        return Stick != nullptr;
    }

    void Update() override { SDL_JoystickUpdate(); }

    DirectionStates Sample() override {
        DirectionStates s;
        if (!Stick) return s;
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
                const Uint8 hat = SDL_JoystickGetHat(Stick, 0);
                s.Up = hat & SDL_HAT_UP;
                s.Down = hat & SDL_HAT_DOWN;
                s.Left = hat & SDL_HAT_LEFT;
                s.Right = hat & SDL_HAT_RIGHT;
            }
        }
        s.Left |= x < -ControllerInput::DeadZone;
        s.Right |= x > ControllerInput::DeadZone;
        s.Up |= y < -ControllerInput::DeadZone;  // SDL's Y axis grows downwards
        s.Down |= y > ControllerInput::DeadZone;
        return s;
    }

private:
    void Close() {
        if (Pad)
            SDL_GameControllerClose(Pad);
        else if (Stick)
            SDL_JoystickClose(Stick);
        Pad = nullptr;
        Stick = nullptr;
        InstanceId = -1;
    }

    SDL_GameController* Pad = nullptr;  // set when the device has a controller mapping
    SDL_Joystick* Stick = nullptr;      // the joystick behind Pad, or a bare joystick
    SDL_JoystickID InstanceId = -1;
};

}  // namespace

std::unique_ptr<PadDevices> SdlPadDevices() {
    return std::make_unique<SdlPads>();
}

ControllerInput::ControllerInput(std::unique_ptr<PadDevices> devices, const MonotonicClock& clock,
                                 std::string watched)
    : Devices(std::move(devices)), Clock(clock), Watched(std::move(watched)) {}

ControllerInput::~ControllerInput() {
    Notifier.reset();
    if (WatchFd >= 0) close(WatchFd);
    if (Ready) Devices->Stop();
}

void ControllerInput::Start() {
    if (Started) return;
    Started = true;
    if (!Devices->Start()) return;
    Ready = true;
    Watch();
    Opened = Devices->Open();
}

// What in the device folder means a device may have come or gone.
constexpr uint32_t FolderChanges = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM;

// The folder, or while it does not exist its parent (where it would appear); either change
// is a reason to look. Without inotify nothing is watched and SDL is asked at every read.
void ControllerInput::Watch() {
    if (Watched.empty()) return;
    WatchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (WatchFd < 0) return;
    FolderWatched = inotify_add_watch(WatchFd, Watched.c_str(), FolderChanges) >= 0;
    if (!FolderWatched) {
        const std::string parent = std::filesystem::path(Watched).parent_path().string();
        if (inotify_add_watch(WatchFd, parent.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            close(WatchFd);
            WatchFd = -1;
            return;
        }
    }
    Notifier = std::make_unique<QSocketNotifier>(WatchFd, QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] {
        alignas(inotify_event) char events[4096];
        while (read(WatchFd, events, sizeof events) > 0) {
        }
        if (!FolderWatched) {
            FolderWatched = inotify_add_watch(WatchFd, Watched.c_str(), FolderChanges) >= 0;
        }
        DevicesChanged();
    });
}

void ControllerInput::DevicesChanged() {
    LookUntilNs = Clock.NowNs() + LookNs;
}

DirectionStates ControllerInput::Read() {
    Start();
    if (!Ready) return {};
    if (Opened) Devices->Update();
    if (WatchFd < 0 || Devices->DeviceEventsQueued() || Clock.NowNs() < LookUntilNs) {
        Opened = Devices->Poll();
        if (!Opened) Opened = Devices->Open();
    }
    return Opened ? Devices->Sample() : DirectionStates{};
}

}  // namespace quorrel
