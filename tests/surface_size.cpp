// Prints the play surface's width and height in pixels, for the shell-driven suites.
// SPDX-License-Identifier: MIT
#include <cstdio>

#include "Surface.h"

int main() {
    std::printf("%d %d\n", quorrel::SurfaceWidth, quorrel::SurfaceHeight);
}
