// The in-process compositor: libwayland-server on one end of a socket pair, the client's
// display on the other, both dispatched by hand on the test's thread.
// SPDX-License-Identifier: MIT
#include "FakeCompositor.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quorrel::fakes {

// Runs both ends of one Wayland connection on a single thread: requests written by the client are
// served by the static handlers here, which keep the live seats, keyboards and surface in one
// shared state, and the test's calls turn into events sent to those objects. Nothing moves by
// itself, so the constructor and each call that sends events finish by pumping the connection. The
// constructor also binds the compositor global and makes a surface on the client's side, because
// focus events have to name one. Server objects leave the shared state through their destroy
// callbacks, so it must outlive the connection.
struct FakeCompositor::Impl {
    FakeCompositor* Owner = nullptr;
    wl_display* Server = wl_display_create();
    wl_client* Client = nullptr;
    wl_global* SeatGlobal = nullptr;
    wl_global* CompositorGlobal = nullptr;
    uint32_t Caps = WL_SEAT_CAPABILITY_KEYBOARD;
    uint32_t Serial = 0;
    std::vector<wl_resource*> Seats;
    std::vector<wl_resource*> Keyboards;
    wl_resource* Surface = nullptr;  // the server's end of the client's one surface
    std::string LastKeymap;          // sent to each new keyboard, as compositors do
    // The client's own surface, which enter events name.
    wl_registry* ClientRegistry = nullptr;
    wl_compositor* ClientCompositor = nullptr;
    wl_surface* ClientSurface = nullptr;

    // Each resource that reaches this was given the Impl as its user data, so handlers need no
    // globals.
    static Impl* Of(wl_resource* r) { return static_cast<Impl*>(wl_resource_get_user_data(r)); }
    static void Forget(std::vector<wl_resource*>& list, wl_resource* r) {
        list.erase(std::remove(list.begin(), list.end(), r), list.end());
    }
    // Destroying the resource runs the callback given to wl_resource_set_implementation, and that
    // is what takes it off its list.
    static void Destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
    // A posted error is fatal to the whole connection, so a client asking for a pointer, touch or
    // region fails at once instead of waiting for events.
    static void Unsupported(wl_client*, wl_resource* r, uint32_t) {
        wl_resource_post_error(r, 0, "the fake compositor has only keyboards");
    }

    static void GetKeyboard(wl_client* client, wl_resource* seat, uint32_t id) {
        Impl* self = Of(seat);
        // The keyboard inherits the version the client bound its seat with, which decides the
        // requests and events it may use.
        wl_resource* kb =
            wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
        static const struct wl_keyboard_interface keyboard = {Destroy};
        // Runs on the client's release and on its disconnection alike, so Keyboards holds no freed
        // resource for later events to hit.
        wl_resource_set_implementation(kb, &keyboard, self,
                                       [](wl_resource* r) { Forget(Of(r)->Keyboards, r); });
        self->Keyboards.push_back(kb);
        ++self->Owner->KeyboardsAsked;
        if (!self->LastKeymap.empty()) self->SendKeymap(kb);
    }
    // Each call makes a new memory file, so keyboards share no descriptor or file offset. A
    // three-character keymap is announced as 4 bytes. A short write aborts the test rather than
    // sending a truncated map.
    void SendKeymap(wl_resource* kb) const {
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        const size_t size = LastKeymap.size() + 1;  // with its NUL, as compositors send it
        if (fd < 0 || write(fd, LastKeymap.c_str(), size) != static_cast<ssize_t>(size))
            std::abort();
        wl_keyboard_send_keymap(kb, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
        close(fd);  // the event carries a copy of its own
    }
    static void BindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        wl_resource* seat = wl_resource_create(client, &wl_seat_interface, int(version), id);
        static const struct wl_seat_interface requests = {Unsupported, GetKeyboard, Unsupported,
                                                          Destroy};
        wl_resource_set_implementation(seat, &requests, self,
                                       [](wl_resource* r) { Forget(Of(r)->Seats, r); });
        self->Seats.push_back(seat);
        // Sent straight after the bind, as the client learns only from this event whether it may
        // ask for a keyboard.
        wl_seat_send_capabilities(seat, self->Caps);
    }
    static void CreateSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
        Impl* self = Of(compositor);
        self->Surface = wl_resource_create(client, &wl_surface_interface, 1, id);
        static const struct wl_surface_interface surface = [] {
            struct wl_surface_interface only{};  // the client only ever destroys it
            only.destroy = Destroy;
            return only;
        }();
        wl_resource_set_implementation(self->Surface, &surface, self,
                                       [](wl_resource* r) { Of(r)->Surface = nullptr; });
    }
    static void BindCompositor(wl_client* client, void* data, uint32_t, uint32_t id) {
        wl_resource* c = wl_resource_create(client, &wl_compositor_interface, 1, id);
        static const struct wl_compositor_interface requests = {CreateSurface, Unsupported};
        // Here data is already the Impl, which CreateSurface reads back through Of. No destroy
        // callback is needed because this resource is kept on no list.
        wl_resource_set_implementation(c, &requests, data, nullptr);
    }

    static void ClientGlobal(void* data, wl_registry* registry, uint32_t name,
                             const char* interface, uint32_t) {
        auto* self = static_cast<Impl*>(data);
        // The seat is passed over here: the code under test has to find and bind it through a
        // registry of its own.
        if (std::string(interface) != wl_compositor_interface.name) return;
        self->ClientCompositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
        self->ClientSurface = wl_compositor_create_surface(self->ClientCompositor);
    }
    static void ClientGlobalRemove(void*, wl_registry*, uint32_t) {}
};

FakeCompositor::FakeCompositor() : Self(new Impl) {
    Self->Owner = this;
    int fds[2];
    if (!Self->Server || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        std::perror("fake compositor");
        std::abort();
    }
    // The server's client takes over fds[0] and the display below takes over fds[1], so neither is
    // closed by hand.
    Self->Client = wl_client_create(Self->Server, fds[0]);
    ClientDisplay = wl_display_connect_to_fd(fds[1]);
    Self->SeatGlobal = wl_global_create(Self->Server, &wl_seat_interface, 5, Self, Impl::BindSeat);
    Self->CompositorGlobal =
        wl_global_create(Self->Server, &wl_compositor_interface, 1, Self, Impl::BindCompositor);
    Self->ClientRegistry = wl_display_get_registry(ClientDisplay);
    static const wl_registry_listener listener = {Impl::ClientGlobal, Impl::ClientGlobalRemove};
    wl_registry_add_listener(Self->ClientRegistry, &listener, Self);
    // Runs the registry, bind and surface requests to completion, so that Surface is set before a
    // test can call Enter or Leave.
    Pump();
}

// Client proxies go before their display is disconnected, so whatever the code under test made
// from Client() must be gone by then too. Destroying the server's client runs the resource
// callbacks, which write to Self, so Self is deleted last.
FakeCompositor::~FakeCompositor() {
    if (Self->ClientSurface) wl_surface_destroy(Self->ClientSurface);
    if (Self->ClientCompositor) wl_compositor_destroy(Self->ClientCompositor);
    wl_registry_destroy(Self->ClientRegistry);
    wl_display_disconnect(ClientDisplay);
    wl_client_destroy(Self->Client);
    wl_display_destroy(Self->Server);
    delete Self;
}

void FakeCompositor::Pump() {
    // A request answered by an event answered by a request takes a round each; a handful
    // covers registry, bind, capabilities and keyboard.
    for (int round = 0; round < 8; ++round) {
        wl_display_flush(ClientDisplay);
        wl_event_loop_dispatch(wl_display_get_event_loop(Self->Server), 0);
        wl_display_flush_clients(Self->Server);
        // Preparing to read fails while events are still queued, so those are dispatched until it
        // succeeds. From then on the read must be either carried out or cancelled.
        while (wl_display_prepare_read(ClientDisplay) != 0)
            wl_display_dispatch_pending(ClientDisplay);
        // The zero timeout keeps a quiet connection from blocking the only thread, which also has
        // to play the server.
        pollfd p{wl_display_get_fd(ClientDisplay), POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            wl_display_read_events(ClientDisplay);
        else
            wl_display_cancel_read(ClientDisplay);
        // Listeners run here, and the requests they make leave with the next round's flush.
        wl_display_dispatch_pending(ClientDisplay);
    }
}

// Caps is kept for seats bound later. Unplugging sends only the event: a keyboard stays live until
// the client releases it, which LiveKeyboards can show.
void FakeCompositor::PlugKeyboard(bool plugged) {
    Self->Caps = plugged ? WL_SEAT_CAPABILITY_KEYBOARD : 0;
    for (wl_resource* seat : Self->Seats) wl_seat_send_capabilities(seat, Self->Caps);
    Pump();
}

int FakeCompositor::LiveKeyboards() const {
    return static_cast<int>(Self->Keyboards.size());
}

void FakeCompositor::Keymap(const std::string& text) {
    Self->LastKeymap = text;
    for (wl_resource* kb : Self->Keyboards) Self->SendKeymap(kb);
    Pump();
}

void FakeCompositor::Enter(const std::vector<uint32_t>& keys) {
    wl_array held;
    wl_array_init(&held);
    // The array may move as it grows, so each slot is filled before the next is added.
    for (uint32_t key : keys) *static_cast<uint32_t*>(wl_array_add(&held, sizeof key)) = key;
    // Each event takes a fresh serial: with two keyboards and Serial at 4, they get 5 and 6.
    for (wl_resource* kb : Self->Keyboards)
        wl_keyboard_send_enter(kb, ++Self->Serial, Self->Surface, &held);
    wl_array_release(&held);
    Pump();
}

void FakeCompositor::Leave() {
    for (wl_resource* kb : Self->Keyboards)
        wl_keyboard_send_leave(kb, ++Self->Serial, Self->Surface);
    Pump();
}

void FakeCompositor::Key(uint32_t key, bool down) {
    for (wl_resource* kb : Self->Keyboards)
        wl_keyboard_send_key(kb, ++Self->Serial, 0, key,
                             down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    Pump();
}

void FakeCompositor::RemoveSeat() {
    // Only announces the removal. Seats and keyboards already bound stay listed and still get
    // events until the client lets them go.
    if (Self->SeatGlobal) wl_global_remove(Self->SeatGlobal);
    Pump();
}

}  // namespace quorrel::fakes
