// Fontconfig's configuration and font caches, read on a thread of their own at start.
// SPDX-License-Identifier: MIT
#pragma once

#include <thread>

namespace quorrel {

// Reading fontconfig's configuration (some hundred XML files) and its font caches is the
// larger part of the toolkit's first font lookup, 10 to 15 ms before the window can be laid
// out; connecting to the display and loading the platform plugin take as long again and need
// no fonts. So the reading starts first thing in main, on a thread of its own, and the toolkit
// finds it done. Fontconfig keeps one configuration per process, made once by whichever
// thread asks first, and reads the same environment (FONTCONFIG_FILE, ...) as it would for Qt.
class FontWarmUp {
public:
    using Init = int (*)();
    // fontconfig's FcInit, from the copy the toolkit has loaded; null without one.
    static Init Fontconfig();

    // Starts `init` on a thread of its own; nothing when it is null.
    explicit FontWarmUp(Init init = Fontconfig());
    ~FontWarmUp() { Wait(); }
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Returns once the reading is done. Before the toolkit's first font lookup: otherwise it
    // would not wait but read everything a second time alongside.
    void Wait();

private:
    std::thread Reader;
};

}  // namespace quorrel
