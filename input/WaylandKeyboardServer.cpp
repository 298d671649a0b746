// The Wayland adapter: a wl_seat and its wl_keyboard bound on Qt's own connection, on its
// default event queue, so that Qt's main thread dispatches their events between ticks.
// SPDX-License-Identifier: MIT
#include "WaylandKeyboardServer.h"

#include <qpa/qplatformnativeinterface.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstring>

#include "KeyMapSource.h"
#include "WaylandKeys.h"

namespace quorrel {

namespace {

// Builds itself from events: the registry announces a seat, the seat's capabilities announce a
// keyboard, and the keyboard's events feed the key map in WaylandKeys. Each listener is registered
// with `this` as its data, which the static callbacks cast back, so the object must stay at one
// address while its proxies live. Teardown runs the other way, keyboard before seat before
// registry.
class WaylandSeat final : public WaylandKeys {
public:
    explicit WaylandSeat(wl_display* display) : Display(display) {
        Registry = wl_display_get_registry(Display);
        wl_registry_add_listener(Registry, &RegistryEvents, this);
        wl_display_flush(Display);  // the globals come back with Qt's next dispatch
    }
    ~WaylandSeat() override {
        DropSeat();
        wl_registry_destroy(Registry);
        // Sends the queued release requests now, since the connection is not closed here.
        wl_display_flush(Display);
    }

private:
    void DropKeyboard() {
        if (!Keyboard) return;
        // The release request exists only from version 3 of the interface; below that, only the
        // client's proxy can be destroyed.
        if (wl_keyboard_get_version(Keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(Keyboard);
        else
            wl_keyboard_destroy(Keyboard);
        Keyboard = nullptr;
        // No release events can follow from a dropped keyboard, so its held keys are cleared.
        Leave();
    }
    void DropSeat() {
        DropKeyboard();
        if (!Seat) return;
        if (wl_seat_get_version(Seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(Seat);
        else
            wl_seat_destroy(Seat);
        Seat = nullptr;
    }

    // The first seat only: a desktop has one, and Qt steers by its first too.
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* self = static_cast<WaylandSeat*>(data);
        if (self->Seat || std::strcmp(interface, wl_seat_interface.name) != 0) return;
        // Binding above the advertised version is a protocol error, and above 5 is not asked for:
        // an offer of 7 binds 5, an offer of 3 binds 3.
        self->Seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        // Kept because a removal event carries only this number, not the interface.
        self->SeatName = name;
        wl_seat_add_listener(self->Seat, &SeatEvents, self);
    }
    static void GlobalRemove(void* data, wl_registry*, uint32_t name) {
        auto* self = static_cast<WaylandSeat*>(data);
        if (self->Seat && name == self->SeatName) self->DropSeat();
    }
    static void Capabilities(void* data, wl_seat* seat, uint32_t caps) {
        auto* self = static_cast<WaylandSeat*>(data);
        const bool has = caps & WL_SEAT_CAPABILITY_KEYBOARD;
        // Capabilities can be announced repeatedly; a keyboard already bound is kept.
        if (has && !self->Keyboard) {
            self->Keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self->Keyboard, &KeyboardEvents, self);
        } else if (!has) {
            self->DropKeyboard();
        }
    }
    static void NameEvent(void*, wl_seat*, const char*) {}

    static void KeymapEvent(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                // SetKeymap copies the text before parsing it, so the mapping can go right
                // afterwards.
                static_cast<WaylandSeat*>(data)->SetKeymap({static_cast<const char*>(text), size});
                munmap(text, size);
            }
        }
        // The descriptor is ours once the event arrives, so it is closed even when the format is
        // not read or mmap fails.
        close(fd);
    }
    static void EnterEvent(void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
        // The array's size is in bytes: 12 bytes make 3 key codes.
        static_cast<WaylandSeat*>(data)->Enter(
            {static_cast<const uint32_t*>(keys->data), keys->size / sizeof(uint32_t)});
    }
    static void LeaveEvent(void* data, wl_keyboard*, uint32_t, wl_surface*) {
        static_cast<WaylandSeat*>(data)->Leave();
    }
    static void KeyEvent(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key,
                         uint32_t state) {
        static_cast<WaylandSeat*>(data)->Key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
    }
    // Modifiers do not matter: every level of a key is looked up, so NumLock changes nothing.
    static void Modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
    // Ignored, but still needed in the listener: libwayland aborts on an event whose handler is
    // null.
    static void RepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

    static constexpr wl_registry_listener RegistryEvents = {Global, GlobalRemove};
    static constexpr wl_seat_listener SeatEvents = {Capabilities, NameEvent};
    static constexpr wl_keyboard_listener KeyboardEvents = {KeymapEvent, EnterEvent, LeaveEvent,
                                                            KeyEvent,    Modifiers,  RepeatInfo};

    wl_display* Display;
    wl_registry* Registry = nullptr;
    wl_seat* Seat = nullptr;
    // Meaningful only while Seat is set.
    uint32_t SeatName = 0;
    wl_keyboard* Keyboard = nullptr;
};

}  // namespace

std::unique_ptr<KeySource> MakeWaylandKeySource() {
    // A prefix test, so that "wayland-egl" passes as well as "wayland".
    if (!qGuiApp || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display =
        native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
               : nullptr;
    if (!display) return nullptr;
    return MakeWaylandKeySource(display);
}

// The connection must outlive the WaylandSeat, whose destructor still sends requests on it.
std::unique_ptr<KeySource> MakeWaylandKeySource(wl_display* display) {
    return WatchedKeyMap(std::make_unique<WaylandSeat>(display));
}

}  // namespace quorrel
