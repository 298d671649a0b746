// A trial of the other way to show the game on Wayland, for the desktop-cost table: the bare
// Qt window of bench_bare with the play area shown through a wl_subsurface of its own, a pair
// of shm buffers written cell by cell (two cells every 100 ms, as a moving worm), so that Qt's
// backing store is never flushed in play. Its figures beside bench_bare's and bench_floor's
// say what that way would buy; the game itself keeps Qt's path. Prints "ready" once up.
// SPDX-License-Identifier: MIT
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>

#include "Surface.h"

namespace {

constexpr int Width = quorrel::SurfaceWidth, Height = quorrel::SurfaceHeight, Cell = 25;

struct Buffer {
    wl_buffer* Handle = nullptr;
    uint32_t* Pixels = nullptr;
    bool Busy = false;
    int Ticks = 0;
};

wl_subcompositor* Subcompositor = nullptr;
wl_shm* Shm = nullptr;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!std::strcmp(interface, wl_subcompositor_interface.name))
        Subcompositor = static_cast<wl_subcompositor*>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
void GlobalGone(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryListener{Global, GlobalGone};
void Released(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->Busy = false;
}
const wl_buffer_listener BufferListener{Released};

int CellX(int t) {
    return (t % 18) * Cell;
}
void Fill(Buffer& b, int x, uint32_t colour) {
    for (int y = 300; y < 300 + Cell; ++y)
        for (int i = 0; i < Cell; ++i) b.Pixels[y * Width + x + i] = colour;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Subsurface"));
    window.menuBar()->addMenu(QStringLiteral("&Game"))->addAction(QStringLiteral("&New"));
    auto* area = new QWidget;
    area->setFixedSize(Width, Height);
    area->setAutoFillBackground(true);
    area->setPalette(QPalette(Qt::black));
    window.setCentralWidget(area);
    window.show();
    for (int i = 0; i < 100 && !window.windowHandle()->isExposed(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* compositor =
        static_cast<wl_compositor*>(native->nativeResourceForIntegration("compositor"));
    auto* parent = static_cast<wl_surface*>(
        native->nativeResourceForWindow("surface", window.windowHandle()));
    if (!display || !compositor || !parent) return 1;
    // Our objects live on a queue of our own, dispatched at each tick without a system call.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    wl_display_roundtrip_queue(display, queue);
    if (!Subcompositor || !Shm) return 1;
    auto* compositorOnQueue = static_cast<wl_compositor*>(wl_proxy_create_wrapper(compositor));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(compositorOnQueue), queue);
    wl_surface* surface = wl_compositor_create_surface(compositorOnQueue);
    wl_subsurface* sub = wl_subcompositor_get_subsurface(Subcompositor, surface, parent);
    const QPoint at = area->mapTo(&window, QPoint(0, 0));
    wl_subsurface_set_position(sub, at.x(), at.y());
    wl_subsurface_set_desync(sub);
    wl_region* none = wl_compositor_create_region(compositorOnQueue);
    wl_surface_set_input_region(surface, none);  // clicks and keys stay with the window
    wl_region_destroy(none);

    const size_t bytes = size_t{Width} * Height * 4;
    const int fd = memfd_create("play", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(2 * bytes)) != 0) return 1;
    auto* pixels =
        static_cast<uint32_t*>(mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, static_cast<int32_t>(2 * bytes));
    static Buffer buffers[2];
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
    wl_surface_commit(parent);  // the subsurface's place takes effect with its parent's commit
    buffers[0].Busy = true;
    wl_display_flush(display);

    int tick = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        wl_display_dispatch_queue_pending(display, queue);
        Buffer* b = !buffers[0].Busy ? &buffers[0] : !buffers[1].Busy ? &buffers[1] : nullptr;
        if (!b) return;
        ++tick;
        for (int t = b->Ticks + 1; t <= tick; ++t) {
            Fill(*b, CellX(t - 1), CellX(t - 1) == CellX(tick) ? 0xff70c1ee : 0xff000000);
            Fill(*b, CellX(t), CellX(t) == CellX(tick) ? 0xff70c1ee : 0xff000000);
        }
        b->Ticks = tick;
        wl_surface_attach(surface, b->Handle, 0, 0);
        wl_surface_damage_buffer(surface, CellX(tick - 1), 300, Cell, Cell);
        wl_surface_damage_buffer(surface, CellX(tick), 300, Cell, Cell);
        wl_surface_commit(surface);
        b->Busy = true;
        wl_display_flush(display);
    });
    ticks.start(100);
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
