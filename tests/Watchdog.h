// Runs a call that might hang or blow up in a child process with a deadline, so that a test
// fails instead of freezing the suite.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace quorrel::testing {

inline constexpr int TimedOut = -1;
inline constexpr int Crashed = -2;

// Returns what `f` returned (0..255) in the child, TimedOut after `seconds`, or Crashed.
template <class F>
int RunWithin(double seconds, F&& f) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(f() & 0xFF);
    if (child < 0) return Crashed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : Crashed;
}

}  // namespace quorrel::testing
