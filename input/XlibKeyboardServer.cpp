// The Xlib adapter: asks the X server through Qt's own Xlib connection, and watches its key,
// focus and mapping events.
// SPDX-License-Identifier: MIT
#include "XlibKeyboardServer.h"

#ifdef QUORREL_HAVE_X11

// Qt first: Xlib defines macros (None, Bool, Status) that Qt's headers cannot live with.
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <functional>

#include "KeyMapSource.h"
#include "XKeyEvent.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
// clang-format on

namespace quorrel {

namespace {

class XlibServer final : public KeyboardServer, public QAbstractNativeEventFilter {
public:
    explicit XlibServer(Display* display) : Dpy(display) {
        // The plain core query: it leaves Xlib's own XKB state alone, as Qt owns the events.
        int opcode = 0, error = 0;
        if (!XQueryExtension(Dpy, "XKEYBOARD", &opcode, &XkbEventBase, &error)) XkbEventBase = -1;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    std::array<uint8_t, 32> Keymap() override {
        char keys[32] = {};
        XQueryKeymap(Dpy, keys);
        std::array<uint8_t, 32> out{};
        for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(keys[i]);
        return out;
    }

    std::vector<std::pair<uint8_t, uint32_t>> Mapping() override {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(Dpy, &low, &high);
        KeySym* syms =
            XGetKeyboardMapping(Dpy, static_cast<KeyCode>(low), high - low + 1, &perCode);
        if (!syms) return out;
        for (int code = low; code <= high; ++code)
            for (int i = 0; i < perCode; ++i)
                if (const KeySym s = syms[(code - low) * perCode + i]; s != NoSymbol)
                    out.emplace_back(static_cast<uint8_t>(code), static_cast<uint32_t>(s));
        XFree(syms);
        return out;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const XKeyEvent e = DecodeXEvent(static_cast<const uint8_t*>(message), XkbEventBase);
        if ((e.What == XKeyEvent::KeyDown || e.What == XKeyEvent::KeyUp) && OnKey)
            OnKey(e.Keycode, e.What == XKeyEvent::KeyDown);
        if (e.What == XKeyEvent::Focus && OnFocus) OnFocus();
        if (e.What == XKeyEvent::MappingChanged && OnMappingChanged) OnMappingChanged();
        return false;  // Qt needs these too
    }

    std::function<void()> OnMappingChanged;
    std::function<void(uint8_t keycode, bool down)> OnKey;
    std::function<void()> OnFocus;

private:
    Display* Dpy;
    int XkbEventBase = -1;
};

}  // namespace

std::unique_ptr<KeySource> MakeX11KeySource() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return nullptr;
    return WatchedKeyMap(std::make_unique<XlibServer>(display));
}

}  // namespace quorrel

#else

namespace quorrel {
std::unique_ptr<KeySource> MakeX11KeySource() {
    return nullptr;
}
}  // namespace quorrel

#endif
