// Asks the Wayland compositor for its outputs' modes and scales: see WaylandOutput.h.
// SPDX-License-Identifier: MIT
#include "WaylandOutput.h"

#include <wayland-client.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstring>
#include <qpa/qplatformscreen.h>
#include <vector>

namespace quorrel {

namespace {
struct Output {
    wl_output* Proxy = nullptr;
    QPoint At;     // in the compositor's space
    QSize Mode;    // device pixels
    int Scale = 1;
};

void Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
              const char*, const char*, int32_t) {
    static_cast<Output*>(data)->At = QPoint(x, y);
}
void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<Output*>(data)->Mode = QSize(width, height);
}
void Done(void*, wl_output*) {}
void Scale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->Scale = factor > 0 ? factor : 1;
}
void Text(void*, wl_output*, const char*) {}  // name and description: version 4 only
const wl_output_listener OutputEvents = {Geometry, Mode, Done, Scale, Text, Text};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t) {
    auto& outputs = *static_cast<std::vector<Output>*>(data);
    if (std::strcmp(interface, wl_output_interface.name) != 0 || outputs.size() == 16) return;
    outputs.emplace_back();
    outputs.back().Proxy =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryEvents = {Global, GlobalRemove};

// Every output's place, mode and scale. Asked on a connection of its own: the compositor
// names each output a client has bound in its surfaces' enter events, and Qt takes every
// output named there for one of its own. Empty off Wayland.
std::vector<Output> Outputs() {
    std::vector<Output> outputs;
    if (QGuiApplication::platformName() != QLatin1String("wayland")) return outputs;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return outputs;
    wl_registry* registry = wl_display_get_registry(display);
    outputs.reserve(16);  // the listeners keep pointers into it
    wl_registry_add_listener(registry, &RegistryEvents, &outputs);
    wl_display_roundtrip(display);  // the globals
    for (Output& o : outputs) wl_output_add_listener(o.Proxy, &OutputEvents, &o);
    wl_display_roundtrip(display);  // each output's events
    for (Output& o : outputs) wl_output_destroy(o.Proxy);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return outputs;
}
}  // namespace

QRect ReachableArea(QScreen& screen) {
    QRect area = screen.availableGeometry();
    const QPlatformScreen* platform = screen.handle();
    const std::vector<Output> outputs = Outputs();
    if (!platform || outputs.empty() || platform->geometry().width() <= 0) return area;
    const Output* under = &outputs.front();
    for (const Output& o : outputs)
        if (o.At == platform->geometry().topLeft()) under = &o;
    if (under->Mode.isEmpty()) return area;
    // Surface coordinates to Qt's logical pixels: Qt's own scale factor, if any, on top.
    const qreal toLogical = qreal(screen.geometry().width()) / platform->geometry().width();
    const QSize reachable = (under->Mode / under->Scale) * toLogical;
    area.setSize(area.size().boundedTo(reachable));
    return area;
}

}  // namespace quorrel
