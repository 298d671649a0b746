// Progress files: the format, the reader's rules, the error codes, and failures that lose nothing.
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>

#include "Fakes.h"
#include "ProgressFile.h"
#include "SaveChildGame.h"
#include "ScopedEnv.h"
#include "Watchdog.h"

using namespace quorrel;
using namespace quorrel::progress;

// Every umask() call in this program, the saver's included, comes through here and is counted:
// changing the mask even for a moment gives any other thread creating a file then the wrong mode.
static int UmaskCalls = 0;
extern "C" mode_t umask(mode_t mask) noexcept {
    ++UmaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

// "interval score level length foodX foodY direction | x1 y1 x2 y2 ...", or "E<code>".
QString Describe(std::string_view bytes) {
    try {
        const SavedGame g = ParseProgress(bytes);
        const GameState& s = g.State;
        QString out = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 |")
                          .arg(g.Interval)
                          .arg(s.Score)
                          .arg(s.Level)
                          .arg(s.WormLength)
                          .arg(s.FoodX)
                          .arg(s.FoodY)
                          .arg(s.Direction);
        for (int i = 1; i <= s.WormLength; ++i)
            out += QStringLiteral(" %1 %2").arg(s.Worm[i].X).arg(s.Worm[i].Y);
        return out;
    } catch (const InOutError& e) {
        return QStringLiteral("E%1").arg(e.Code);
    }
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const InOutError& e) {
        return e.Code;
    }
    return 0;
}

// Save calls that fail at one step: its `nth` call (counting from 1) and the `count` - 1 after
// it, or every call from the nth on when `count` is 0. Every other call works, as when a full
// disk gets room back.
struct Failing {
    enum Where { None, AtOpen, AtRead, AtTruncate, AtWrite, AtSync, AtRename };
    static inline int Err = 0;
    static inline int Step = None;
    static inline int First = 1, Last = 1;  // calls of the step that fail; Last 0: no end
    static inline int Calls = 0;
    static inline bool Spent = false;  // a call failed
    static inline bool PartWritten = false;
    static bool Failed(int step) {
        return Step == step && Calls >= First && (Last == 0 || Calls <= Last);
    }
    static bool Now(int step) {
        if (Step == step) ++Calls;
        if (!Failed(step)) return false;
        Spent = true;
        errno = Err;
        return true;
    }
    static int OpenAt(int dir, const char* name, int flags, unsigned mode) {
        return Now(AtOpen) ? -1 : ::openat(dir, name, flags, mode);
    }
    static long Read(int fd, void* d, size_t n, long at) {
        return Now(AtRead) ? -1 : ::pread(fd, d, n, at);
    }
    static long Write(int fd, const void* d, size_t n, long at) {
        // Part of the text goes out first, as when a disk fills up.
        if (Step == AtWrite && n > 8 && !PartWritten) {
            ++Calls;
            PartWritten = Failed(AtWrite);
            --Calls;
            if (PartWritten) return ::pwrite(fd, d, 8, at);
        }
        return Now(AtWrite) ? -1 : ::pwrite(fd, d, n, at);
    }
    static int Truncate(int fd, long size) { return Now(AtTruncate) ? -1 : ::ftruncate(fd, size); }
    static int Sync(int fd) { return Now(AtSync) ? -1 : ::fsync(fd); }
    static int Rename(int dir, const char* a, const char* b) {
        return Now(AtRename) ? -1 : ::renameat(dir, a, dir, b);
    }
    static SaveCalls At(int step, int err, int nth = 1, int count = 1) {
        Step = step;
        Err = err;
        First = nth;
        Last = count == 0 ? 0 : nth + count - 1;
        Calls = 0;
        Spent = false;
        PartWritten = false;
        return SaveCalls{&OpenAt, &Read, &Write, &Truncate, &Sync, &Rename};
    }
};

GameState ScoreOnly(int32_t score) {
    GameState s;
    s.Score = score;
    return s;
}

// A write that stops at a page boundary, and a process that dies there: its Nth write ends at
// the Pages-th boundary within it (0: before it begins) and the process exits with 9, or with
// 10 when that write has no such boundary.
struct Dying {
    static inline int Nth = 0, Pages = 0, Calls = 0;
    static long Write(int fd, const void* d, size_t n, long at) {
        if (++Calls == Nth) {
            const size_t cut =
                Pages == 0 ? 0 : static_cast<size_t>((at / 4096 + Pages) * 4096 - at);
            if (cut >= n) ::_exit(10);
            [[maybe_unused]] const long done = ::pwrite(fd, d, cut, at);
            ::_exit(9);
        }
        return ::pwrite(fd, d, n, at);
    }
};

std::string Text(int32_t score) {
    return FormatProgress(ScoreOnly(score), 100);
}

// Everything in a folder, sorted, one word per entry: "name:f:new" (a file holding the new
// save), "old", "?<size>" for other content, "name:l>target", "name:p" (pipe), "name:c"
// (character device), "name:d". A name over 20 bytes shows as "<length>". Owners other than
// us are appended as ":uid.gid".
QString Snapshot(const std::string& folder, const std::string& newText,
                 const std::string& oldText) {
    QStringList out;
    QDir dir(QString::fromStdString(folder));
    for (const QString& name : dir.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const std::string path = folder + "/" + name.toStdString();
        QString word =
            name.toUtf8().size() > 20 ? QStringLiteral("<%1>").arg(name.toUtf8().size()) : name;
        struct stat st {};
        ::lstat(path.c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            char to[256] = {};
            ::readlink(path.c_str(), to, sizeof to - 1);
            word += QStringLiteral(":l>") + to;
        } else if (S_ISFIFO(st.st_mode)) {
            word += ":p";
        } else if (S_ISCHR(st.st_mode)) {
            word += ":c";
        } else if (S_ISDIR(st.st_mode)) {
            word += ":d";
        } else {
            const QByteArray got = ReadAll(QString::fromStdString(path));
            word += got.toStdString() == newText   ? ":f:new"
                    : got.toStdString() == oldText ? ":f:old"
                                                   : QStringLiteral(":f:?%1").arg(got.size());
        }
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            word += QStringLiteral(":%1.%2").arg(st.st_uid).arg(st.st_gid);
        out << word;
    }
    return out.join(' ');
}

void Put(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

constexpr uid_t Nobody = 65534;

// In a child process about to act as `user` (uid and gid alike, no other groups): switches to
// it, unless it is who we are already. False when the switch fails.
bool BecomeUser(uid_t user) {
    return user == ::geteuid() ||
           (::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 &&
            ::setresuid(user, user, user) == 0);
}

// Runs a program to its end (at most 20 s) with `env` added; its stdout, trimmed, and whether it
// ended by a signal.
struct Ran {
    bool Killed = false;
    int Status = -1;
    QString Out;
};
Ran RunProgram(const QString& program, const QStringList& args, const QStringList& env) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        r.Out = "hung";
        return r;
    }
    r.Killed = p.exitStatus() == QProcess::CrashExit;
    r.Status = p.exitCode();
    r.Out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return r;
}

std::string ChildText(int32_t score) {
    return FormatProgress(testing::ChildGame(score), 100);
}

// One folder's files for the kill-point table: "name=<label>" for a file holding one of the
// known texts, "name=<label>+tail" for one followed by more bytes (a rewrite in place not yet
// truncated), "name=torn<size>" for anything else; temporaries as "tmp=<what>".
using Known = QList<QPair<QString, std::string>>;
QString Entries(const std::string& folder, const Known& known) {
    QStringList out;
    for (const QString& name :
         QDir(QString::fromStdString(folder))
             .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const std::string got = ReadAll(QString::fromStdString(folder) + "/" + name).toStdString();
        QString what;
        for (const auto& [label, text] : known)
            if (what.isEmpty() && got == text) what = label;
        for (const auto& [label, text] : known)
            if (what.isEmpty() && got.starts_with(text)) what = label + "+tail";
        if (what.isEmpty()) what = QStringLiteral("torn%1").arg(got.size());
        out << (IsOurTempName(name.toStdString()) ? "tmp" : name) + "=" + what;
    }
    return out.join(' ');
}

// Sends stderr to a file for one scope; Text() gives what was written so far.
class CapturedStderr {
public:
    CapturedStderr() {
        File.open();
        std::fflush(stderr);
        Saved = ::dup(2);
        ::dup2(File.handle(), 2);
    }
    ~CapturedStderr() { Restore(); }
    QString Text() {
        Restore();
        return QString::fromUtf8(ReadAll(File.fileName()));
    }

private:
    void Restore() {
        if (Saved < 0) return;
        std::fflush(stderr);
        ::dup2(Saved, 2);
        ::close(Saved);
        Saved = -1;
    }
    QTemporaryFile File;
    int Saved = -1;
};

const char* const Sample = "100\r\n0\r\n1\r\n2\r\n250\r\n350\r\n1\r\n100\r\n400\r\n100\r\n425\r\n";

}  // namespace

// The cases that take seconds (a kill at every system call, races run for a while) are also
// ctest entries of their own, each beside the rest, so that the suite takes as long as its
// slowest entry and not their sum. Run by hand, the whole suite runs everything.
bool RunApart() {
    return qEnvironmentVariableIsSet("QUORREL_SLOW_CASES_APART");
}

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void formatIsOneNumberPerLine() {
        GameState s;
        s.Score = -20;
        s.Level = 3;
        s.WormLength = 2;
        s.FoodX = 475;
        s.FoodY = 0;
        s.Direction = 4;
        s.Worm[1] = {-25, 550};
        s.Worm[2] = {0, 550};
        s.Worm[3] = {9, 9};  // not in play, not written
        QCOMPARE(FormatProgress(s, 70),
                 std::string("70\r\n-20\r\n3\r\n2\r\n475\r\n0\r\n4\r\n-25\r\n550\r\n0\r\n550\r\n"));
    }

    void reader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, QByteArray bytes, const char* expected) {
            QTest::newRow(name) << bytes << QString::fromLatin1(expected);
        };
        row("plain", Sample, "100 0 1 2 250 350 1 | 100 400 100 425");
        row("LF line ends", "90\n10\n2\n1\n0\n25\n3\n5\n6\n", "90 10 2 1 0 25 3 | 5 6");
        row("blanks, tabs and blank lines",
            "  \t90\r\n\r\n\r\n \t 10\r\n2\n\n\n1\n0\n25\n3\n5\n6\n", "90 10 2 1 0 25 3 | 5 6");
        row("text after the first token", "90 ms\n10 points 20\n2\n1 x\n0\n25\n3\n5 6\n7\n",
            "90 10 2 1 0 25 3 | 5 7");
        row("early end of file", "90\r\n20\r\n", "90 20 0 0 0 0 0 |");
        row("empty file", "", "0 0 0 0 0 0 0 |");
        row("33rd character is not read", "000000000000000000000000000000009\n", "0 0 0 0 0 0 0 |");
        row("32 digits overflow", "12345678901234567890123456789012\n", "E106");
        row("signs", "+90\n-10\n+2\n0\n-25\n-0\n4\n", "90 -10 2 0 -25 0 4 |");
        row("a sign alone", "90\n-\n", "E106");
        row("two signs", "90\n+-3\n", "E106");
        row("largest and smallest", "2147483647\n-2147483648\n",
            "2147483647 -2147483648 0 0 0 0 0 |");
        row("overflow up", "2147483648\n", "E106");
        row("overflow down", "0\n-2147483649\n", "E106");
        // Past 64 bits a digit loop that wraps around lands back in range: 2^64 + 5 would
        // read as 5, 2^64 - 5 as -5, and 10 * 2^64 + 7 as 7.
        row("2^64 + 5", "18446744073709551621\n", "E106");
        row("minus (2^64 + 5)", "0\n-18446744073709551621\n", "E106");
        row("2^64 - 5", "18446744073709551611\n", "E106");
        row("10 * 2^64 + 7", "184467440737095516167\n", "E106");
        row("2^63", "9223372036854775808\n", "E106");
        row("leading zeros up to 32 characters", "00000000000000000000002147483647\n",
            "2147483647 0 0 0 0 0 0 |");
        row("letters", "abc\n", "E106");
        row("digits then letters", "0\n12abc\n", "E106");
        row("hexadecimal", "0x10\n", "E106");
        row("decimal point", "1.5\n", "E106");
        row("high bytes", "1\xff\n", "E106");
        row("NUL bytes are blanks",
            QByteArray("\0\0"
                       "100\n",
                       6),
            "100 0 0 0 0 0 0 |");
        row("negative interval loads as 0", "-30\n0\n1\n0\n0\n0\n1\n", "0 0 1 0 0 0 1 |");
        row("low 8 bits of level, length, direction", "0\n0\n257\n257\n0\n0\n300\n7\n8\n",
            "0 0 1 1 0 0 44 | 7 8");
        row("zero segments, next line unread", "100\n0\n1\n0\n0\n0\n1\nnot a number\n",
            "100 0 1 0 0 0 1 |");
        row("extra lines are never read", "100\n0\n1\n1\n0\n0\n1\n5\n6\njunk\n\x01\x02\n",
            "100 0 1 1 0 0 1 | 5 6");
        row("200 segments fit", "0\n0\n1\n200\n0\n0\n1\n", "");
        row("201 segments are refused", "0\n0\n1\n201\n0\n0\n1\n", "E106");
        row("255 segments are refused", "0\n0\n1\n-1\n0\n0\n1\n", "E106");
        row("CR only is not a line end", "100\r0\r1\r", "100 0 0 0 0 0 0 |");
    }
    void reader() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const QString got =
            Describe(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        if (expected.isEmpty())
            QVERIFY(!got.startsWith('E'));
        else
            QCOMPARE(got, expected);
    }

    void loadAppliesOnlyWhatTheFileHolds() {
        GameState state;
        for (int i = 0; i <= 200; ++i) state.Worm[i] = {i, -i};
        int32_t interval = 50;
        Apply(ParseProgress(Sample), state, interval);
        QCOMPARE(interval, 100);
        QCOMPARE(state.WormLength, 2);
        QCOMPARE(state.Worm[2], (Position{100, 425}));
        QCOMPARE(state.Worm[3], (Position{3, -3}));  // beyond the worm: kept
        QCOMPARE(state.Worm[0], (Position{0, 0}));
    }

    // Save after every tick of a seeded game; the loaded copy must play on exactly alike,
    // including a file written between an eat and the next tick.
    void roundTripContinuesIdentically() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("game.savl").toStdString();
        fakes::Rig a;
        a.Random.Fallback.Seed(7);
        a.G.NewGame();
        const auto autopilot = fakes::Autopilot;
        int savedAfterEat = 0;
        for (int t = 0; t < 250 && a.Ticker.On; ++t) {
            a.Steering.Queue.push_back(autopilot(a.G.State));
            const int32_t before = a.G.State.Score;
            a.G.Tick();
            savedAfterEat += a.G.State.Score != before;
            Save(path, a.G.State, a.Ticker.Ms);

            fakes::Rig b;
            int32_t interval = 0;
            Apply(Load(path), b.G.State, interval);
            b.Ticker.Ms = interval;
            b.Ticker.On = a.Ticker.On;
            fakes::Rig c;  // a's continuation, replayed from a copy
            c.G.State = a.G.State;
            c.Ticker = a.Ticker;
            for (auto* r : {&b, &c}) {
                r->Random.Fallback.Seed(static_cast<uint32_t>(t));
                for (int k = 0; k < 12; ++k) {
                    r->Steering.Queue.push_back(autopilot(r->G.State));
                    r->G.Tick();
                }
            }
            QVERIFY2(b.Screen.Ops == c.Screen.Ops,
                     qPrintable(QString("frames differ after tick %1").arg(t)));
            QCOMPARE(FormatProgress(b.G.State, b.Ticker.Ms),
                     FormatProgress(c.G.State, c.Ticker.Ms));
        }
        QVERIFY(savedAfterEat >= 3);
    }

    void saveReplacesWithoutQuestionAndKeepsMode() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.savl");
        GameState s;
        s.Score = 10;
        Save(path.toStdString(), s, 100);
        ::chmod(path.toLocal8Bit().constData(), 0640);
        s.Score = 20;
        Save(path.toStdString(), s, 90);
        QCOMPARE(ReadAll(path), QByteArray("90\r\n20\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"));
        struct stat st {};
        ::stat(path.toLocal8Bit().constData(), &st);
        QCOMPARE(st.st_mode & 0777, 0640u);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"a.savl"});
    }

    void errorCodesFromRealFiles() {
        QTemporaryDir dir;
        const std::string base = dir.path().toStdString();
        GameState s;
        QCOMPARE(CodeOf([&] { Load(base + "/missing.savl"); }), FileNotFound);
        QCOMPARE(CodeOf([&] { Load(base + "/no/such/folder/x.savl"); }), InvalidFilename);
        QCOMPARE(CodeOf([&] { Load(base); }), InvalidFilename);
        QCOMPARE(CodeOf([&] { Load(""); }), InvalidFilename);
        QCOMPARE(CodeOf([&] { Load(base + "/" + std::string(300, 'x')); }), InvalidFilename);
        QCOMPARE(CodeOf([&] { Save(base + "/no/such/folder/x.savl", s, 100); }), InvalidFilename);
        QCOMPARE(CodeOf([&] { Save(base, s, 100); }), InvalidFilename);
        QCOMPARE(CodeOf([&] { Save("", s, 100); }), InvalidFilename);
        // A named pipe or a device could stream forever; neither is a progress file.
        const std::string fifo = base + "/pipe.savl";
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        QCOMPARE(CodeOf([&] { Load(fifo); }), InvalidFilename);
        QCOMPARE(CodeOf([&] { Load("/dev/zero"); }), InvalidFilename);
        const std::string bad = base + "/bad.savl";
        QFile f(QString::fromStdString(bad));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("100\r\nten\r\n");
        f.close();
        QCOMPARE(CodeOf([&] { Load(bad); }), InvalidNumericInput);
    }

    void tooManyOpenFiles() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("a.savl").toStdString();
        Save(path, GameState{}, 100);
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        const int spare =
            ::dup(0);  // the lowest free descriptor; with the limit there, none is free
        ::close(spare);
        rlimit tight = old;
        tight.rlim_cur = static_cast<rlim_t>(spare);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        const int code = CodeOf([&] { Load(path); });
        ::setrlimit(RLIMIT_NOFILE, &old);
        QCOMPARE(code, TooManyOpenFiles);
    }

    // Injected failures at each step of a save, by replacing the file and by rewriting it in
    // place (a second name forces that), with a text within a page and one over it: the right
    // code, and under every name either the old file byte for byte as it was or, where the
    // save could go another way, the new one; no temporary left behind. Calls of a step are
    // counted from 1. Replacing: open, write, sync the copy, rename it, sync the folder. In
    // place: open the file, read it, write (a text over a page: the pages past the first, then
    // the first), truncate, sync; putting the old text back writes, truncates and syncs again.
    // "From n" fails every call from the nth on.
    void failedSaveLeavesOldFile_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("overAPage");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("after");  // what every name holds: "old" or "new"
        using F = Failing;
        auto row = [](const char* name, bool inPlace, bool overAPage, int step, int nth, int count,
                      int err, int code, const char* message, const char* after) {
            QTest::newRow(name) << inPlace << overAPage << step << nth << count << err << code
                                << QString(message) << QString(after);
        };
        row("read-only file system", false, false, F::AtOpen, 1, 1, EROFS, 5, "File access denied",
            "old");
        row("permission", false, false, F::AtOpen, 1, 1, EACCES, 5, "File access denied", "old");
        row("no descriptors", false, false, F::AtOpen, 1, 1, EMFILE, 4, "Too many open files",
            "old");
        row("device error at flush", false, false, F::AtSync, 1, 1, EIO, EIO, "I/O error 5", "old");
        row("rename across devices", false, false, F::AtRename, 1, 1, EXDEV, EXDEV, "I/O error 18",
            "old");
        // The file is in place, but whether its new name lasts is not known: say so.
        row("folder sync fails", false, false, F::AtSync, 2, 1, EIO, EIO, "I/O error 5", "new");
        // No room for a copy, while the file's own blocks would hold the new text.
        row("no inode for the copy", false, false, F::AtOpen, 1, 1, ENOSPC, 0, "", "new");
        row("disk full writing the copy", false, false, F::AtWrite, 1, 1, ENOSPC, 0, "", "new");
        row("quota writing the copy", false, false, F::AtWrite, 1, 1, EDQUOT, 0, "", "new");
        row("disk full syncing the copy", false, false, F::AtSync, 1, 1, ENOSPC, 0, "", "new");
        row("disk full for the copy and in place", false, false, F::AtWrite, 1, 0, ENOSPC, 101,
            "Disk full", "old");
        row("in place: open", true, false, F::AtOpen, 1, 1, EACCES, 5, "File access denied", "old");
        row("in place: reading the old content", true, false, F::AtRead, 1, 1, EIO, EIO,
            "I/O error 5", "old");
        row("in place: disk full while writing", true, false, F::AtWrite, 1, 1, ENOSPC, 101,
            "Disk full", "old");
        row("in place: truncating", true, false, F::AtTruncate, 1, 1, EPERM, 5,
            "File access denied", "old");
        row("in place: device error at flush", true, false, F::AtSync, 1, 1, EIO, EIO,
            "I/O error 5", "old");
        row("in place, over a page: disk full past the first page", true, true, F::AtWrite, 1, 1,
            ENOSPC, 101, "Disk full", "old");
        row("in place, over a page: disk full at the first page", true, true, F::AtWrite, 2, 1,
            ENOSPC, 101, "Disk full", "old");
        row("in place, over a page: truncating", true, true, F::AtTruncate, 1, 1, EIO, EIO,
            "I/O error 5", "old");
        row("in place, over a page: device error at flush", true, true, F::AtSync, 1, 1, EIO, EIO,
            "I/O error 5", "old");
        row("replaced, over a page: disk full for the copy", false, true, F::AtWrite, 1, 1, ENOSPC,
            0, "", "new");
    }
    void failedSaveLeavesOldFile() {
        QFETCH(bool, inPlace);
        QFETCH(bool, overAPage);
        QFETCH(int, step);
        QFETCH(int, nth);
        QFETCH(int, count);
        QFETCH(int, err);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, after);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const std::string path = folder + "/keep.savl";
        Put(path, Text(120));
        if (inPlace) QCOMPARE(::link(path.c_str(), (folder + "/also.savl").c_str()), 0);
        const GameState game =
            overAPage ? testing::ChildGame(testing::LongScore + 999) : ScoreOnly(999);
        const std::string newText = FormatProgress(game, 100);
        QCOMPARE(newText.size() > 4096, overAPage);
        {
            CapturedStderr quiet;  // a restore that fails too names the file there
            try {
                Save(path, game, 100, Failing::At(step, err, nth, count));
                QCOMPARE(0, code);
            } catch (const InOutError& e) {
                QCOMPARE(e.Code, code);
                QCOMPARE(QString::fromStdString(e.what()), message);
            }
        }
        QVERIFY(Failing::Spent);  // the step was reached
        const QString f = ":f:" + after;
        QCOMPARE(Snapshot(folder, newText, Text(120)),
                 inPlace ? "also.savl" + f + " keep.savl" + f : "keep.savl" + f);
        // With the fault gone the same save goes through, and every name sees it.
        Save(path, game, 100);
        QCOMPARE(Snapshot(folder, newText, Text(120)),
                 inPlace ? "also.savl:f:new keep.savl:f:new" : "keep.savl:f:new");
    }

    // A file mounted over its own name (a bind mount, as containers use) refuses the rename
    // with EBUSY; the save then writes that same file in place.
    void fileMountedOverItsNameIsWrittenInPlace() {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const std::string path = folder + "/keep.savl";
        GameState s;
        s.Score = 120;
        Save(path, s, 100);
        struct stat before {};
        QCOMPARE(::stat(path.c_str(), &before), 0);
        s.Score = 999;
        Save(path, s, 100, Failing::At(Failing::AtRename, EBUSY));
        QVERIFY(Failing::Spent);
        struct stat after {};
        QCOMPARE(::stat(path.c_str(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(Snapshot(folder, Text(999), Text(120)), "keep.savl:f:new");
    }

    // Saves onto what a real file system holds. Each save runs in a child process with a
    // deadline, so a save that blocks fails the row instead of hanging; rows marked "other"
    // run as an unprivileged user when we are root, since root passes every permission check.
    void saveTargets_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("other");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("after");
        auto row = [](const char* name, const char* kind, bool other, int code, const char* after) {
            QTest::newRow(name) << QString(kind) << other << code << QString(after);
        };
        row("new file", "missing", false, 0, "t.savl:f:new");
        row("own file is replaced", "file", false, 0, "t.savl:f:new");
        row("FIFO without a reader", "fifo", false, 5, "t.savl:p");
        // A node of our own, never the system's /dev/null: a regression here must not replace it.
        row("device node", "device", false, 5, "t.savl:c");
        row("directory", "dir", false, 3, "t.savl:d");
        row("link to a file", "link", false, 0, "made.savl:f:new t.savl:l>made.savl");
        row("absolute link to a file", "link-absolute", false, 0,
            "made.savl:f:new t.savl:l>%F/made.savl");
        row("path into a folder and back out", "dot-dot", false, 0, "sub:d t.savl:f:new");
        row("dangling link", "dangling", false, 0, "made.savl:f:new t.savl:l>made.savl");
        row("dangling link into a missing folder", "dangling-far", false, 3,
            "t.savl:l>no/such/made.savl");
        row("link to a pipe", "link-fifo", false, 5, "made.savl:p t.savl:l>made.savl");
        row("another's link in a shared sticky folder", "sticky-foreign", false, 5,
            "made.savl:f:old t.savl:l>made.savl:4321.4321");
        row("own link in a shared sticky folder", "sticky-own", false, 0,
            "made.savl:f:new t.savl:l>made.savl");
        // The same rule for a link on the way: /tmp/evil -> ~/saves, then evil/t.savl.
        row("another's link to a folder in a shared sticky folder", "sticky-folder-foreign", false,
            5, "evil:l>real:4321.4321 real:d | t.savl:f:old");
        row("own link to a folder in a shared sticky folder", "sticky-folder-own", false, 0,
            "evil:l>real real:d | t.savl:f:new");
        row("link loop", "loop", false, 3, "t.savl:l>u.savl u.savl:l>t.savl");
        row("link to itself", "self", false, 3, "t.savl:l>t.savl");
        row("hard link", "hard", false, 0, "t.savl:f:new u.savl:f:new");
        row("someone else's file", "foreign", false, 0, "t.savl:f:new:4321.4321");
        row("our file, another group", "group", false, 0, "t.savl:f:new:0.4321");
        row("read-only folder, writable file", "ro-folder", true, 0, "t.savl:f:new:@");
        row("read-only file", "ro-file", true, 5, "t.savl:f:old:@");
        row("255-byte name", "name255", false, 0, "<255>:f:new");
        row("256-byte name", "name256", false, 3, "");
        row("4,000-byte path", "path4000", false, 0, "<*>:f:new");
        row("4,095-byte path", "path4095", false, 0, "<*>:f:new");
    }
    void saveTargets() {
        QFETCH(QString, kind);
        QFETCH(bool, other);
        QFETCH(int, code);
        QFETCH(QString, after);
        QTemporaryDir tmp;
        ::chmod(tmp.path().toLocal8Bit().constData(), 0755);  // the other user must get in
        std::string folder = tmp.path().toStdString() + "/f";
        QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
        std::string path = folder + "/t.savl";
        const std::string t = folder + "/t.savl", u = folder + "/u.savl";
        const bool root = ::geteuid() == 0;
        const uid_t user = other && root ? Nobody : ::geteuid();
        const std::string oldText = Text(120), newText = Text(999);
        if (kind == "file" || kind == "hard" || kind == "foreign" || kind == "group" ||
            kind == "ro-folder" || kind == "ro-file")
            Put(t, oldText);
        if (kind == "fifo") QCOMPARE(::mkfifo(t.c_str(), 0666), 0);
        if (kind == "device" && ::mknod(t.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
            QSKIP(qPrintable(QStringLiteral("mknod is not allowed here: %1").arg(strerror(errno))));
        if (kind == "dir") QCOMPARE(::mkdir(t.c_str(), 0755), 0);
        if (kind == "link" || kind == "dangling" || kind == "link-fifo")
            QCOMPARE(::symlink("made.savl", t.c_str()), 0);
        if (kind.startsWith("sticky-folder")) {
            if (!root) QSKIP("giving a link to another owner needs root");
            QCOMPARE(::mkdir((folder + "/real").c_str(), 0755), 0);
            Put(folder + "/real/t.savl", oldText);
            QCOMPARE(::symlink("real", (folder + "/evil").c_str()), 0);
            if (kind.endsWith("foreign")) QCOMPARE(::lchown((folder + "/evil").c_str(), 4321, 4321), 0);
            QCOMPARE(::chmod(folder.c_str(), 01777), 0);
            path = folder + "/evil/t.savl";
        } else if (kind.startsWith("sticky")) {
            if (!root) QSKIP("giving a link to another owner needs root");
            Put(folder + "/made.savl", oldText);
            QCOMPARE(::symlink("made.savl", t.c_str()), 0);
            if (kind == "sticky-foreign") QCOMPARE(::lchown(t.c_str(), 4321, 4321), 0);
            QCOMPARE(::chmod(folder.c_str(), 01777), 0);
        }
        if (kind == "link") Put(folder + "/made.savl", oldText);
        if (kind == "link-fifo") QCOMPARE(::mkfifo((folder + "/made.savl").c_str(), 0666), 0);
        if (kind == "dangling-far") QCOMPARE(::symlink("no/such/made.savl", t.c_str()), 0);
        if (kind == "loop") {
            QCOMPARE(::symlink("u.savl", t.c_str()), 0);
            QCOMPARE(::symlink("t.savl", u.c_str()), 0);
        }
        if (kind == "self") QCOMPARE(::symlink("t.savl", t.c_str()), 0);
        if (kind == "link-absolute") {
            Put(folder + "/made.savl", oldText);
            QCOMPARE(::symlink((folder + "/made.savl").c_str(), t.c_str()), 0);
        }
        if (kind == "dot-dot") {
            QCOMPARE(::mkdir((folder + "/sub").c_str(), 0755), 0);
            path = folder + "/sub/../t.savl";
        }
        if (kind == "hard") QCOMPARE(::link(t.c_str(), u.c_str()), 0);
        if (kind == "foreign") {
            if (!root) QSKIP("giving a file to another owner needs root");
            QCOMPARE(::chown(t.c_str(), 4321, 4321), 0);
            QCOMPARE(::chmod(t.c_str(), 0666), 0);
        }
        if (kind == "group") {
            if (!root) QSKIP("giving a file to another group needs root");
            QCOMPARE(::chown(t.c_str(), 0, 4321), 0);
        }
        if (kind == "ro-folder" || kind == "ro-file") {
            QCOMPARE(::chown(t.c_str(), user, user), 0);
            QCOMPARE(::chmod(t.c_str(), kind == "ro-file" ? 0444 : 0644), 0);
            // A read-only folder, or one the user could rename a new copy into.
            if (kind == "ro-folder") QCOMPARE(::chmod(folder.c_str(), 0555), 0);
            if (kind == "ro-file") QCOMPARE(::chown(folder.c_str(), user, user), 0);
        }
        if (kind == "name255" || kind == "name256")
            path = folder + "/" + std::string(kind == "name255" ? 250 : 251, 'n') + ".savl";
        if (kind.startsWith("path")) {
            // Folders of up to 200 bytes until one name of at most 255 bytes makes the length.
            const size_t length = kind.mid(4).toUInt();
            while (length - folder.size() - 1 > 255) {
                const size_t part = std::min<size_t>(200, length - folder.size() - 102);
                folder.append(1, '/').append(part, 'd');
                QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
            }
            path = folder;
            path.append(1, '/').append(length - folder.size() - 1 - 5, 'n').append(".savl");
            QCOMPARE(path.size(), length);
            after.replace("*", QString::number(length - folder.size() - 1));
        }
        after.replace("@", QStringLiteral("%1.%1").arg(user));
        after.replace("%F", QString::fromStdString(folder));

        GameState s;
        s.Score = 999;
        const int got = testing::RunWithin(10, [&] {
            if (!BecomeUser(user)) return 200;
            return CodeOf([&] { Save(path, s, 100); });
        });
        QVERIFY2(got != testing::TimedOut, "the save hung");
        QCOMPARE(got, code);
        // A link a save may not follow, a load may not either.
        if (kind.startsWith("sticky")) QCOMPARE(CodeOf([&] { Load(path); }), code);
        ::chmod(folder.c_str(), 0755);  // so that the folder can be cleaned up
        QString listed = Snapshot(folder, newText, oldText);
        if (kind.startsWith("sticky-folder"))
            listed += " | " + Snapshot(folder + "/real", newText, oldText);
        QCOMPARE(listed, after);
    }

    // The saver in a child process killed at each of its own system calls in turn (strace
    // injects SIGKILL at the call's entry) while it saves through a.savl, over each path a
    // save can take. Then the next load, through the file's other name b.savl where it has
    // one, by another user or with another XDG_DATA_HOME where the row says so, must give the
    // newest completed save or the one before it (the old game or the new one), never an
    // empty, mixed or older game, and must leave the folder as it was; then a save through that
    // name and a load through a.savl must give that save. The table goes to the log.
    void killedAtEverySystemCall_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("replaced: own file, one name") << "atomic";
        QTest::newRow("in place: a second name") << "linked";
        QTest::newRow("in place: new text shorter than the old") << "shorter";
        QTest::newRow("in place: a read-only folder") << "ro-folder";
        QTest::newRow("in place: folder made read-only after the kill") << "ro-after";
        QTest::newRow("in place: inode reused by rm and cp") << "reuse";
        QTest::newRow("in place: two users") << "users";
        QTest::newRow("in place: another XDG_DATA_HOME") << "xdg";
        QTest::newRow("in place: new text over a page") << "long";
        QTest::newRow("in place: old and new text over a page") << "both-long";
    }
    void killedAtEverySystemCall() {
        if (RunApart()) QSKIP("run as a ctest entry of its own");
        QFETCH(QString, how);
        const QString strace = QStandardPaths::findExecutable("strace");
        if (strace.isEmpty()) QSKIP("strace is not installed");
        const bool root = ::geteuid() == 0;
        if (how == "users" && !root) QSKIP("a second user needs root");
        QTemporaryDir tmp;
        ::chmod(tmp.path().toLocal8Bit().constData(), 0755);  // the other users must get in
        const std::string folder = tmp.path().toStdString() + "/f", a = folder + "/a.savl",
                          b = folder + "/b.savl";
        // A read-only folder binds only an ordinary user: as root, these rows save as nobody.
        // Two users: the file's owner saves and is killed, then a user without an account
        // (root can become any uid) loads and saves the shared file, then the owner loads.
        const bool asNobody = root && (how.startsWith("ro-") || how == "users");
        const uid_t first = asNobody ? Nobody : ::geteuid();
        const uid_t second = how == "users" ? uid_t{4321} : first;
        const int32_t oldScore = how == "both-long" ? testing::LongScore + 120
                                 : how == "shorter" ? 129
                                                    : 120;
        const int32_t newScore = how.endsWith("long") ? testing::LongScore + 999
                                 : how == "shorter"   ? 990
                                                      : 999;
        const std::string oldText = ChildText(oldScore), newText = ChildText(newScore),
                          otherText = ChildText(777), laterText = ChildText(555);
        auto game = [](int32_t score) {
            return QStringLiteral("%1 %2").arg(score).arg(testing::ChildGame(score).WormLength);
        };
        const Known known{{"old", oldText}, {"new", newText}, {"other", otherText},
                          {"later", laterText}};
        auto setUp = [&] {
            ::chmod(folder.c_str(), 0755);
            QDir(QString::fromStdString(folder)).removeRecursively();
            QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
            Put(a, oldText);
            if (how != "atomic") QCOMPARE(::link(a.c_str(), b.c_str()), 0);
            for (const std::string& p : {folder, a}) QCOMPARE(::chown(p.c_str(), first, first), 0);
            if (how == "users") QCOMPARE(::chmod(a.c_str(), 0666), 0);
            if (how == "ro-folder") QCOMPARE(::chmod(folder.c_str(), 0555), 0);
        };
        const QString savePath = QString::fromStdString(a);
        const QString otherPath = QString::fromStdString(how == "atomic" ? a : b);
        auto as = [](uid_t user) {
            return user == ::geteuid() ? QStringList{} : QStringList{QString::number(user)};
        };
        const QStringList firstEnv{"XDG_DATA_HOME=" + tmp.filePath("data-1")},
            secondEnv{"XDG_DATA_HOME=" + tmp.filePath(how == "xdg" ? "data-2" : "data-1")};
        const QStringList save = QStringList{"save", savePath, QString::number(newScore)} + as(first);

        // Every call of the save, with its count among calls of that name from the start.
        setUp();
        const QString trace = tmp.filePath("trace");
        const Ran traced =
            RunProgram(strace, QStringList{"-qq", "-o", trace, SAVE_CHILD} + save, firstEnv);
        if (traced.Killed || traced.Status != 0)
            QSKIP(qPrintable("the saver cannot run under strace here: " +
                             QString::number(traced.Status)));
        QCOMPARE(Entries(folder, known).contains("=new"), true);
        QFile log(trace);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QList<QPair<QString, int>> calls;
        QHash<QString, int> seen;
        bool inSave = false;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QString name = QString::fromLatin1(line.left(line.indexOf('(')));
            if (line.isEmpty() || !line.contains('(') || name.contains(' ')) continue;
            const int n = ++seen[name];
            if (line.startsWith("write(-1, \"begin\"")) {
                inSave = true;
                continue;
            }
            if (line.startsWith("write(-1, \"end\"")) break;
            if (inSave) calls.append({name, n});
        }
        QVERIFY(calls.size() > 10);

        QStringList table;
        int reused = 0;
        for (int k = 0; k < calls.size(); ++k) {
            const auto& [name, n] = calls[k];
            setUp();
            const Ran killed = RunProgram(
                strace,
                QStringList{"-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                            QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(name).arg(n),
                            SAVE_CHILD} +
                    save,
                firstEnv);
            const QString point = QStringLiteral("%1 %2#%3").arg(k + 1).arg(name).arg(n);
            QVERIFY2(killed.Killed, qPrintable(point + ": not killed"));
            QString expected = game(oldScore) + "|" + game(newScore);
            if (how == "reuse") {
                // The player puts another save in its place: that is what loads now.
                struct stat was {}, now {};
                QCOMPARE(::stat(a.c_str(), &was), 0);
                QCOMPARE(::unlink(a.c_str()) | ::unlink(b.c_str()), 0);
                Put(a, otherText);
                QCOMPARE(::stat(a.c_str(), &now), 0);
                reused += now.st_ino == was.st_ino;
                expected = game(777);
            }
            if (how == "ro-after") QCOMPARE(::chmod(folder.c_str(), 0555), 0);
            const QString disk = Entries(folder, known);
            const QString load = how == "reuse" ? savePath : otherPath;
            const Ran next = RunProgram(SAVE_CHILD, QStringList{"load", load} + as(second),
                                        secondEnv);
            QVERIFY2(expected.split('|').contains(next.Out),
                     qPrintable(point + ": loads " + next.Out + " from " + disk));
            QVERIFY2(Entries(folder, known) == disk,
                     qPrintable(point + ": the load changed " + disk));
            const QString state = next.Out == game(oldScore)   ? "old"
                                  : next.Out == game(newScore) ? "new"
                                                               : "other";
            const Ran later = RunProgram(
                SAVE_CHILD, QStringList{"save", load, "555"} + as(second), secondEnv);
            QVERIFY2(!later.Killed && later.Status == 0,
                     qPrintable(point + ": the next save failed: " + QString::number(later.Status)));
            const Ran last = RunProgram(SAVE_CHILD, QStringList{"load", savePath} + as(first),
                                        firstEnv);
            QVERIFY2(last.Out == game(555),
                     qPrintable(point + ": after the next save, loads " + last.Out));
            table << QStringLiteral("%1 -> %2; load: %3; save, load: later")
                         .arg(point, -22)
                         .arg(disk)
                         .arg(state);
        }
        qInfo().noquote() << "kill points," << how << calls.size()
                          << (how == "reuse" ? QStringLiteral("(inode reused %1 times)").arg(reused)
                                             : QString())
                          << "\n" + table.join('\n');
    }

    // A kill can also land between the pages of one write (the kernel copies a write a page
    // at a time and stops for a fatal signal only between pages), which strace cannot reach:
    // here a write of the in-place save stops after some pages, or before it begins, and the
    // process dies there. Old files no game writes, but a player may: for every write and every
    // page boundary in it, the next load through the other name gives the old game or the new
    // one. Left: an old game and a new one whose texts are both over a page, which no order
    // of page writes keeps whole.
    void killedBetweenPagesOfAWrite_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<int>("score");
        const QByteArray shortOld = QByteArray::fromStdString(ChildText(120));
        QTest::newRow("new text over a page") << shortOld << testing::LongScore + 999;
        QTest::newRow("old file over a page, its values in the first")
            << shortOld + QByteArray(6000, 'x') << testing::LongScore + 999;
        QTest::newRow("old file ending early")
            << QByteArray("100\r\n120\r\n") << testing::LongScore + 999;
        QTest::newRow("old values past the first page, their own text within it")
            << QByteArray(5000, '\n') + shortOld << testing::LongScore + 999;
        // Its last digit is the first page's last byte; the line end after it, on the next
        // page, still ends that value.
        QTest::newRow("old values ending at the first page's last byte")
            << QByteArray(4096 - (shortOld.size() - 2), '\n') + shortOld
            << testing::LongScore + 999;
        QTest::newRow("old and new text over a page")
            << QByteArray::fromStdString(ChildText(testing::LongScore + 120))
            << testing::LongScore + 999;
    }
    void killedBetweenPagesOfAWrite() {
        QFETCH(QByteArray, old);
        QFETCH(int, score);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), a = folder + "/a.savl",
                          b = folder + "/b.savl";
        const std::string oldText = old.toStdString(), newText = ChildText(score);
        SaveCalls calls = SystemSaveCalls();
        calls.Write = &Dying::Write;
        QStringList table;
        bool whole = true;
        bool more = true;
        for (int nth = 1; more; ++nth) {
            for (int pages = 0;; ++pages) {
                Put(a, oldText);
                ::unlink(b.c_str());
                QCOMPARE(::link(a.c_str(), b.c_str()), 0);
                Dying::Nth = nth;
                Dying::Pages = pages;
                Dying::Calls = 0;
                const int got = testing::RunWithin(10, [&] {
                    Save(a, testing::ChildGame(score), 100, calls);
                    return 0;  // fewer writes than nth
                });
                QVERIFY(got == 0 || got == 9 || got == 10);
                more = got != 0;  // 0: the save made fewer writes than nth
                if (got != 9) break;
                QString loads;
                try {
                    const SavedGame g = Load(b);
                    const std::string text = FormatProgress(g.State, g.Interval);
                    loads = text == newText                      ? "new"
                            : Describe(text) == Describe(oldText) ? "old"
                                                                  : "mixed";
                } catch (const InOutError& e) {
                    loads = QStringLiteral("E%1").arg(e.Code);
                }
                whole = whole && (loads == "old" || loads == "new");
                table << QStringLiteral("write %1 stopped after %2 page(s): loads %3")
                             .arg(nth)
                             .arg(pages)
                             .arg(loads);
            }
        }
        qInfo().noquote() << "kill points at writes and between their pages:" << table.size() << "\n" + table.join('\n');
        QEXPECT_FAIL("old and new text over a page", "left: no order of page writes keeps both",
                     Continue);
        QVERIFY2(whole, qPrintable(table.join('\n')));
    }

    // A file with an ACL or extended attributes keeps them through a save, and a save never
    // widens who may write it: a renamed copy would drop the ACL and turn its mask into group
    // write. Likewise a folder's default ACL must not reach a file that did not have one.
    void attributesAndAclSurviveASave_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ACL giving another user write") << "acl";
        QTest::newRow("ACL giving another user read only, mask read") << "acl-read";
        QTest::newRow("user attribute") << "xattr";
        QTest::newRow("folder's default ACL, file without one") << "default";
    }
    void attributesAndAclSurviveASave() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.savl");
        const std::string p = path.toStdString();
        Put(p, Text(120));
        ::chmod(p.c_str(), 0640);
        const QString setfacl = QStandardPaths::findExecutable("setfacl"),
                      getfacl = QStandardPaths::findExecutable("getfacl");
        if (kind != "xattr" && (setfacl.isEmpty() || getfacl.isEmpty()))
            QSKIP("setfacl and getfacl are not installed (package acl)");
        auto acl = [&] { return RunProgram(getfacl, {"--omit-header", path}, {}).Out; };
        const QMap<QString, QStringList> set{{"acl", {"-m", "u:4321:rw"}},
                                             {"acl-read", {"-m", "u:4321:r,m::r"}},
                                             {"default", {"-d", "-m", "u:4321:rw", dir.path()}}};
        if (set.contains(kind)) {
            QStringList args = set[kind];
            if (kind != "default") args << path;
            if (RunProgram(setfacl, args, {}).Status != 0) QSKIP("this file system takes no ACL");
        }
        if (kind == "xattr" && ::setxattr(p.c_str(), "user.quorrel", "x", 1, 0) != 0)
            QSKIP(qPrintable(QStringLiteral("no user attributes here: %1").arg(strerror(errno))));
        const QString aclBefore = kind == "xattr" ? QString() : acl();
        struct stat before {};
        QCOMPARE(::stat(p.c_str(), &before), 0);
        Save(p, testing::ChildGame(999), 100);
        QCOMPARE(ReadAll(path).toStdString(), FormatProgress(testing::ChildGame(999), 100));
        struct stat after {};
        QCOMPARE(::stat(p.c_str(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        if (kind == "xattr") {
            char value[4] = {};
            QCOMPARE(::getxattr(p.c_str(), "user.quorrel", value, sizeof value), ssize_t{1});
            QCOMPARE(value[0], 'x');
        } else {
            QCOMPARE(acl(), aclBefore);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"a.savl"});
    }

    // The write in place fails, and so does putting the old text back: the error keeps the
    // write's code, and stderr names the file that may be left incomplete.
    void failedRestoreIsNamedOnStderr() {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), path = folder + "/keep.savl";
        Put(path, ChildText(120));
        QCOMPARE(::link(path.c_str(), (folder + "/also.savl").c_str()), 0);
        CapturedStderr err;
        const int code = CodeOf([&] {
            Save(path, testing::ChildGame(999), 100, Failing::At(Failing::AtWrite, ENOSPC, 1, 0));
        });
        const QString said = err.Text();
        QCOMPARE(code, DiskFull);
        QVERIFY2(said.contains(QString::fromStdString(path) + " may be left incomplete"),
                 qPrintable(said));
    }

    // Unfinished saves an older version left ("NAME.pending.savl" beside the file, or in the
    // data folder under the file's device and inode) are ordinary files now: a load of the file
    // reads the file alone, a save of it leaves them as they are, and one loads like any
    // progress file (its last line, after the values, never read).
    void leftoverUnfinishedSavesAreOrdinaryFiles_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("replaced") << false;
        QTest::newRow("in place") << true;
    }
    void leftoverUnfinishedSavesAreOrdinaryFiles() {
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), path = folder + "/keep.savl",
                          beside = folder + "/keep.pending.savl",
                          data = folder + "/data/quorrel/unfinished";
        const fakes::ScopedEnv dataHome("XDG_DATA_HOME", QByteArray::fromStdString(folder + "/data"));
        Put(path, Text(120));
        if (inPlace) QCOMPARE(::link(path.c_str(), (folder + "/also.savl").c_str()), 0);
        struct stat st {};
        QCOMPARE(::stat(path.c_str(), &st), 0);
        const std::string mark = "quorrel: the whole of an unfinished save of file " +
                                 std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) +
                                 "\r\n";
        const std::string aside =
            data + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".pending.savl";
        QVERIFY(QDir().mkpath(QString::fromStdString(data)));
        Put(beside, Text(999) + mark);
        Put(aside, Text(888) + mark);
        QCOMPARE(Load(path).State.Score, 120);
        QCOMPARE(Load(beside).State.Score, 999);
        QCOMPARE(Load(aside).State.Score, 888);
        GameState s;
        s.Score = 555;
        Save(path, s, 100);
        QCOMPARE(Load(path).State.Score, 555);
        QCOMPARE(ReadAll(QString::fromStdString(beside)).toStdString(), Text(999) + mark);
        QCOMPARE(ReadAll(QString::fromStdString(aside)).toStdString(), Text(888) + mark);
    }

    // A load opens the file read-only and changes nothing on disk: every name, size, byte and
    // modification time under the folder is as it was, whatever the folder holds (a leftover
    // unfinished save, the tail of a save killed before its truncate, a crash's temporary) and
    // whatever the load goes through.
    void loadChangesNothingOnDisk_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain file") << "plain";
        QTest::newRow("a second name") << "linked";
        QTest::newRow("through a link") << "link";
        QTest::newRow("a leftover unfinished save beside and in the data folder") << "leftover";
        QTest::newRow("a save killed before its truncate") << "tail";
        QTest::newRow("a crash's temporary") << "temp";
        QTest::newRow("a file that does not read") << "bad";
        QTest::newRow("read-only file and folder, loaded by an ordinary user") << "read-only";
    }
    void loadChangesNothingOnDisk() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), path = folder + "/keep.savl";
        const fakes::ScopedEnv dataHome("XDG_DATA_HOME", QByteArray::fromStdString(folder + "/data"));
        Put(path, kind == "bad"    ? std::string("100\r\nten\r\n")
                  : kind == "tail" ? ChildText(120) + ChildText(999).substr(ChildText(120).size())
                                   : ChildText(120));
        std::string load = path;
        if (kind == "linked") {
            QCOMPARE(::link(path.c_str(), (folder + "/also.savl").c_str()), 0);
            load = folder + "/also.savl";
        }
        if (kind == "link") {
            QCOMPARE(::symlink("keep.savl", (folder + "/to.savl").c_str()), 0);
            load = folder + "/to.savl";
        }
        if (kind == "leftover") {
            struct stat st {};
            QCOMPARE(::stat(path.c_str(), &st), 0);
            const std::string mark = "quorrel: the whole of an unfinished save of file " +
                                     std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) +
                                     "\r\n";
            Put(folder + "/keep.pending.savl", ChildText(999) + mark);
            QVERIFY(QDir().mkpath(QString::fromStdString(folder + "/data/quorrel/unfinished")));
            Put(folder + "/data/quorrel/unfinished/" + std::to_string(st.st_dev) + "-" +
                    std::to_string(st.st_ino) + ".pending.savl",
                ChildText(999) + mark);
        }
        if (kind == "temp") Put(folder + "/.quorrel-Dead1234.tmp", ChildText(999));
        // Everything a year back, so that any write, even within this second, shows.
        QStringList before;
        auto listing = [&] {
            QStringList out;
            QDirIterator it(QString::fromStdString(folder),
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            QStringList paths{QString::fromStdString(folder)};
            while (it.hasNext()) paths << it.next();
            paths.sort();
            for (const QString& p : paths) {
                struct stat st {};
                ::lstat(p.toLocal8Bit().constData(), &st);
                out << QStringLiteral("%1 %2 %3.%4 %5")
                           .arg(p.mid(dir.path().size()))
                           .arg(st.st_size)
                           .arg(st.st_mtim.tv_sec)
                           .arg(st.st_mtim.tv_nsec)
                           .arg(S_ISREG(st.st_mode) ? QString::fromLatin1(ReadAll(p).toHex()) : "");
            }
            return out;
        };
        for (const QString& p : listing()) {
            const QString name = dir.path() + p.section(' ', 0, 0);
            const timespec past[2] = {{::time(nullptr) - 365 * 86400, 0},
                                      {::time(nullptr) - 365 * 86400, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, name.toLocal8Bit().constData(), past, AT_SYMLINK_NOFOLLOW),
                     0);
        }
        // Root may open anything for writing: the read-only row loads as nobody.
        const uid_t user = kind == "read-only" && ::geteuid() == 0 ? Nobody : ::geteuid();
        if (kind == "read-only") {
            ::chmod(dir.path().toLocal8Bit().constData(), 0755);
            QCOMPARE(::chown(path.c_str(), user, user), 0);
            QCOMPARE(::chmod(path.c_str(), 0444), 0);
            QCOMPARE(::chmod(folder.c_str(), 0555), 0);
        }
        before = listing();
        const int code = testing::RunWithin(10, [&] {
            if (!BecomeUser(user)) return 200;
            return CodeOf([&] { Load(load); });
        });
        QCOMPARE(code, kind == "bad" ? InvalidNumericInput : 0);
        QCOMPARE(listing(), before);
        ::chmod(folder.c_str(), 0755);
    }

    // Two copies of the game saving one file while a third loads it, for two seconds: every
    // load sees one whole save, never an empty or mixed file, and the file ends whole.
    void concurrentSavesAndLoadsSeeWholeSaves_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("in place: a second name") << true;
        QTest::newRow("replaced") << false;
    }
    void concurrentSavesAndLoadsSeeWholeSaves() {
        if (RunApart()) QSKIP("run as a ctest entry of its own");
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), path = folder + "/race.savl";
        const std::string a = ChildText(111), b = ChildText(999);
        Put(path, a);
        if (inPlace) QCOMPARE(::link(path.c_str(), (folder + "/also.savl").c_str()), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        pid_t savers[2];
        for (int i = 0; i < 2; ++i) {
            savers[i] = ::fork();
            if (savers[i] == 0) {
                const GameState game = testing::ChildGame(i == 0 ? 111 : 999);
                int failures = 0;
                while (std::chrono::steady_clock::now() < until)
                    failures += CodeOf([&] { Save(path, game, 100); }) != 0;
                ::_exit(failures > 0);
            }
            QVERIFY(savers[i] > 0);
        }
        int loads = 0, whole = 0;
        QString bad;
        while (std::chrono::steady_clock::now() < until + std::chrono::milliseconds(100)) {
            std::string got;
            try {
                const SavedGame g = Load(path);
                got = FormatProgress(g.State, g.Interval);
            } catch (const InOutError& e) {
                got = "E" + std::to_string(e.Code);
            }
            ++loads;
            if (got == a || got == b)
                ++whole;
            else if (bad.isEmpty())
                bad = QString::fromStdString(got);
        }
        for (pid_t saver : savers) {
            int status = 0;
            QCOMPARE(::waitpid(saver, &status, 0), saver);
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a save failed");
        }
        QVERIFY2(whole == loads, qPrintable(QStringLiteral("%1 of %2 loads not whole, first: %3")
                                                .arg(loads - whole)
                                                .arg(loads)
                                                .arg(bad)));
        QVERIFY(loads > 50);
        const std::string last = ReadAll(QString::fromStdString(path)).toStdString();
        QVERIFY(last == a || last == b);
        if (inPlace)
            QCOMPARE(ReadAll(QString::fromStdString(folder + "/also.savl")).toStdString(), last);
    }

    // A load while another copy of the game holds the file to write it in place waits for
    // the write to end instead of reading the half-written file.
    void loadWaitsForASaveHoldingTheFile() {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/held.savl";
        const std::string whole = ChildText(999);
        Put(path, ChildText(120));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            ::flock(fd, LOCK_EX);
            [[maybe_unused]] const ssize_t torn = ::ftruncate(fd, 0) + ::write(fd, "100\r\n9", 6);
            [[maybe_unused]] const ssize_t said = ::write(ready[1], "x", 1);
            ::usleep(300 * 1000);
            [[maybe_unused]] const ssize_t rest =
                ::pwrite(fd, whole.data(), whole.size(), 0) + ::ftruncate(fd, whole.size());
            ::_exit(0);
        }
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t{1});
        const SavedGame g = Load(path);
        QCOMPARE(FormatProgress(g.State, g.Interval), whole);
        ::waitpid(writer, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }

    // Another copy of the game holds the file longer than a load or an in-place save waits: the
    // command gives up with "I/O error 11", the file as it was, and stderr says who holds it.
    void lockHeldTooLongIsNamedOnStderr_data() {
        QTest::addColumn<bool>("load");
        QTest::newRow("load") << true;
        QTest::newRow("save in place") << false;
    }
    void lockHeldTooLongIsNamedOnStderr() {
        if (RunApart()) QSKIP("run as a ctest entry of its own");
        QFETCH(bool, load);
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/held.savl";
        Put(path, Text(120));
        QCOMPARE(::link(path.c_str(), (dir.path().toStdString() + "/also.savl").c_str()), 0);
        // Another open of the file: its lock is another holder's, even in this process.
        const int holder = ::open(path.c_str(), O_RDONLY);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        CapturedStderr err;
        const int code = CodeOf([&] {
            if (load)
                Load(path);
            else
                Save(path, ScoreOnly(999), 100);
        });
        const QString said = err.Text();
        ::close(holder);
        QCOMPARE(code, EWOULDBLOCK);
        QCOMPARE(InOutError::MessageFor(code), std::string("I/O error 11"));
        QVERIFY2(said.contains(QString::fromStdString(path) + " is held by another program"),
                 qPrintable(said));
        QCOMPARE(ReadAll(QString::fromStdString(path)).toStdString(), Text(120));
    }

    // Saving over our own file on a full file system (a small tmpfs, filled up): the copy has
    // no room, so the save writes the file in place, which needs no room while the new text
    // fits the file's own blocks. A text a page longer than the old one does not fit: the save
    // fails with "Disk full" and the old file stays.
    void fullDiskSavesOverOwnFile_data() {
        QTest::addColumn<bool>("inodes");     // no inode left, rather than no block
        QTest::addColumn<bool>("overAPage");  // the new text needs a block more
        QTest::addColumn<int>("code");
        QTest::newRow("no block left") << false << false << 0;
        QTest::newRow("no inode left") << true << false << 0;
        QTest::newRow("no block left, new text over a page") << false << true << int(DiskFull);
        QTest::newRow("no inode left, new text over a page") << true << true << 0;
    }
    void fullDiskSavesOverOwnFile() {
        QFETCH(bool, inodes);
        QFETCH(bool, overAPage);
        QFETCH(int, code);
        QTemporaryDir mount;
        const std::string m = mount.path().toStdString();
        const char* options = inodes ? "size=1m,nr_inodes=8" : "size=64k";
        if (::mount("tmpfs", m.c_str(), "tmpfs", 0, options) != 0)
            QSKIP(qPrintable(
                QStringLiteral("mounting a tmpfs is not allowed here: %1").arg(strerror(errno))));
        struct Unmount {
            std::string At;
            ~Unmount() { ::umount2(At.c_str(), MNT_DETACH); }
        } unmount{m};
        const std::string path = m + "/own.savl";
        Put(path, Text(120));
        struct stat before {};
        QCOMPARE(::stat(path.c_str(), &before), 0);
        // Fill the disk: files until no inode is left, or one file until no block is.
        for (int i = 0;; ++i) {
            const std::string filler = m + "/filler" + std::to_string(i);
            const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
            if (fd < 0) {
                QCOMPARE(errno, ENOSPC);
                break;
            }
            const std::string block(4096, 'f');
            while (!inodes && ::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
            if (!inodes) break;
        }
        const GameState game =
            overAPage ? testing::ChildGame(testing::LongScore + 999) : ScoreOnly(999);
        QCOMPARE(CodeOf([&] { Save(path, game, 100); }), code);
        QCOMPARE(ReadAll(QString::fromStdString(path)).toStdString(),
                 code == 0 ? FormatProgress(game, 100) : Text(120));
        struct stat after {};
        QCOMPARE(::stat(path.c_str(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);  // the same file, written in place
        QVERIFY(!Snapshot(m, "", "").contains(".tmp"));
    }

    // A path longer than the system takes in one call still saves and loads, since both work
    // from the folder: 4,200 bytes, a 255-byte name in a 3,944-byte folder.
    void pathLongerThanOneCallTakes() {
        QTemporaryDir dir;
        std::string folder = dir.path().toStdString();
        const size_t length = 4200;
        while (folder.size() + 1 + 255 < length) {
            const size_t part = std::min<size_t>(200, length - 255 - 1 - folder.size() - 1);
            folder.append(1, '/').append(part, 'd');
            QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
        }
        std::string path = folder;
        path.append(1, '/').append(length - folder.size() - 1 - 5, 'n').append(".savl");
        QCOMPARE(path.size(), length);
        GameState s;
        s.Score = 70;
        s.WormLength = 1;
        s.Worm[1] = {25, 50};
        Save(path, s, 60);
        const SavedGame back = Load(path);
        QCOMPARE(FormatProgress(back.State, back.Interval), FormatProgress(s, 60));
        QCOMPARE(QDir(QString::fromStdString(folder))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
                 1);
    }

    // A crash between creating a temporary and renaming it leaves one behind; the next save to
    // that folder removes ours once no live save holds them, and nothing that merely looks like
    // one.
    void nextSaveRemovesStaleTemporaries() {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        auto make = [&](const std::string& name, int ageSeconds) {
            Put(folder + "/" + name, "x");
            const timespec times[2] = {{::time(nullptr) - ageSeconds, 0},
                                       {::time(nullptr) - ageSeconds, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
        };
        const int old = StaleTempSeconds + 60;
        make(".quorrel-AbCd1234.tmp", old);   // ours, left by a crash long ago: removed
        make(".quorrel-Dead1234.tmp", 30);    // ours, nobody holds it: removed at once
        make(".quorrel-Fresh123.tmp", 0);     // ours, just made, not yet locked: kept
        make(".quorrel-Live1234.tmp", 30);    // ours, a live save holds it: kept
        make(".quorrel-AbCd123.tmp", old);    // one letter short: not ours
        make(".quorrel-AbCd12345.tmp", old);  // one too many: not ours
        make(".quorrel-AbCd-234.tmp", old);   // not our letters
        make("quorrel-AbCd1234.tmp", old);    // not hidden
        make(".quorrel-Linked12.tmp", old);   // has a second name: not ours alone
        QCOMPARE(::link((folder + "/.quorrel-Linked12.tmp").c_str(), (folder + "/keep").c_str()),
                 0);
        QCOMPARE(::symlink("t.savl", (folder + "/.quorrel-Symlink1.tmp").c_str()), 0);
        const int live = ::open((folder + "/.quorrel-Live1234.tmp").c_str(), O_RDONLY);
        QVERIFY(live >= 0);
        QCOMPARE(::flock(live, LOCK_EX), 0);
        Save(folder + "/t.savl", GameState{}, 100);
        ::close(live);
        const QStringList left =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Name);
        QCOMPARE(left.join(' '),
                 QStringLiteral(".quorrel-AbCd-234.tmp .quorrel-AbCd123.tmp .quorrel-AbCd12345.tmp "
                                ".quorrel-Fresh123.tmp .quorrel-Linked12.tmp .quorrel-Live1234.tmp "
                                ".quorrel-Symlink1.tmp keep quorrel-AbCd1234.tmp t.savl"));
    }

    // The player's own file under a name of our pattern is the save's target, not a leftover:
    // a save to it that fails leaves it as it was.
    void targetNamedLikeATemporaryIsKept() {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/.quorrel-Mine1234.tmp";
        Put(path, Text(120));
        const timespec old[2] = {{::time(nullptr) - StaleTempSeconds - 60, 0},
                                 {::time(nullptr) - StaleTempSeconds - 60, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        GameState s;
        s.Score = 999;
        QCOMPARE(CodeOf([&] { Save(path, s, 100, Failing::At(Failing::AtWrite, ENOSPC, 1, 0)); }),
                 DiskFull);
        QCOMPARE(Snapshot(dir.path().toStdString(), Text(999), Text(120)),
                 "<21>:f:old");  // the name, 21 bytes
    }

    // A new file gets 0666 less the umask, learned without touching the process's mask.
    void newFileFollowsTheUmask() {
        QTemporaryDir dir;
        const mode_t was = ::umask(027);
        const std::string path = dir.filePath("m.savl").toStdString();
        const int calls = UmaskCalls;
        Save(path, GameState{}, 100);
        Save(path, GameState{}, 100);  // over the file just made
        QCOMPARE(UmaskCalls, calls);   // the mask was never touched
        const mode_t now = ::umask(was);
        QCOMPARE(now, mode_t{027});
        struct stat st {};
        QCOMPARE(::stat(path.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0640u);
    }

    // An 8 GB file of nothing but NUL bytes (sparse, so it costs no disk) is refused at once
    // instead of being read to its end; a watchdog fails the test rather than hang.
    void hugeBlankFileIsRefusedQuickly() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("blank.savl").toStdString();
        {
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (!f.resize(8ll << 30)) QSKIP("this file system cannot hold an 8 GB sparse file");
        }
        const int got = testing::RunWithin(10, [&] { return CodeOf([&] { Load(path); }); });
        QVERIFY2(got != testing::TimedOut, "loading an 8 GB blank file did not finish in 10 s");
        QCOMPARE(got, InvalidNumericInput);
    }

    void hostileFilesLoadOrFailQuickly_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        QByteArray junk(1 << 20, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = static_cast<char>((int64_t{i} * 7919) % 256);
        QTest::newRow("binary junk") << junk << 106;
        QTest::newRow("100 MB of digits") << QByteArray(100 << 20, '7') << 106;
        QTest::newRow("a megabyte-long line")
            << QByteArray("50 ") + QByteArray(1 << 20, 'x') + "\n0\n"
            << 0;
        // Values must show up early; what follows the last one is never read.
        QTest::newRow("50 MB of blank lines") << QByteArray(50 << 20, '\n') << 106;
        QTest::newRow("blank lines up to just before the limit, then the values")
            << QByteArray(int(MaxValueSearch) - 64, '\n') + Sample << 0;
        // The last value's final digit is the last byte within the limit: the CR LF after it
        // lies beyond, but only ends the value. One byte later the value runs past the limit.
        const QByteArray tail = "425\r\n";
        const QByteArray head = QByteArray(Sample).chopped(tail.size());
        QTest::newRow("last value ends at the limit, CR LF beyond")
            << QByteArray(int(MaxValueSearch) - head.size() - 3, '\n') + head + tail << 0;
        QTest::newRow("last value runs one byte past the limit")
            << QByteArray(int(MaxValueSearch) - head.size() - 2, '\n') + head + tail << 106;
        QTest::newRow("values, then a 50 MB tail on the last value's line")
            << QByteArray("0\n0\n1\n1\n0\n0\n1\n5\n6 ") + QByteArray(50 << 20, 'x') << 0;
        QTest::newRow("values, then 50 MB of NUL bytes")
            << QByteArray(Sample) + QByteArray(50 << 20, '\0') << 0;
    }
    void hostileFilesLoadOrFailQuickly() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString path = dir.filePath("hostile.savl");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QCOMPARE(CodeOf([&] { Load(path.toStdString()); }), code);
    }

    // The player's own file made read-only, in a folder the player may write: a save must be
    // refused with code 5 and leave the file as it was, although a rename in that folder would
    // replace it. Root writes whatever the mode bits say, so as root the save runs in a child
    // switched to an ordinary user.
    void savingOverReadOnlyFileIsDenied() {
        QTemporaryDir dir;
        const QString file = dir.filePath("mine.savl");
        const std::string path = file.toStdString();
        Save(path, GameState{}, 100);
        const QByteArray before = ReadAll(file);
        QCOMPARE(::chmod(path.c_str(), 0444), 0);
        GameState s;
        s.Score = 50;
        constexpr int CannotSwitch = 200, StillWritable = 201;
        int code = 0;
        if (::geteuid() != 0) {
            if (::access(path.c_str(), W_OK) == 0) QSKIP("this file system ignores mode bits");
            code = CodeOf([&] { Save(path, s, 90); });
        } else {
            QCOMPARE(::chown(dir.path().toLocal8Bit().constData(), Nobody, Nobody), 0);
            QCOMPARE(::chown(path.c_str(), Nobody, Nobody), 0);
            code = testing::RunWithin(10, [&] {
                if (!BecomeUser(Nobody)) return CannotSwitch;
                if (::access(path.c_str(), W_OK) == 0) return StillWritable;
                return CodeOf([&] { Save(path, s, 90); });
            });
            QVERIFY(code >= 0);  // neither hung nor crashed
            if (code == CannotSwitch) QSKIP("root cannot switch to an ordinary user here");
            if (code == StillWritable) QSKIP("this file system ignores mode bits");
        }
        QCOMPARE(code, AccessDenied);
        QCOMPARE(ReadAll(file), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"mine.savl"});
    }
};

QTEST_GUILESS_MAIN(TestProgress)
#include "test_progress.moc"
