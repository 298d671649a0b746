// The SDL functions the game calls, loaded from the library on the first call to any of them.
//
// Linked the ordinary way, SDL brings the sound server's client library and everything that
// one needs (the sound-file codecs, D-Bus, systemd's library, a crypto library): some thirty
// libraries, mapped, relocated and initialised before main() runs: 12 to 14 ms of a start
// that takes 90 ms in all. Nothing of it is needed for the first frame: the cue loader and
// the audio worker first call SDL from threads of their own, and the controller starts after
// the first frame is on screen. So the program links none of it; each function below looks
// its real self up once, at its first call, and jumps there from then on.
//
// A program that links SDL itself as well (the controller tests drive SDL's virtual
// joysticks) loads the same library once: dlopen hands back the copy already loaded.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The runtime name of SDL 2, stable across its releases. Loaded once, on whichever thread
// calls first; never unloaded.
void* Library() {
    static void* const handle = [] {
        void* h = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            // Installed with the game as a dependency; without it nothing can sound or steer.
            std::fprintf(stderr, "quorrel: cannot load SDL: %s\n", ::dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

template <typename Function>
Function Bind(const char* name) {
    void* f = ::dlsym(Library(), name);
    if (!f) {
        std::fprintf(stderr, "quorrel: SDL has no %s: %s\n", name, ::dlerror());
        std::abort();
    }
    return reinterpret_cast<Function>(f);
}

}  // namespace

// Defines `name` with SDL's own signature (the header's declaration makes the compiler check
// it) as a jump to the library's function of that name, looked up at the first call.
#define QUORREL_SDL_ON_DEMAND(result, name, params, args)             \
    extern "C" result SDLCALL name params {                            \
        static const auto real = Bind<decltype(&name)>(#name);         \
        return real args;                                              \
    }

// Audio: the device worker and the cue decoder.
QUORREL_SDL_ON_DEMAND(int, SDL_AudioInit, (const char* driver), (driver))
QUORREL_SDL_ON_DEMAND(void, SDL_AudioQuit, (void), ())
QUORREL_SDL_ON_DEMAND(SDL_AudioDeviceID, SDL_OpenAudioDevice,
                      (const char* device, int capture, const SDL_AudioSpec* desired,
                       SDL_AudioSpec* obtained, int changes),
                      (device, capture, desired, obtained, changes))
QUORREL_SDL_ON_DEMAND(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause), (dev, pause))
QUORREL_SDL_ON_DEMAND(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
QUORREL_SDL_ON_DEMAND(SDL_RWops*, SDL_RWFromConstMem, (const void* mem, int size), (mem, size))
QUORREL_SDL_ON_DEMAND(SDL_AudioSpec*, SDL_LoadWAV_RW,
                      (SDL_RWops * src, int freesrc, SDL_AudioSpec* format, Uint8** buf,
                       Uint32* len),
                      (src, freesrc, format, buf, len))
QUORREL_SDL_ON_DEMAND(void, SDL_FreeWAV, (Uint8 * buf), (buf))
QUORREL_SDL_ON_DEMAND(int, SDL_BuildAudioCVT,
                      (SDL_AudioCVT * cvt, SDL_AudioFormat srcFormat, Uint8 srcChannels,
                       int srcRate, SDL_AudioFormat dstFormat, Uint8 dstChannels, int dstRate),
                      (cvt, srcFormat, srcChannels, srcRate, dstFormat, dstChannels, dstRate))
QUORREL_SDL_ON_DEMAND(int, SDL_ConvertAudio, (SDL_AudioCVT * cvt), (cvt))

// The controller.
QUORREL_SDL_ON_DEMAND(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))
QUORREL_SDL_ON_DEMAND(int, SDL_InitSubSystem, (Uint32 flags), (flags))
QUORREL_SDL_ON_DEMAND(void, SDL_QuitSubSystem, (Uint32 flags), (flags))
QUORREL_SDL_ON_DEMAND(Uint8, SDL_EventState, (Uint32 type, int state), (type, state))
QUORREL_SDL_ON_DEMAND(int, SDL_PollEvent, (SDL_Event * event), (event))
QUORREL_SDL_ON_DEMAND(int, SDL_NumJoysticks, (void), ())
QUORREL_SDL_ON_DEMAND(SDL_bool, SDL_IsGameController, (int index), (index))
QUORREL_SDL_ON_DEMAND(SDL_GameController*, SDL_GameControllerOpen, (int index), (index))
QUORREL_SDL_ON_DEMAND(void, SDL_GameControllerClose, (SDL_GameController * pad), (pad))
QUORREL_SDL_ON_DEMAND(SDL_Joystick*, SDL_GameControllerGetJoystick, (SDL_GameController * pad),
                      (pad))
QUORREL_SDL_ON_DEMAND(Sint16, SDL_GameControllerGetAxis,
                      (SDL_GameController * pad, SDL_GameControllerAxis axis), (pad, axis))
QUORREL_SDL_ON_DEMAND(Uint8, SDL_GameControllerGetButton,
                      (SDL_GameController * pad, SDL_GameControllerButton button), (pad, button))
QUORREL_SDL_ON_DEMAND(SDL_Joystick*, SDL_JoystickOpen, (int index), (index))
QUORREL_SDL_ON_DEMAND(void, SDL_JoystickClose, (SDL_Joystick * stick), (stick))
QUORREL_SDL_ON_DEMAND(SDL_JoystickID, SDL_JoystickInstanceID, (SDL_Joystick * stick), (stick))
QUORREL_SDL_ON_DEMAND(int, SDL_JoystickNumAxes, (SDL_Joystick * stick), (stick))
QUORREL_SDL_ON_DEMAND(int, SDL_JoystickNumHats, (SDL_Joystick * stick), (stick))
QUORREL_SDL_ON_DEMAND(Sint16, SDL_JoystickGetAxis, (SDL_Joystick * stick, int axis), (stick, axis))
QUORREL_SDL_ON_DEMAND(Uint8, SDL_JoystickGetHat, (SDL_Joystick * stick, int hat), (stick, hat))
QUORREL_SDL_ON_DEMAND(void, SDL_JoystickUpdate, (void), ())

// Both.
QUORREL_SDL_ON_DEMAND(const char*, SDL_GetError, (void), ())

// SDL's one variadic function here: formatted on this side, whatever its length, and handed
// over whole.
extern "C" int SDLCALL SDL_SetError(SDL_PRINTF_FORMAT_STRING const char* format, ...) {
    static const auto real = Bind<decltype(&SDL_SetError)>("SDL_SetError");
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return real("%s", text.c_str());
}
