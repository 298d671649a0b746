// Progress file writing and reading. Reading checks the whole file before anything is
// applied, so a bad file never leaves a half-loaded game behind.
#include "ProgressFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace quorrel::progress {

namespace {

uint8_t Low8(int32_t v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF);
}

constexpr size_t MaxToken = 32;  // characters of one value; the rest of its line is ignored

// Reads values by the format's rule: skip blanks (codes up to 32), take one run of at most 32
// visible characters, then skip the rest of that line. End of file reads as 0. Bytes come in
// chunks, so a huge file is streamed, never held whole.
class ValueReader {
public:
    // `fill` returns the next chunk of the file, or an empty view at its end.
    explicit ValueReader(std::function<std::string_view()> fill) : Fill(std::move(fill)) {}

    int32_t Next() {
        int c;
        while ((c = Peek()) >= 0 && c <= 32) ++Pos;
        if (c < 0) return 0;
        std::string token;
        while (token.size() < MaxToken && (c = Peek()) > 32) {
            token += static_cast<char>(c);
            ++Pos;
        }
        while ((c = Peek()) >= 0 && c != '\n') ++Pos;
        return Convert(token);
    }

private:
    int Peek() {
        if (Pos == Chunk.size()) {
            if (AtEnd) return -1;
            Chunk = Fill();
            Pos = 0;
            if (Chunk.empty()) {
                AtEnd = true;
                return -1;
            }
        }
        return static_cast<unsigned char>(Chunk[Pos]);
    }

    static int32_t Convert(std::string_view token) {
        size_t i = 0;
        bool negative = false;
        if (token[0] == '+' || token[0] == '-') {
            negative = token[0] == '-';
            i = 1;
        }
        if (i == token.size()) throw InOutError(InvalidNumericInput);
        int64_t value = 0;
        for (; i < token.size(); ++i) {
            if (token[i] < '0' || token[i] > '9') throw InOutError(InvalidNumericInput);
            value = value * 10 + (token[i] - '0');
            if (value > int64_t{INT32_MAX} + 1) throw InOutError(InvalidNumericInput);
        }
        if (negative) value = -value;
        if (value > INT32_MAX || value < INT32_MIN) throw InOutError(InvalidNumericInput);
        return static_cast<int32_t>(value);
    }

    std::function<std::string_view()> Fill;
    std::string_view Chunk;
    size_t Pos = 0;
    bool AtEnd = false;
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

bool FolderMissing(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return !parent.empty() && !std::filesystem::is_directory(parent, ec);
}

// Closes a descriptor on every path out of a scope.
struct Fd {
    int Value = -1;
    ~Fd() {
        if (Value >= 0) ::close(Value);
    }
};

long SysWrite(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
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
        case 100:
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
    static const SaveCalls calls{&::mkstemp, &SysWrite, &::fsync, &::rename};
    return calls;
}

void Save(const std::string& requested, const GameState& state, int32_t interval,
          const SaveCalls& calls) {
    namespace fs = std::filesystem;
    if (requested.empty()) throw InOutError(InvalidFilename);
    std::error_code ec;
    std::string path = requested;
    // Saving through a link replaces the file it points to, not the link.
    if (fs::is_symlink(path, ec)) {
        const fs::path target = fs::weakly_canonical(path, ec);
        if (!ec) path = target.string();
    }
    if (fs::is_directory(path, ec)) throw InOutError(InvalidFilename);
    if (FolderMissing(path)) throw InOutError(InvalidFilename);
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    // A rename would replace even a read-only file; refuse as writing it in place would.
    if (exists && ::access(path.c_str(), W_OK) != 0) throw ErrorFromErrno(errno);

    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = ".";  // hidden while it is being written
    name.append(target.filename().string()).append(".XXXXXX");
    std::string temp = (folder / name).string();
    Fd fd{calls.MakeTemp(temp.data())};
    if (fd.Value < 0) throw ErrorFromErrno(errno);
    struct Cleanup {
        const std::string* Path;
        bool Keep = false;
        ~Cleanup() {
            if (!Keep) ::unlink(Path->c_str());
        }
    } cleanup{&temp};

    const std::string text = FormatProgress(state, interval);
    size_t done = 0;
    while (done < text.size()) {
        const long n = calls.Write(fd.Value, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ErrorFromErrno(n == 0 ? ENOSPC : errno);
        done += static_cast<size_t>(n);
    }
    mode_t mode = 0666;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd.Value, mode);
    if (calls.Sync(fd.Value) != 0) throw ErrorFromErrno(errno);
    const int closed = ::close(fd.Value);
    fd.Value = -1;
    if (closed != 0) throw ErrorFromErrno(errno);
    if (calls.Rename(temp.c_str(), path.c_str()) != 0) throw ErrorFromErrno(errno);
    cleanup.Keep = true;
}

SavedGame Load(const std::string& path) {
    if (path.empty()) throw InOutError(InvalidFilename);
    // Non-blocking, so that a named pipe cannot hang the game at open.
    Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (fd.Value < 0) {
        const int err = errno;  // before anything else can touch it
        throw ErrorFromErrno(err, err == ENOENT && FolderMissing(path));
    }
    struct stat st {};
    if (::fstat(fd.Value, &st) != 0) throw ErrorFromErrno(errno);
    // Devices and pipes can stream forever; a progress file is a plain file.
    if (!S_ISREG(st.st_mode)) throw InOutError(InvalidFilename);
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
