// Progress file writing and reading. Reading checks the whole file before anything is
// applied, so a bad file never leaves a half-loaded game behind.
// SPDX-License-Identifier: MIT
#include "ProgressFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace quorrel::progress {

namespace {

uint8_t Low8(int32_t v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF);
}

constexpr size_t MaxToken = 32;  // characters of one value; the rest of its line is ignored

// Reads values by the format's rule: skip blanks (codes up to 32), take one run of at most 32
// visible characters, then skip the rest of that line. End of file reads as 0. Bytes come in
// chunks, so a huge file is streamed, never held whole. The rest of a line is skipped only
// when the next value is wanted, so nothing after the last value is ever read.
class ValueReader {
public:
    // `fill` returns the next chunk of the file, or an empty view at its end.
    explicit ValueReader(std::function<std::string_view()> fill) : Fill(std::move(fill)) {}

    int32_t Next() {
        int c;
        if (LineOpen)
            while ((c = Peek()) >= 0 && c != '\n') Take();
        LineOpen = false;
        while ((c = Peek()) >= 0 && c <= 32) Take();
        if (c < 0) return 0;
        std::string token;
        while (token.size() < MaxToken && (c = Peek()) > 32) {
            token += static_cast<char>(c);
            Take();
        }
        LineOpen = true;
        return Convert(token);
    }

    size_t Looked() const { return Seen; }       // bytes from the start looked at so far
    bool ReachedEnd() const { return AtEnd; }  // looked for a byte past the end

private:
    // The next byte, or -1 at the end of the file. Looking is free: the byte just past the
    // search limit may still end a value that lies wholly within it.
    int Peek() {
        if (Pos == Chunk.size()) {
            if (AtEnd) return -1;
            Base += Chunk.size();
            Chunk = Fill();
            Pos = 0;
            if (Chunk.empty()) {
                AtEnd = true;
                return -1;
            }
        }
        Seen = std::max(Seen, Base + Pos + 1);
        return static_cast<unsigned char>(Chunk[Pos]);
    }

    // Goes past the byte Peek showed. A blank or endless file must not keep the game reading:
    // the values of a real file sit in its first few kilobytes.
    void Take() {
        if (Base + Pos >= MaxValueSearch) throw InOutError(InvalidNumericInput);
        ++Pos;
    }

    static int32_t Convert(std::string_view token) {
        size_t i = 0;
        bool negative = false;
        if (token[0] == '+' || token[0] == '-') {
            negative = token[0] == '-';
            i = 1;
        }
        if (i == token.size()) throw InOutError(InvalidNumericInput);
        // Unsigned and checked before each step, so no token of 32 digits can wrap around
        // into range: 18446744073709551621 is 2^64 + 5, not 5.
        constexpr uint64_t Limit = uint64_t{INT32_MAX} + 1;
        uint64_t magnitude = 0;
        for (; i < token.size(); ++i) {
            if (token[i] < '0' || token[i] > '9') throw InOutError(InvalidNumericInput);
            const auto digit = static_cast<uint64_t>(token[i] - '0');
            if (magnitude > (Limit - digit) / 10) throw InOutError(InvalidNumericInput);
            magnitude = magnitude * 10 + digit;
        }
        const int64_t value =
            negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        if (value > INT32_MAX || value < INT32_MIN) throw InOutError(InvalidNumericInput);
        return static_cast<int32_t>(value);
    }

    std::function<std::string_view()> Fill;
    std::string_view Chunk;
    size_t Base = 0;  // bytes of the file before Chunk
    size_t Pos = 0;   // within Chunk
    size_t Seen = 0;
    bool AtEnd = false;
    bool LineOpen = false;  // a value was taken and the rest of its line not yet skipped
};

SavedGame ReadValues(ValueReader& in) {
    SavedGame saved;
    GameState& s = saved.State;
    saved.Interval = std::max<int32_t>(in.Next(), 0);
    s.Score = in.Next();
    s.Level = Low8(in.Next());
    s.WormLength = Low8(in.Next());
    // The segment table holds 200; a longer worm is refused rather than cut or overrun.
    if (s.WormLength > MaxSegments) throw InOutError(InvalidNumericInput);
    s.FoodX = in.Next();
    s.FoodY = in.Next();
    s.Direction = Low8(in.Next());
    for (int i = 1; i <= s.WormLength; ++i) {
        s.Worm[i].X = in.Next();
        s.Worm[i].Y = in.Next();
    }
    return saved;
}

void AppendLine(std::string& out, const std::string& value) {
    out += value;
    out += "\r\n";
}

// Closes a descriptor on every path out of a scope.
struct Fd {
    int Value = -1;
    Fd() = default;
    explicit Fd(int value) : Value(value) {}
    Fd(Fd&& other) noexcept : Value(std::exchange(other.Value, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(Value, other.Value);
        return *this;
    }
    ~Fd() {
        if (Value >= 0) ::close(Value);
    }
};

int SysOpenAt(int dir, const char* name, int flags, unsigned mode) {
    return ::openat(dir, name, flags, static_cast<mode_t>(mode));
}
long SysRead(int fd, void* data, size_t size, long offset) {
    return ::pread(fd, data, size, offset);
}
long SysWrite(int fd, const void* data, size_t size, long offset) {
    return ::pwrite(fd, data, size, offset);
}
int SysTruncate(int fd, long size) {
    return ::ftruncate(fd, size);
}
int SysRenameAt(int dir, const char* from, const char* to) {
    return ::renameat(dir, from, dir, to);
}

[[noreturn]] void Fail(int err, bool missingFolder = false) {
    throw ErrorFromErrno(err, missingFolder);
}

// The most a rewrite in place keeps of the old file to put it back. A progress file is a few
// kilobytes; a bigger file under a progress file's name is refused rather than held whole.
constexpr long MaxKeptBytes = 16l << 20;
constexpr int MaxLinkHops = 40;  // as the kernel allows before ELOOP

// Where a save goes, links followed: a folder and one name in it. Working relative to the
// folder keeps every call within the limits of one name, however long the path is.
struct Target {
    Fd Folder;
    bool Listable = false;  // opened for reading, so it can be listed and synced
    std::string Name;
    std::string Shown;  // the path as the player gave it, for messages
};

void OpenFolder(int at, const char* name, Target& t) {
    // Never through a link: Resolve has looked at the name and found a folder.
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    t.Listable = fd >= 0;
    // A folder we may enter but not list still takes a save; it is just not synced or tidied.
    if (fd < 0 && errno == EACCES)
        fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Fail(errno, errno == ENOENT);
    if (t.Folder.Value >= 0) ::close(t.Folder.Value);
    t.Folder.Value = fd;
}

// Whether the link `link` in the target's folder may be followed. Someone else's link in a
// shared folder with the sticky bit (/tmp) is not: anyone can plant one there and point a save
// at any file or folder of ours. The same rule as the kernel's protected_symlinks, which a
// system may have turned off.
bool MayFollow(const Target& t, const struct stat& link) {
    struct stat folder {};
    if (::fstat(t.Folder.Value, &folder) != 0) Fail(errno);
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Puts the names of `path` in front of `rest`, which holds the names still to walk, the next
// one last. "a//b/" gives a, "", b, "".
void PushNames(const std::string& path, std::vector<std::string>& rest) {
    std::vector<std::string> names;
    for (size_t from = 0;;) {
        const size_t slash = path.find('/', from);
        names.push_back(path.substr(from, slash - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    rest.insert(rest.end(), names.rbegin(), names.rend());
}

// Follows `path` to the entry a save writes, one name at a time, so that every link on the
// way, to a folder as to the file, meets MayFollow. Returns whether that entry exists, with
// its status in `st`. A dangling link leads to the name it points at.
bool Resolve(const std::string& path, Target& t, struct stat& st) {
    OpenFolder(AT_FDCWD, path.starts_with('/') ? "/" : ".", t);
    std::vector<std::string> rest;
    PushNames(path, rest);
    for (int hops = 0;;) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        const bool last = rest.empty();
        if (last && (name.empty() || name == "." || name == ".."))
            throw InOutError(InvalidFilename);
        if (name.empty() || name == ".") continue;
        if (::fstatat(t.Folder.Value, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A missing folder on the way makes the name invalid; a missing file is created.
            if (!last || errno != ENOENT) Fail(errno, !last);
            t.Name = name;
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > MaxLinkHops) Fail(ELOOP);
            if (!MayFollow(t, st)) Fail(EACCES);
            std::string link(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(t.Folder.Value, name.c_str(), link.data(), link.size());
            if (n < 0) Fail(errno);
            if (n == 0 || static_cast<size_t>(n) == link.size()) Fail(ENAMETOOLONG);
            link.resize(static_cast<size_t>(n));
            // Relative to the folder holding the link, as the kernel resolves it.
            if (link.starts_with('/')) OpenFolder(AT_FDCWD, "/", t);
            PushNames(link, rest);
            continue;
        }
        if (last) {
            t.Name = name;
            return true;
        }
        OpenFolder(t.Folder.Value, name.c_str(), t);
    }
}

std::string NewTempName() {
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = ".quorrel-";
    for (int i = 0; i < 8; ++i) name += Letters[random() % (sizeof Letters - 1)];
    return name + ".tmp";
}

// Takes an advisory lock (LOCK_SH or LOCK_EX) on the whole file `t`, waiting a bounded time
// for another copy of the game to finish its short read or write. A file system without locks
// (some network mounts) is used unlocked, as before there were locks. Giving up, it says on
// stderr who holds the file; the error box only has the code.
constexpr int LockWaitMs = 3000;
void Lock(int fd, int how, const Target& t) {
    for (int waited = 0;; waited += 10) {
        if (::flock(fd, how | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;
        if (waited >= LockWaitMs) {
            std::fprintf(stderr,
                         "quorrel: %s is held by another program (another copy of the game "
                         "saving or loading it); gave up after %d s\n",
                         t.Shown.c_str(), LockWaitMs / 1000);
            Fail(EWOULDBLOCK);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Syncs a folder after a name in it changed. A file system that cannot sync folders says
// EINVAL; any other failure means the change may not last, and the save says so.
void SyncFolder(int dir, const SaveCalls& calls) {
    if (calls.Sync(dir) != 0 && errno != EINVAL) Fail(errno);
}

// A temporary of ours in `dir`, created with `mode` (less the umask) and locked, so that the
// tidying of another save can tell a live writer's temporary from a crash's. Removed again
// unless it was renamed into place.
struct Temp {
    Fd File;
    int Dir = -1;
    std::string Name;
    bool Made = false;  // exists under Name
    ~Temp() {
        if (Made) ::unlinkat(Dir, Name.c_str(), 0);
    }
};
void CreateTemp(int dir, unsigned mode, const SaveCalls& calls, Temp& temp) {
    temp.Dir = dir;
    for (int attempt = 0; temp.File.Value < 0; ++attempt) {
        temp.Name = NewTempName();
        temp.File.Value = calls.OpenAt(dir, temp.Name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (temp.File.Value < 0 && (errno != EEXIST || attempt == 20)) Fail(errno);
    }
    temp.Made = true;
    ::flock(temp.File.Value, LOCK_EX | LOCK_NB);
}

// Renames a complete temporary to `name` in its folder, replacing whatever was there. Still
// open, and so still locked, while it is renamed: another save's tidying must not take it for
// a crash's, however long the sync took.
void RenameTemp(Temp& temp, const std::string& name, const SaveCalls& calls) {
    if (calls.RenameAt(temp.Dir, temp.Name.c_str(), name.c_str()) != 0) Fail(errno);
    temp.Made = false;
    // A failed close can lose data as a failed write does.
    if (::close(std::exchange(temp.File.Value, -1)) != 0) Fail(errno);
}

void WriteAll(const SaveCalls& calls, int fd, std::string_view text, size_t at);

// Writes and syncs a temporary.
void WriteTemp(Temp& temp, std::string_view text, const SaveCalls& calls) {
    WriteAll(calls, temp.File.Value, text, 0);
    if (calls.Sync(temp.File.Value) != 0) Fail(errno);
}

// Removes temporaries a crashed save left in the folder: only names of our own pattern, plain
// files of ours with one name. A live save holds a lock on its temporary from the moment it
// exists; one that nobody holds and that is more than a moment old belongs to a save that
// died. One older than StaleTempSeconds goes whatever its lock says (a file system that does
// not keep locks, or a writer that never took one).
constexpr int FreshTempSeconds = 2;  // covers the instant between creating and locking
void RemoveStaleTemps(int folder, std::string_view target) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        // The target itself may carry such a name; it is the player's file, not a leftover.
        if (!IsOurTempName(e->d_name) || e->d_name == target) continue;
        Fd file{::openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        struct stat st {};
        if (file.Value < 0 || ::fstat(file.Value, &st) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
        const time_t age = now - st.st_mtime;
        const bool abandoned =
            age >= FreshTempSeconds && ::flock(file.Value, LOCK_EX | LOCK_NB) == 0;
        if (abandoned || age >= StaleTempSeconds) ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
}

// Writes `text` at offset `at` of the file, as many calls as it takes.
void WriteAll(const SaveCalls& calls, int fd, std::string_view text, size_t at) {
    size_t done = 0;
    while (done < text.size()) {
        const long n = calls.Write(fd, text.data() + done, text.size() - done,
                                   static_cast<long>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n == 0 ? ENOSPC : errno);
        done += static_cast<size_t>(n);
    }
}

// Whether a file carries extended attributes, an access control list among them. A renamed
// copy would not: such a file is written in place. Unknown counts as yes.
bool HasAttributes(int fd) {
    const ssize_t n = ::flistxattr(fd, nullptr, 0);
    return n != 0 && !(n < 0 && (errno == ENOTSUP || errno == ENOSYS));
}

// Whether renaming a new copy over the file keeps everything about it that others see: its
// only name, its owner, its group, its attributes and ACL, and a folder that lets us create
// the copy.
bool Replaceable(const Target& t, const struct stat& old) {
    if (old.st_nlink != 1 || old.st_uid != ::geteuid()) return false;
    struct stat folder {};
    if (::fstat(t.Folder.Value, &folder) != 0) return false;
    const gid_t group = (folder.st_mode & S_ISGID) ? folder.st_gid : ::getegid();
    if (old.st_gid != group || ::faccessat(t.Folder.Value, ".", W_OK, AT_EACCESS) != 0)
        return false;
    const Fd file{::openat(t.Folder.Value, t.Name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    return file.Value >= 0 && !HasAttributes(file.Value);
}

bool LackOfSpace(const InOutError& e) {
    return e.Code == DiskFull;
}

enum class Replaced { Done, WriteInPlace };

// Writes a complete, synced copy under a temporary name, then renames it over the target.
// Nothing is changed when the answer is WriteInPlace: the target is a file mounted over its own
// name (a bind mount, as containers use), which can be written but not renamed over; the
// folder has no room or no inode left for a copy, while the file's own blocks would hold the
// new text; or the copy picked up an ACL from the folder that the old file did not have.
Replaced ReplaceAtomically(const Target& t, const struct stat* old, const std::string& text,
                           const SaveCalls& calls) {
    const int dir = t.Folder.Value;
    // A new file is created with its final mode: 0666 less the umask, applied by the kernel.
    // A replaced file gets its old mode below; until then the copy is private.
    const unsigned mode = old ? 0600 : 0666;
    Temp temp;
    try {
        CreateTemp(dir, mode, calls, temp);
        if (old && HasAttributes(temp.File.Value)) return Replaced::WriteInPlace;
        if (old) ::fchmod(temp.File.Value, old->st_mode & 07777);
        WriteTemp(temp, text, calls);
    } catch (const InOutError& e) {
        if (old && LackOfSpace(e)) return Replaced::WriteInPlace;
        throw;
    }
    try {
        RenameTemp(temp, t.Name, calls);
    } catch (const InOutError& e) {
        if (e.Code == EBUSY && old) return Replaced::WriteInPlace;
        throw;
    }
    // The new name lasts once the folder is synced; a folder we may not list cannot be.
    if (t.Listable) SyncFolder(dir, calls);
    return Replaced::Done;
}
// How many leading bytes of a file the reader looks at: bytes past them can change nothing
// that loads. A file that ends before its values do, or does not read at all, is looked at to
// its end and beyond, since bytes added after it would be read.
size_t ReadExtent(std::string_view bytes) {
    bool given = false;
    ValueReader in([&]() -> std::string_view {
        if (given) return {};
        given = true;
        return bytes;
    });
    try {
        ReadValues(in);
    } catch (const InOutError&) {
        return SIZE_MAX;
    }
    return in.ReachedEnd() ? SIZE_MAX : in.Looked();
}

// The smallest page Linux copies a write in. A write copies the page cache one page at a time
// and stops for a fatal signal only between pages, so a kill never splits a write that lies
// within one page.
constexpr size_t PageBytes = 4096;

// Puts `text` into the open file `fd`, which holds `old`, so that at every instant the file
// reads as the old game or the new one. The reader stops at the last value, so the old file's
// tail after the new text is harmless until the truncate. A text within one page goes in one
// write. A longer one goes in two: its pages past the first while the first page still holds
// every value the old file loads, then the first page. Where the old values run past the first
// page (or the file ends early, so that bytes added after it would be read), the same old game
// in its own words, one value a line, goes into the first page first when it fits there. Left:
// an old game whose own text is longer than a page too; then the new text goes in one write,
// which a kill between its pages can tear. No game played comes near a page.
void WriteInPlace(int fd, std::string_view text, std::string_view old, const SaveCalls& calls) {
    if (text.size() <= PageBytes) {
        WriteAll(calls, fd, text, 0);
    } else {
        size_t extent = ReadExtent(old);
        if (extent > PageBytes) {
            try {
                const SavedGame same = ParseProgress(old);
                const std::string words = FormatProgress(same.State, same.Interval);
                if (words.size() <= PageBytes) {
                    WriteAll(calls, fd, words, 0);
                    extent = words.size();
                }
            } catch (const InOutError&) {
                // Not a game: there is nothing to keep whole.
            }
        }
        if (extent <= PageBytes) {
            WriteAll(calls, fd, text.substr(PageBytes), PageBytes);
            WriteAll(calls, fd, text.substr(0, PageBytes), 0);
        } else {
            WriteAll(calls, fd, text, 0);
        }
    }
    if (calls.Truncate(fd, static_cast<long>(text.size())) != 0) Fail(errno);
    if (calls.Sync(fd) != 0) Fail(errno);
}

// Rewrites the file itself, so that its names, owner, group, attributes and ACL stay. The old
// content is kept in memory and written back if a step fails; should that fail too, stderr
// says the file may be incomplete.
void RewriteInPlace(const Target& t, const std::string& text, const SaveCalls& calls) {
    // Non-blocking and not through a link: should the name have become a pipe since it was
    // looked at, the open cannot hang, and the check below refuses it.
    Fd fd{calls.OpenAt(t.Folder.Value, t.Name.c_str(),
                       O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0)};
    if (fd.Value < 0) Fail(errno);
    struct stat st {};
    if (::fstat(fd.Value, &st) != 0) Fail(errno);
    if (!S_ISREG(st.st_mode) || st.st_size > MaxKeptBytes) throw InOutError(AccessDenied);
    // Held until the file holds the new text, so that another copy of the game never reads it
    // half written, whatever the order of the writes.
    Lock(fd.Value, LOCK_EX, t);
    std::string before;
    for (;;) {
        char buffer[64 * 1024];
        const long n =
            calls.Read(fd.Value, buffer, sizeof buffer, static_cast<long>(before.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(errno);
        if (n == 0) break;
        before.append(buffer, static_cast<size_t>(n));
        if (static_cast<long>(before.size()) > MaxKeptBytes) throw InOutError(AccessDenied);
    }
    try {
        WriteInPlace(fd.Value, text, before, calls);
    } catch (const InOutError&) {
        // Until the truncate nothing shrinks the file, so after a failed write the old text
        // fits its own blocks again even on a full disk.
        try {
            // Whatever the failed write left, the first page still reads as the old game
            // unless that write reached it.
            WriteInPlace(fd.Value, before, before, calls);
        } catch (const InOutError&) {
            std::fprintf(stderr,
                         "quorrel: %s may be left incomplete: a save failed, and putting back "
                         "what the file held failed too\n",
                         t.Shown.c_str());
        }
        throw;
    }
}

}  // namespace

std::string InOutError::MessageFor(int code) {
    switch (code) {
        case FileNotFound:
            return "File not found";
        case InvalidFilename:
            return "Invalid filename";
        case TooManyOpenFiles:
            return "Too many open files";
        case AccessDenied:
            return "File access denied";
        case ReadBeyondEnd:
            return "Read beyond end of file";
        case DiskFull:
            return "Disk full";
        case InvalidNumericInput:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(code);
    }
}

InOutError ErrorFromErrno(int err, bool missingFolder) {
    switch (err) {
        case ENOENT:
            return InOutError(missingFolder ? InvalidFilename : FileNotFound);
        case ENAMETOOLONG:
        case ENOTDIR:
        case EISDIR:
        case ELOOP:
        case EINVAL:
            return InOutError(InvalidFilename);
        case EMFILE:
        case ENFILE:
            return InOutError(TooManyOpenFiles);
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return InOutError(AccessDenied);
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return InOutError(DiskFull);
        default:
            // errno values can coincide with the codes above; keep the message honest.
            return InOutError(err, "I/O error " + std::to_string(err));
    }
}

std::string FormatProgress(const GameState& s, int32_t interval) {
    std::string out;
    AppendLine(out, std::to_string(static_cast<uint32_t>(interval)));
    AppendLine(out, std::to_string(s.Score));
    AppendLine(out, std::to_string(s.Level));
    AppendLine(out, std::to_string(s.WormLength));
    AppendLine(out, std::to_string(s.FoodX));
    AppendLine(out, std::to_string(s.FoodY));
    AppendLine(out, std::to_string(s.Direction));
    const int n = std::min<int>(s.WormLength, MaxSegments);
    for (int i = 1; i <= n; ++i) {
        AppendLine(out, std::to_string(s.Worm[i].X));
        AppendLine(out, std::to_string(s.Worm[i].Y));
    }
    return out;
}

SavedGame ParseProgress(std::string_view bytes) {
    bool given = false;
    ValueReader in([&]() -> std::string_view {
        if (given) return {};
        given = true;
        return bytes;
    });
    return ReadValues(in);
}

void Apply(const SavedGame& saved, GameState& state, int32_t& interval) {
    const GameState& s = saved.State;
    interval = saved.Interval;
    state.Score = s.Score;
    state.Level = s.Level;
    state.WormLength = s.WormLength;
    state.FoodX = s.FoodX;
    state.FoodY = s.FoodY;
    state.Direction = s.Direction;
    for (int i = 1; i <= s.WormLength; ++i) state.Worm[i] = s.Worm[i];
}

const SaveCalls& SystemSaveCalls() {
    static const SaveCalls calls{&SysOpenAt,   &SysRead, &SysWrite,
                                 &SysTruncate, &::fsync, &SysRenameAt};
    return calls;
}

bool IsOurTempName(std::string_view name) {
    constexpr std::string_view prefix = ".quorrel-", suffix = ".tmp";
    if (name.size() != prefix.size() + 8 + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    for (char c : name.substr(prefix.size(), 8))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

void Save(const std::string& requested, const GameState& state, int32_t interval,
          const SaveCalls& calls) {
    if (requested.empty()) throw InOutError(InvalidFilename);
    Target target;
    target.Shown = requested;
    struct stat old {};
    const bool exists = Resolve(requested, target, old);
    if (exists && S_ISDIR(old.st_mode)) throw InOutError(InvalidFilename);
    // A pipe could block the game and a device could be hardware; neither is a progress file,
    // so neither is opened for writing.
    if (exists && !S_ISREG(old.st_mode)) throw InOutError(AccessDenied);
    // A rename would replace even a read-only file; refuse it as writing it in place would.
    if (exists && ::faccessat(target.Folder.Value, target.Name.c_str(), W_OK, AT_EACCESS) != 0)
        Fail(errno);
    const std::string text = FormatProgress(state, interval);
    if (target.Listable) RemoveStaleTemps(target.Folder.Value, target.Name);
    if (!exists) {
        ReplaceAtomically(target, nullptr, text, calls);
        return;
    }
    if (!Replaceable(target, old) ||
        ReplaceAtomically(target, &old, text, calls) == Replaced::WriteInPlace)
        RewriteInPlace(target, text, calls);
}

SavedGame Load(const std::string& path) {
    if (path.empty()) throw InOutError(InvalidFilename);
    // Relative to its folder, so that whatever path a save can write can be read back; links
    // followed as a save follows them.
    Target at;
    at.Shown = path;
    struct stat st {};
    if (!Resolve(path, at, st)) throw InOutError(FileNotFound);
    // Read-only and non-blocking: a load changes nothing on disk, and a named pipe cannot
    // hang the game at open.
    Fd fd{::openat(at.Folder.Value, at.Name.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)};
    if (fd.Value < 0) throw ErrorFromErrno(errno);
    if (::fstat(fd.Value, &st) != 0) throw ErrorFromErrno(errno);
    // Devices and pipes can stream forever; a progress file is a plain file.
    if (!S_ISREG(st.st_mode)) throw InOutError(InvalidFilename);
    // Shared with other loads, never with a save writing the file in place.
    Lock(fd.Value, LOCK_SH, at);
    char buffer[64 * 1024];
    ValueReader in([&]() -> std::string_view {
        for (;;) {
            const ssize_t n = ::read(fd.Value, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw ErrorFromErrno(errno);
            return {buffer, static_cast<size_t>(n)};
        }
    });
    return ReadValues(in);
}

}  // namespace quorrel::progress
