// One persistent virtual keyboard on a Wayland compositor, for the Wayland rows of the
// desktop-cost table: for each line "key NAME" on stdin (NAME one of Up Down Left Right) it
// holds that key from 50 ms to 150 ms after the line, so a tick due 100 ms after the line sees
// it held. One keyboard and one keymap for the whole run: a keyboard made per key would make
// every client compile a new keymap each time.
// SPDX-License-Identifier: MIT
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

wl_seat* Seat = nullptr;
zwp_virtual_keyboard_manager_v1* Manager = nullptr;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!std::strcmp(interface, wl_seat_interface.name) && !Seat)
        Seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name))
        Manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void GlobalGone(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryListener{Global, GlobalGone};

uint32_t EvdevCode(const std::string& name) {  // linux/input-event-codes.h
    if (name == "Up") return 103;
    if (name == "Left") return 105;
    if (name == "Right") return 106;
    if (name == "Down") return 108;
    return 0;
}

uint32_t NowMs() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    wl_display_roundtrip(display);
    if (!Seat || !Manager) {
        std::fprintf(stderr, "bench_keys: no seat or no virtual keyboard manager\n");
        return 1;
    }
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(Manager, Seat);
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{};
    names.layout = "us";
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (!text) return 1;
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) return 1;
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(size));
    wl_display_roundtrip(display);
    close(fd);
    std::puts("ready");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        char name[16] = {};
        if (std::sscanf(line, "key %15s", name) != 1) continue;
        const uint32_t code = EvdevCode(name);
        if (!code) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        zwp_virtual_keyboard_v1_key(keyboard, NowMs(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
        wl_display_flush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        zwp_virtual_keyboard_v1_key(keyboard, NowMs(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_flush(display);
        wl_display_dispatch_pending(display);
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    return 0;
}
