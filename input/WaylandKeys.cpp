// Keeping a Wayland keyboard's held keys and reading its keymap with xkbcommon.
// SPDX-License-Identifier: MIT
#include "WaylandKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>
#include <string>

namespace quorrel {

namespace {
// Evdev codes count from 0; the keymap's keycodes, like X's, are 8 higher.
constexpr uint32_t EvdevOffset = 8;

// The key map's keycode for an evdev code, or none beyond what its bits hold (none of those
// steers). Checked before adding, so that a code near 2^32 cannot wrap round into range.
std::optional<uint32_t> Keycode(uint32_t evdevKey, size_t mapBytes) {
    if (evdevKey >= mapBytes * 8 - EvdevOffset) return std::nullopt;
    return evdevKey + EvdevOffset;
}
}  // namespace

WaylandKeys::WaylandKeys() : Context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES)) {
    // A keymap it refuses falls back to the last one; compositors' keymaps often draw warnings
    // (unknown keysyms), and the game says nothing on stderr unless something is wrong.
    if (Context) xkb_context_set_log_level(Context, XKB_LOG_LEVEL_CRITICAL);
}

WaylandKeys::~WaylandKeys() {
    xkb_keymap_unref(Map);
    xkb_context_unref(Context);
}

bool WaylandKeys::SetKeymap(std::string_view text) {
    if (!Context) return false;
    // xkbcommon reads up to the first NUL; the compositor's buffer usually ends in one.
    const std::string copy(text.substr(0, text.find('\0')));
    xkb_keymap* map = xkb_keymap_new_from_string(Context, copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!map) return false;
    xkb_keymap_unref(Map);
    Map = map;
    if (OnMappingChanged) OnMappingChanged();
    return true;
}

void WaylandKeys::Enter(std::span<const uint32_t> evdevKeys) {
    Down.fill(0);
    // at(): a bound made wrong throws here instead of writing past the map.
    for (uint32_t key : evdevKeys)
        if (const auto code = Keycode(key, Down.size()))
            Down.at(*code / 8) |= uint8_t(1u << (*code % 8));
    if (OnFocus) OnFocus();
}

void WaylandKeys::Leave() {
    Down.fill(0);
    if (OnFocus) OnFocus();
}

void WaylandKeys::Key(uint32_t evdevKey, bool down) {
    const auto code = Keycode(evdevKey, Down.size());
    if (!code) return;
    const uint8_t bit = uint8_t(1u << (*code % 8));
    if (down)
        Down.at(*code / 8) |= bit;
    else
        Down.at(*code / 8) &= uint8_t(~bit);
    if (OnKey) OnKey(uint8_t(*code), down);
}

std::vector<std::pair<uint8_t, uint32_t>> WaylandKeys::Mapping() {
    std::vector<std::pair<uint8_t, uint32_t>> out;
    if (!Map) return out;
    const xkb_keycode_t high = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(Map), 255);
    for (xkb_keycode_t code = xkb_keymap_min_keycode(Map); code <= high; ++code) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(Map, code);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(Map, code, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(Map, code, layout, level, &syms);
                for (int i = 0; i < n; ++i) out.emplace_back(uint8_t(code), uint32_t(syms[i]));
            }
        }
    }
    return out;
}

}  // namespace quorrel
