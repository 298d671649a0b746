// Progress file writing and reading. Reading checks the whole file before anything is
// applied, so a bad file never leaves a half-loaded game behind.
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
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <utility>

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

// "a/b/c" -> {"a/b", "c"}, "c" -> {"", "c"}, "/c" -> {"/", "c"}.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

void OpenFolder(int at, const std::string& folder, Target& t) {
    const char* name = folder.empty() ? "." : folder.c_str();
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    t.Listable = fd >= 0;
    // A folder we may enter but not list still takes a save; it is just not synced or tidied.
    if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(errno, errno == ENOENT);
    if (t.Folder.Value >= 0) ::close(t.Folder.Value);
    t.Folder.Value = fd;
}

// Whether the link `link` in the target's folder may be followed. Someone else's link in a
// shared folder with the sticky bit (/tmp) is not: anyone can plant one there and point a save
// at any file of ours. The same rule as the kernel's protected_symlinks.
bool MayFollow(const Target& t, const struct stat& link) {
    struct stat folder {};
    if (::fstat(t.Folder.Value, &folder) != 0) Fail(errno);
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Follows `path` through symlinks to the entry a save writes. Returns whether that entry
// exists, with its status in `st`. A dangling link leads to the name it points at.
bool Resolve(const std::string& path, Target& t, struct stat& st) {
    auto [folder, name] = SplitPath(path);
    OpenFolder(AT_FDCWD, folder, t);
    for (int hops = 0;; ++hops) {
        if (name.empty() || name == "." || name == "..") throw InOutError(InvalidFilename);
        if (::fstatat(t.Folder.Value, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) Fail(errno);
            t.Name = name;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            t.Name = name;
            return true;
        }
        if (hops == MaxLinkHops) Fail(ELOOP);
        if (!MayFollow(t, st)) Fail(EACCES);
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(t.Folder.Value, name.c_str(), link.data(), link.size());
        if (n < 0) Fail(errno);
        if (n == 0 || static_cast<size_t>(n) == link.size()) Fail(ENAMETOOLONG);
        link.resize(static_cast<size_t>(n));
        auto [linkFolder, linkName] = SplitPath(link);
        // Relative to the folder holding the link, as the kernel resolves it.
        if (!linkFolder.empty()) OpenFolder(t.Folder.Value, linkFolder, t);
        name = linkName;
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

// The folder a descriptor stands for, for messages only.
std::string FolderPath(int fd) {
    std::string path(PATH_MAX, '\0');
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path.data(), path.size());
    if (n <= 0) return ".";
    path.resize(static_cast<size_t>(n));
    return path;
}

// Takes an advisory lock (LOCK_SH or LOCK_EX) on a whole file, waiting a bounded time for
// another copy of the game to finish its short read or write. A file system without locks
// (some network mounts) is used unlocked, as before there were locks.
constexpr int LockWaitMs = 3000;
void Lock(int fd, int how) {
    for (int waited = 0;; waited += 10) {
        if (::flock(fd, how | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;
        if (waited >= LockWaitMs) Fail(EWOULDBLOCK);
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

void WriteAll(const SaveCalls& calls, int fd, std::string_view text);

// Writes and syncs a temporary.
void WriteTemp(Temp& temp, std::string_view text, const SaveCalls& calls) {
    WriteAll(calls, temp.File.Value, text);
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

void WriteAll(const SaveCalls& calls, int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const long n =
            calls.Write(fd, text.data() + done, text.size() - done, static_cast<long>(done));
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

// An unfinished save: the whole new text of a file being rewritten in place, written in full
// before the file is touched and removed once the file holds it. A crash in between leaves it
// for the next load or save of that file to finish the job. It is itself a progress file the
// player can load; a last line, after the values and so never read as one, ties it to the one
// file it belongs to (device and inode) and tells it from any other file of that name.
constexpr std::string_view PendingSuffix = ".pending.savl";
constexpr size_t MaxPendingBytes = 64 * 1024;  // the longest save is about 5 KB

std::string PendingMark(const struct stat& target) {
    return "quorrel: the whole of an unfinished save of file " + std::to_string(target.st_dev) +
           ":" + std::to_string(target.st_ino) + "\r\n";
}

// Where an unfinished save lies: beside the file ("game.savl" -> "game.pending.savl"), or,
// where that folder takes no new file or another file has that name, in the player's data
// folder under the file's device and inode
// ($XDG_DATA_HOME/quorrel/unfinished/2049-1234.pending.savl).
struct Place {
    Fd Folder;
    std::string Name;
    std::string Shown() const { return FolderPath(Folder.Value) + "/" + Name; }
};

bool PlaceBeside(const Target& t, Place& p) {
    std::string stem = t.Name;
    if (stem.size() > 5 && stem.ends_with(".savl")) stem.resize(stem.size() - 5);
    p.Name = stem + std::string(PendingSuffix);
    if (p.Name.size() > NAME_MAX) return false;
    p.Folder = Fd{::fcntl(t.Folder.Value, F_DUPFD_CLOEXEC, 0)};
    return p.Folder.Value >= 0;
}

bool PlaceInDataFolder(const struct stat& target, bool create, Place& p) {
    std::string folder;
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data && data[0] == '/')
        folder = data;
    else if (home && home[0] == '/')
        folder = std::string(home) + "/.local/share";
    else
        return false;
    folder += "/quorrel/unfinished";
    if (create)
        for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
            ::mkdir(folder.substr(0, slash).c_str(), 0700);
            if (slash == std::string::npos) break;
        }
    p.Folder = Fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    p.Name = std::to_string(target.st_dev) + "-" + std::to_string(target.st_ino) +
             std::string(PendingSuffix);
    return p.Folder.Value >= 0;
}

// The text of an unfinished save of `target` at `p`, if one is there: a plain file with one
// name, ours or the target's owner's, ending in the target's mark, whose values all read.
std::optional<std::string> ReadPending(const Place& p, const struct stat& target) {
    const Fd fd{::openat(p.Folder.Value, p.Name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat st {};
    if (fd.Value < 0 || ::fstat(fd.Value, &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        static_cast<size_t>(st.st_size) > MaxPendingBytes)
        return std::nullopt;
    if (st.st_uid != ::geteuid() && st.st_uid != target.st_uid) return std::nullopt;
    std::string text(MaxPendingBytes + 1, '\0');
    size_t got = 0;
    for (;;) {
        const ssize_t n =
            ::pread(fd.Value, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0 || (got += static_cast<size_t>(n)) == text.size()) break;
    }
    text.resize(got);
    const std::string mark = PendingMark(target);
    if (!text.ends_with(mark)) return std::nullopt;
    text.resize(text.size() - mark.size());
    try {
        ParseProgress(text);
    } catch (const InOutError&) {
        return std::nullopt;
    }
    return text;
}

struct Pending {
    Place At;
    std::string Text;
};

std::optional<Pending> FindPending(const Target& t, const struct stat& target) {
    for (int where = 0; where < 2; ++where) {
        Pending found;
        const bool placed =
            where == 0 ? PlaceBeside(t, found.At) : PlaceInDataFolder(target, false, found.At);
        if (!placed) continue;
        if (auto text = ReadPending(found.At, target)) {
            found.Text = std::move(*text);
            return found;
        }
    }
    return std::nullopt;
}

// Best effort once the file is whole: should the removal not last (a failed folder sync, a
// power cut), the unfinished save that comes back holds what the file holds, or a save that
// a later one replaces, and finishing it again changes nothing.
void RemovePending(const Place& p, const SaveCalls& calls) {
    if (::unlinkat(p.Folder.Value, p.Name.c_str(), 0) == 0) calls.Sync(p.Folder.Value);
}

bool SamePlace(const Place& a, const Place& b) {
    struct stat x {
    }, y{};
    return a.Name == b.Name && ::fstat(a.Folder.Value, &x) == 0 &&
           ::fstat(b.Folder.Value, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Writes the unfinished save for `target` in full, synced, under its final name (a rename,
// so that an older one is replaced whole or not at all). Beside the file where its folder
// takes a new file, else in the data folder. Throws when neither can hold it: the file is
// then left untouched.
Place WritePending(const Target& t, const struct stat& target, const std::string& text,
                   const SaveCalls& calls) {
    const std::string whole = text + PendingMark(target);
    std::optional<InOutError> failed;
    for (int where = 0; where < 2; ++where) {
        Place p;
        if (where == 0) {
            if (::faccessat(t.Folder.Value, ".", W_OK, AT_EACCESS) != 0 || !PlaceBeside(t, p))
                continue;
            // Anything under that name but our own unfinished save of this file (a player's
            // save, an editor's file) stays: the rename would replace it and the end of the
            // save remove it.
            struct stat there {};
            if (::fstatat(p.Folder.Value, p.Name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                !ReadPending(p, target))
                continue;
        } else if (PlaceInDataFolder(target, true, p)) {
            RemoveStaleTemps(p.Folder.Value, {});
        } else {
            continue;
        }
        try {
            Temp temp;
            CreateTemp(p.Folder.Value, 0600, calls, temp);
            WriteTemp(temp, whole, calls);
            RenameTemp(temp, p.Name, calls);
            SyncFolder(p.Folder.Value, calls);
            return p;
        } catch (const InOutError& e) {
            failed = e;
        }
    }
    if (failed) throw *failed;
    throw InOutError(AccessDenied);
}

// Puts `text` into the open file `fd` in place: truncate, write, sync.
void WriteInPlace(int fd, const std::string& text, const SaveCalls& calls) {
    if (calls.Truncate(fd, 0) != 0) Fail(errno);
    WriteAll(calls, fd, text);
    if (calls.Sync(fd) != 0) Fail(errno);
}

// Rewrites the file itself, so that its names, owner, group, attributes and ACL stay. The
// whole new text is first kept as an unfinished save, so that at every instant either the
// file is whole or that copy is. The old content is kept in memory and written back if a
// step fails; should that fail too, the unfinished save stays for the next load, and stderr
// says where it is.
void RewriteInPlace(const Target& t, const std::string& text, const std::optional<Pending>& stale,
                    const SaveCalls& calls) {
    // Non-blocking and not through a link: should the name have become a pipe since it was
    // looked at, the open cannot hang, and the check below refuses it.
    Fd fd{calls.OpenAt(t.Folder.Value, t.Name.c_str(),
                       O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0)};
    if (fd.Value < 0) Fail(errno);
    struct stat st {};
    if (::fstat(fd.Value, &st) != 0) Fail(errno);
    if (!S_ISREG(st.st_mode) || st.st_size > MaxKeptBytes) throw InOutError(AccessDenied);
    // Held until the file is whole again, so that another copy of the game never reads it
    // half written.
    Lock(fd.Value, LOCK_EX);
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
    // After a crash half way through an earlier save, the file may be torn; what it should
    // hold is that save, and that is what a failure puts back.
    if (stale) before = stale->Text;
    const Place pending = WritePending(t, st, text, calls);
    // Whatever follows, the earlier unfinished save is out of date: ours replaced it, or the
    // file gets its text back, or ours holds the save to finish.
    if (stale && !SamePlace(stale->At, pending))
        ::unlinkat(stale->At.Folder.Value, stale->At.Name.c_str(), 0);
    try {
        WriteInPlace(fd.Value, text, calls);
    } catch (const InOutError&) {
        // Truncating freed the old content's room, so it fits again even on a full disk.
        try {
            WriteInPlace(fd.Value, before, calls);
            RemovePending(pending, calls);
        } catch (const InOutError&) {
            std::fprintf(stderr,
                         "quorrel: %s is left incomplete by a failed save; the whole save is "
                         "in %s and the next load of the file finishes it\n",
                         t.Shown.c_str(), pending.Shown().c_str());
        }
        throw;
    }
    RemovePending(pending, calls);
}

// Finishes an unfinished save of the file open at `fd` (shared-locked) if one is there, and
// returns its text; the file is whole again afterwards where we may write it. Nothing when
// there is none.
std::optional<std::string> FinishPending(const Target& t, Fd& fd, const struct stat& st) {
    if (!FindPending(t, st)) return std::nullopt;
    // No save holds the file now (we hold a shared lock), so this one died half way. Writing
    // needs the lock alone; look again once it is ours, in case another load got there first.
    ::flock(fd.Value, LOCK_UN);
    Fd rw{::openat(t.Folder.Value, t.Name.c_str(),
                   O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    struct stat now {};
    if (rw.Value < 0 || ::fstat(rw.Value, &now) != 0 || now.st_ino != st.st_ino ||
        now.st_dev != st.st_dev) {
        // Not ours to write: load the whole save as it stands.
        Lock(fd.Value, LOCK_SH);
        auto pending = FindPending(t, st);
        if (pending) return pending->Text;
        return std::nullopt;
    }
    {
        Lock(rw.Value, LOCK_EX);
        if (auto pending = FindPending(t, st)) {
            try {
                WriteInPlace(rw.Value, pending->Text, SystemSaveCalls());
                RemovePending(pending->At, SystemSaveCalls());
            } catch (const InOutError&) {
                // The copy stays for a later try; this load still gets the whole save.
            }
            return pending->Text;
        }
    }
    Lock(fd.Value, LOCK_SH);
    return std::nullopt;
}

// After `t` was replaced by a new file: the new file's inode may be one a deleted file had,
// and an unfinished save of that file, left by a crash, carries its mark. It is not this
// file's (ours is whole), and a load would otherwise "finish" it over the new save. Left
// alone while another copy of the game holds the file for an in-place save of its own.
void DropOrphanedPending(const Target& t, const SaveCalls& calls) {
    const Fd fd{::openat(t.Folder.Value, t.Name.c_str(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    struct stat st {};
    if (fd.Value < 0 || ::fstat(fd.Value, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::flock(fd.Value, LOCK_EX | LOCK_NB) != 0)
        return;
    if (auto orphan = FindPending(t, st)) RemovePending(orphan->At, calls);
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
        DropOrphanedPending(target, calls);
        return;
    }
    // An unfinished save of the old file is out of date once this one is in; the file is
    // replaced or rewritten below, so it is not finished first.
    const std::optional<Pending> stale = FindPending(target, old);
    if (!Replaceable(target, old) ||
        ReplaceAtomically(target, &old, text, calls) == Replaced::WriteInPlace) {
        RewriteInPlace(target, text, stale, calls);  // its own unfinished save replaces `stale`
        return;
    }
    if (stale) RemovePending(stale->At, calls);
    DropOrphanedPending(target, calls);
}

SavedGame Load(const std::string& path) {
    if (path.empty()) throw InOutError(InvalidFilename);
    // Relative to its folder, so that whatever path a save can write can be read back; links
    // followed as a save follows them, so that an unfinished save is found where it was left.
    Target at;
    at.Shown = path;
    struct stat st {};
    if (!Resolve(path, at, st)) throw InOutError(FileNotFound);
    // Non-blocking, so that a named pipe cannot hang the game at open.
    Fd fd{::openat(at.Folder.Value, at.Name.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)};
    if (fd.Value < 0) throw ErrorFromErrno(errno);
    if (::fstat(fd.Value, &st) != 0) throw ErrorFromErrno(errno);
    // Devices and pipes can stream forever; a progress file is a plain file.
    if (!S_ISREG(st.st_mode)) throw InOutError(InvalidFilename);
    // Shared with other loads, never with a save writing the file in place.
    Lock(fd.Value, LOCK_SH);
    if (const auto finished = FinishPending(at, fd, st)) return ParseProgress(*finished);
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
