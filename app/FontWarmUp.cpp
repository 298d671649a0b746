// The fontconfig warm-up thread.
// SPDX-License-Identifier: MIT
#include "FontWarmUp.h"

#include <dlfcn.h>

namespace quorrel {

FontWarmUp::Init FontWarmUp::Fontconfig() {
    // Looked up rather than linked: the same library Qt's font database calls, already loaded
    // as one of QtGui's own, and with nothing to build against.
    return reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit"));
}

FontWarmUp::FontWarmUp(Init init) {
    if (init) Reader = std::thread(init);
}

void FontWarmUp::Wait() {
    if (Reader.joinable()) Reader.join();
}

}  // namespace quorrel
