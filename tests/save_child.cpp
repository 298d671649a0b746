// A saver or loader alone in its own process, for tests that kill it at each of its system
// calls in turn (under strace) or run several at once against one file.
//
//   save_child save <path> <score> [uid]   saves a game with that score; exits 0, or the code
//   save_child load <path> [uid]           prints what loads ("<score> <length>") or "E<code>"
//
// With a uid it first becomes that user (uid and gid alike), so that a read-only folder binds
// when the tests run as root. The save or load itself lies between two failing writes to
// descriptor -1, "begin" and "end", which mark it in a trace.
// SPDX-License-Identifier: MIT
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProgressFile.h"
#include "SaveChildGame.h"

using namespace quorrel;
using namespace quorrel::progress;

namespace {
void Mark(const char* what) {
    [[maybe_unused]] const ssize_t ignored =
        ::write(-1, what, std::char_traits<char>::length(what));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 90;
    const std::string verb = argv[1], path = argv[2];
    const int userArg = verb == "save" ? 4 : 3;
    if (argc > userArg) {
        const auto user = static_cast<uid_t>(std::atoi(argv[userArg]));
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
            ::setresuid(user, user, user) != 0)
            return 91;
    }
    if (verb == "save" && argc > 3) {
        const GameState game = testing::ChildGame(std::atoi(argv[3]));
        Mark("begin");
        try {
            Save(path, game, 100);
        } catch (const InOutError& e) {
            Mark("end");
            return e.Code & 0xFF;
        }
        Mark("end");
        return 0;
    }
    if (verb == "load") {
        std::string out;
        Mark("begin");
        try {
            const SavedGame g = Load(path);
            out = std::to_string(g.State.Score) + " " + std::to_string(g.State.WormLength);
            if (FormatProgress(g.State, g.Interval) !=
                FormatProgress(testing::ChildGame(g.State.Score), 100))
                out += " mixed";
        } catch (const InOutError& e) {
            out = "E" + std::to_string(e.Code);
        }
        Mark("end");
        std::printf("%s\n", out.c_str());
        return 0;
    }
    return 90;
}
