// The Wayland floor of the desktop-cost table: a toolkit-free client (wl_shm + xdg-shell) of
// the game's size that changes two 25 x 25 cells every 100 ms, as a moving worm does, in a
// pair of shm buffers written cell by cell. What any program showing the game must at least
// cost the compositor and itself; prints "ready" once its first frame is up.
// SPDX-License-Identifier: MIT
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Surface.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int Width = quorrel::SurfaceWidth, Height = quorrel::SurfaceHeight, Cell = 25;

struct Buffer {
    wl_buffer* Handle = nullptr;
    uint32_t* Pixels = nullptr;
    bool Busy = false;
    int Ticks = -1;  // the tick whose frame it holds
};

wl_compositor* Compositor = nullptr;
wl_shm* Shm = nullptr;
xdg_wm_base* WmBase = nullptr;
bool Configured = false;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!std::strcmp(interface, wl_compositor_interface.name))
        Compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!std::strcmp(interface, xdg_wm_base_interface.name))
        WmBase = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void GlobalGone(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryListener{Global, GlobalGone};

void Ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener WmBaseListener{Ping};

void SurfaceConfigure(void*, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    Configured = true;
}
const xdg_surface_listener SurfaceListener{SurfaceConfigure};

void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClose(void*, xdg_toplevel*) {}
const xdg_toplevel_listener ToplevelListener{ToplevelConfigure, ToplevelClose, nullptr, nullptr};

void Released(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->Busy = false;
}
const wl_buffer_listener BufferListener{Released};

// The two cells that change at tick `t`: one lights, one goes dark, along a row of cells.
int CellX(int t) {
    return (t % 18) * Cell;
}
uint32_t Colour(int t, int x) {  // the colour of the cell at `x` after tick `t`
    return x == CellX(t) ? 0xff70c1ee : 0xff000000;
}
void Fill(Buffer& b, int x, uint32_t colour) {
    for (int y = 300; y < 300 + Cell; ++y)
        for (int i = 0; i < Cell; ++i) b.Pixels[y * Width + x + i] = colour;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    wl_display_roundtrip(display);
    if (!Compositor || !Shm || !WmBase) return 1;
    xdg_wm_base_add_listener(WmBase, &WmBaseListener, nullptr);
    wl_surface* surface = wl_compositor_create_surface(Compositor);
    xdg_surface* shell = xdg_wm_base_get_xdg_surface(WmBase, surface);
    xdg_surface_add_listener(shell, &SurfaceListener, nullptr);
    xdg_toplevel* top = xdg_surface_get_toplevel(shell);
    xdg_toplevel_add_listener(top, &ToplevelListener, nullptr);
    xdg_toplevel_set_title(top, "Floor");
    wl_surface_commit(surface);
    while (!Configured && wl_display_dispatch(display) >= 0) {
    }

    const size_t bytes = size_t{Width} * Height * 4;
    const int fd = memfd_create("floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(2 * bytes)) != 0) return 1;
    auto* pixels =
        static_cast<uint32_t*>(mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, static_cast<int32_t>(2 * bytes));
    Buffer buffers[2];
    for (int i = 0; i < 2; ++i) {
        Buffer& b = buffers[i];
        b.Pixels = pixels + i * Width * Height;
        std::fill_n(b.Pixels, Width * Height, 0xff000000u);
        b.Handle = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(i * bytes), Width, Height,
                                             Width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.Handle, &BufferListener, &b);
    }
    wl_surface_attach(surface, buffers[0].Handle, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, Width, Height);
    wl_surface_commit(surface);
    buffers[0].Busy = true;
    buffers[0].Ticks = buffers[1].Ticks = 0;
    wl_display_flush(display);
    std::puts("ready");
    std::fflush(stdout);

    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec every{{0, 100'000'000}, {0, 100'000'000}};
    timerfd_settime(timer, 0, &every, nullptr);
    int tick = 0;
    for (;;) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {timer, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(display) < 0) return 1;
        } else {
            wl_display_cancel_read(display);
        }
        wl_display_dispatch_pending(display);
        if (!(fds[1].revents & POLLIN)) continue;
        uint64_t expirations = 0;
        if (read(timer, &expirations, sizeof expirations) != sizeof expirations) continue;
        Buffer* b = !buffers[0].Busy ? &buffers[0] : !buffers[1].Busy ? &buffers[1] : nullptr;
        if (!b) continue;  // both held by the compositor: skip this frame
        ++tick;
        // Bring the buffer from its own frame to this one: each tick between changed the
        // cell it lit and the one before it.
        for (int t = b->Ticks + 1; t <= tick; ++t) {
            Fill(*b, CellX(t - 1), Colour(tick, CellX(t - 1)));
            Fill(*b, CellX(t), Colour(tick, CellX(t)));
        }
        b->Ticks = tick;
        wl_surface_attach(surface, b->Handle, 0, 0);
        wl_surface_damage_buffer(surface, CellX(tick - 1), 300, Cell, Cell);
        wl_surface_damage_buffer(surface, CellX(tick), 300, Cell, Cell);
        wl_surface_commit(surface);
        b->Busy = true;
    }
}
