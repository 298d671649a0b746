// Progress files: the format, the reader's rules, the error codes, and failures that lose nothing.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>

#include "Fakes.h"
#include "ProgressFile.h"

using namespace quorrel;
using namespace quorrel::progress;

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

// Save calls that fail at one step with one errno.
struct Failing {
    static inline int Err = 0;
    static inline int Step = 0;  // 1 make temp, 2 write, 3 sync, 4 rename
    static int MakeTemp(char* p) { return Step == 1 ? (errno = Err, -1) : ::mkstemp(p); }
    static long Write(int fd, const void* d, size_t n) {
        if (Step != 2) return ::write(fd, d, n);
        // Write part of the file, then fail, as a disk filling up would.
        if (n > 8) return ::write(fd, d, 8);
        errno = Err;
        return -1;
    }
    static int Sync(int fd) { return Step == 3 ? (errno = Err, -1) : ::fsync(fd); }
    static int Rename(const char* a, const char* b) {
        return Step == 4 ? (errno = Err, -1) : ::rename(a, b);
    }
    static SaveCalls At(int step, int err) {
        Step = step;
        Err = err;
        return SaveCalls{&MakeTemp, &Write, &Sync, &Rename};
    }
};

const char* const Sample = "100\r\n0\r\n1\r\n2\r\n250\r\n350\r\n1\r\n100\r\n400\r\n100\r\n425\r\n";

}  // namespace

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
        for (int t = 0; t < 250 && a.Clock.On; ++t) {
            a.Steering.Queue.push_back(autopilot(a.G.State));
            const int32_t before = a.G.State.Score;
            a.G.Tick();
            savedAfterEat += a.G.State.Score != before;
            Save(path, a.G.State, a.Clock.Ms);

            fakes::Rig b;
            int32_t interval = 0;
            Apply(Load(path), b.G.State, interval);
            b.Clock.Ms = interval;
            b.Clock.On = a.Clock.On;
            fakes::Rig c;  // a's continuation, replayed from a copy
            c.G.State = a.G.State;
            c.Clock = a.Clock;
            for (auto* r : {&b, &c}) {
                r->Random.Fallback.Seed(static_cast<uint32_t>(t));
                for (int k = 0; k < 12; ++k) {
                    r->Steering.Queue.push_back(autopilot(r->G.State));
                    r->G.Tick();
                }
            }
            QVERIFY2(b.Screen.Ops == c.Screen.Ops,
                     qPrintable(QString("frames differ after tick %1").arg(t)));
            QCOMPARE(FormatProgress(b.G.State, b.Clock.Ms), FormatProgress(c.G.State, c.Clock.Ms));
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

    // Injected failures at each step of a save: the right code, the old file byte for byte
    // as it was, and no temporary file left behind.
    void failedSaveLeavesOldFile_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("read-only file system") << 1 << EROFS << 5 << "File access denied";
        QTest::newRow("permission") << 1 << EACCES << 5 << "File access denied";
        QTest::newRow("no descriptors") << 1 << EMFILE << 4 << "Too many open files";
        QTest::newRow("disk full while writing") << 2 << ENOSPC << 101 << "Disk full";
        QTest::newRow("quota while writing") << 2 << EDQUOT << 101 << "Disk full";
        QTest::newRow("device error at flush") << 3 << EIO << EIO << "I/O error 5";
        QTest::newRow("rename across devices") << 4 << EXDEV << EXDEV << "I/O error 18";
    }
    void failedSaveLeavesOldFile() {
        QFETCH(int, step);
        QFETCH(int, err);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("keep.savl");
        GameState s;
        s.Score = 120;
        Save(path.toStdString(), s, 80);
        const QByteArray before = ReadAll(path);
        s.Score = 999;
        try {
            Save(path.toStdString(), s, 10, Failing::At(step, err));
            QFAIL("save did not fail");
        } catch (const InOutError& e) {
            QCOMPARE(e.Code, code);
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
        QCOMPARE(ReadAll(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"keep.savl"});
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
        QTest::newRow("50 MB of blank lines") << QByteArray(50 << 20, '\n') << 0;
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
            const uid_t player = 65534;  // nobody
            const gid_t group = 65534;
            QCOMPARE(::chown(dir.path().toLocal8Bit().constData(), player, group), 0);
            QCOMPARE(::chown(path.c_str(), player, group), 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(player) != 0)
                    ::_exit(CannotSwitch);
                if (::access(path.c_str(), W_OK) == 0) ::_exit(StillWritable);
                ::_exit(CodeOf([&] { Save(path, s, 90); }));
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            code = WEXITSTATUS(status);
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
