// Deadlines for tests, so that a call that hangs fails the test instead of freezing the suite:
// a call run in a child process, and a whole test function.
// SPDX-License-Identifier: MIT
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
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

// Ends the whole test program, naming the test, once a test function has run longer than its
// deadline: a hang then fails in seconds instead of at ctest's timeout, and the name says
// where. Start it in a suite's init() and stop it in cleanup().
class TestDeadline {
public:
    explicit TestDeadline(std::chrono::milliseconds limit) : Limit(limit), Watcher([this] { Watch(); }) {}
    ~TestDeadline() {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Ending = true;
        }
        Changed.notify_all();
        Watcher.join();
    }
    TestDeadline(const TestDeadline&) = delete;
    TestDeadline& operator=(const TestDeadline&) = delete;

    void Start(const char* test) {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Test = test ? test : "?";
            Running = true;
            Due = std::chrono::steady_clock::now() + Limit;
        }
        Changed.notify_all();
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Running = false;
        }
        Changed.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> hold(Lock);
        while (!Ending) {
            if (!Running) {
                Changed.wait(hold);
            } else if (Changed.wait_until(hold, Due) == std::cv_status::timeout && Running &&
                       std::chrono::steady_clock::now() >= Due) {
                std::fprintf(stderr, "FAIL!  : %s() still running after %lld ms: hung\n", Test.c_str(),
                             static_cast<long long>(Limit.count()));
                std::fflush(stderr);
                std::_Exit(3);  // the hung thread may hold any lock: leave without cleaning up
            }
        }
    }

    const std::chrono::milliseconds Limit;
    std::mutex Lock;
    std::condition_variable Changed;
    std::string Test;
    bool Running = false;
    bool Ending = false;
    std::chrono::steady_clock::time_point Due;
    std::thread Watcher;  // last: starts once the rest is built
};

}  // namespace quorrel::testing
