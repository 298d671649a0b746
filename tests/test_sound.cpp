// The sound cues: our WAV files, what really reaches an audio device, and the device's one
// owner, which no hung sound server and no second window can stall or race.
#include <SDL.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "CueFile.h"
#include "ScopedEnv.h"
#include "SoundCues.h"
#include "Watchdog.h"

using namespace quorrel;
using fakes::ScopedEnv;

namespace {

QString SourceDir() {
    return qEnvironmentVariable("QUORREL_SOURCE_DIR");
}

struct WavFile {
    int Rate = 0, Channels = 0, Bits = 0, Format = 0;
    std::vector<int16_t> Samples;
};

// A minimal RIFF reader for the files we make: fmt chunk, then data chunk.
WavFile ReadWav(const QString& path) {
    QFile f(path);
    WavFile pcm;
    if (!f.open(QIODevice::ReadOnly)) return pcm;
    const QByteArray b = f.readAll();
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return pcm;
    auto byte = [&](qsizetype at) { return static_cast<uint32_t>(static_cast<uint8_t>(b.at(at))); };
    auto u16 = [&](qsizetype at) { return byte(at) | byte(at + 1) << 8; };
    auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = u32(at + 4);
        if (id == "fmt ") {
            pcm.Format = u16(at + 8);
            pcm.Channels = u16(at + 10);
            pcm.Rate = static_cast<int>(u32(at + 12));
            pcm.Bits = u16(at + 22);
        } else if (id == "data") {
            const qsizetype n = std::min<qsizetype>(size, b.size() - at - 8) / 2;
            for (qsizetype i = 0; i < n; ++i)
                pcm.Samples.push_back(static_cast<int16_t>(u16(at + 8 + 2 * i)));
        }
        at += 8 + size + (size & 1);
    }
    return pcm;
}

double PeakDbfs(const std::vector<int16_t>& s) {
    int peak = 1;
    for (int16_t v : s) peak = std::max(peak, std::abs(int{v}));
    return 20 * std::log10(peak / 32768.0);
}

// Plays one cue through SDL's disk driver and returns the loudest sample written. With
// `afterRelease`, plays it once before and waits until the device has been closed again, so
// the file (rewritten at each open) holds what the reopened device played.
int PlayToDisk(const std::string& folder, Cue cue, bool* usedDefault = nullptr,
               bool afterRelease = false) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.raw");
    {
        const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        const ScopedEnv file("SDL_DISKAUDIOFILE", out.toLocal8Bit());
        const ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
        SoundCues::Options quick;
        quick.ReleaseMs = 50;
        auto opens = std::make_shared<std::atomic<int>>(0);
        quick.BeforeStep = [opens](SoundDevice::Step step) {
            if (step == SoundDevice::Step::Open) ++*opens;
            return true;
        };
        SoundCues cues(folder, quick);
        if (!QTest::qWaitFor([&] { return cues.Ready(); }, 3000) || !cues.HasAudio()) return -1;
        if (usedDefault) *usedDefault = cues.UsesDefault(cue);
        if (afterRelease) {
            cues.Play(cue);
            if (!QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000)) return -3;
            if (!QTest::qWaitFor([&] { return !cues.DeviceOpen() && !cues.DeviceBusy(); }, 3000))
                return -3;
        }
        // The disk driver plays faster than real time: wait for the open that starts the cue,
        // then for the cue to have gone through.
        const int before = *opens;
        cues.Play(cue);
        if (!QTest::qWaitFor(
                [&] { return *opens > before && !cues.DeviceBusy() && !cues.IsSounding(cue); },
                3000))
            return -4;
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return -2;
    const QByteArray raw = f.readAll();
    const auto* p = reinterpret_cast<const int16_t*>(raw.constData());
    int peak = 0;
    for (qsizetype i = 0; i < raw.size() / 2; ++i) peak = std::max(peak, std::abs(int{p[i]}));
    return peak;
}

// A WAV header and `dataBytes` of silence; `tag` 1 is PCM. With `oddChunk`, a LIST chunk of
// odd size and its pad byte come before the format, as some editors write them.
QByteArray Wav(uint32_t rate, uint16_t channels, uint32_t dataBytes, uint16_t tag = 1,
               bool oddChunk = false) {
    QByteArray b;
    auto u16 = [&](uint32_t v) { b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const QByteArray list = QByteArray("LIST") + QByteArray("\x05\0\0\0", 4) + "INFOx" + '\0';
    b += "RIFF";
    u32(36 + dataBytes + (oddChunk ? list.size() : 0));
    b += "WAVE";
    if (oddChunk) b += list;
    b += "fmt ";
    u32(16);
    u16(tag);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    b += "data";
    u32(dataBytes);
    return b + QByteArray(int(dataBytes), '\0');
}

std::string Sounds() {
    return (SourceDir() + "/assets/sounds").toStdString();
}

// The lines a child wrote on stderr (sent to `log` by LogTo).
QStringList Lines(const QString& log) {
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
void LogTo(const QString& log) {
    const int err = ::open(log.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::close(err);
}

bool Settled(const SoundCues& cues) {
    return QTest::qWaitFor([&] { return cues.Ready(); }, 3000);
}

// A step held up for good, as by a sound server that stopped answering; the child it runs in
// ends without waiting for it.
void Hang() {
    std::this_thread::sleep_for(std::chrono::hours(1));
}

// A PulseAudio of the test's own, with a null sink, for as long as it lives; not Running()
// where there is none.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || !Dir.isValid()) return;
        const QString socket = Dir.filePath("native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Dir.path());
        env.insert("PULSE_RUNTIME_PATH", Dir.path());
        env.insert("PULSE_STATE_PATH", Dir.filePath("state"));
        Server.setProcessEnvironment(env);
        Server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Goes with the test, however the test ends.
        Server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        Server.start("pulseaudio",
                     {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                      "-L", "module-null-sink sink_name=test"});
        if (!Server.waitForStarted(5000)) return;
        // Up once its socket is there.
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 5000)) return;
        QTest::qWait(200);
        Address = ("unix:" + socket).toLocal8Bit();
    }
    ~PrivateSoundServer() {
        if (Server.state() == QProcess::NotRunning) return;
        ::kill(pid_t(Server.processId()), SIGCONT);
        Server.terminate();
        if (!Server.waitForFinished(3000)) Server.kill();
    }
    bool Running() const { return !Address.isEmpty() && Server.state() == QProcess::Running; }
    void Signal(int signal) { ::kill(pid_t(Server.processId()), signal); }
    QByteArray Address;  // for PULSE_SERVER

private:
    QTemporaryDir Dir;
    QProcess Server;
};

// This process's anonymous and shared-memory pages (libpulse hands audio over in shared
// memory), in kB.
long QueuedKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    long kb = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("RssAnon:") || line.startsWith("RssShmem:"))
            kb += line.mid(9).trimmed().split(' ').first().toLong();
    return kb;
}

}  // namespace

class TestSound : public QObject {
    Q_OBJECT
private slots:
    void cueFiles_data() {
        QTest::addColumn<QString>("name");
        for (const CueEntry& entry : AllCues) QTest::newRow(entry.File) << entry.File;
        QTest::newRow("built-in default") << "../default.wav";
    }
    void cueFiles() {
        QFETCH(QString, name);
        const WavFile pcm = ReadWav(SourceDir() + "/assets/sounds/" + name);
        QCOMPARE(pcm.Format, 1);  // PCM
        QCOMPARE(pcm.Bits, 16);
        QVERIFY(pcm.Rate >= 22050);
        const double seconds = double(pcm.Samples.size()) / pcm.Rate / pcm.Channels;
        QVERIFY2(seconds > 0.05 && seconds < 1.0, qPrintable(QString::number(seconds)));
        const double peak = PeakDbfs(pcm.Samples);
        QVERIFY2(peak > -12 && peak < -0.1,
                 qPrintable(QString::number(peak)));  // loud, never clipped
    }

    void cuesAreDistinct() {
        std::vector<std::vector<int16_t>> all;
        for (const CueEntry& entry : AllCues)
            all.push_back(ReadWav(SourceDir() + "/assets/sounds/" + entry.File).Samples);
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j) QVERIFY(all[i] != all[j]);
    }

    void cueReachesTheDevice() {
        bool usedDefault = true;
        const int peak = PlayToDisk(Sounds(), Cue::Eat, &usedDefault);
        QVERIFY2(peak > 3000, qPrintable(QString::number(peak)));
        QVERIFY(!usedDefault);
    }

    // The device is open only while a cue sounds; a cue after the release reopens it.
    void deviceOpenOnlyWhileACueSounds() {
        const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
        SoundCues::Options options;
        options.ReleaseMs = 100;
        SoundCues cues(Sounds(), options);
        QVERIFY(Settled(cues));
        QVERIFY(cues.HasAudio());
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceBusy() && !cues.DeviceOpen(); }, 3000));
        cues.Play(Cue::Eat);
        QVERIFY(QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000));
        QVERIFY(cues.IsSounding(Cue::Eat));
        QElapsedTimer t;
        t.start();
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceOpen(); }, 3000));
        // Not before the cue has ended and the release has passed (eat < 0.2 s).
        QVERIFY2(t.elapsed() >= options.ReleaseMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceBusy(); }, 3000));
        cues.Play(Cue::Begin);
        QVERIFY(QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000));
        QVERIFY(cues.IsSounding(Cue::Begin));
    }

    // The first cue of a game can come before the files are decoded (they are decoded off the
    // window's thread): it is played once they are, not dropped.
    void cueBeforeDecodingPlaysOnceDecoded() {
        const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
        SoundCues cues(Sounds());
        cues.Play(Cue::Begin);
        QVERIFY(QTest::qWaitFor([&] { return cues.IsSounding(Cue::Begin); }, 3000));
    }

    // A cue that comes while the device is being opened or closed neither waits for it (that
    // would stall the tick that played it) nor is lost: it starts once the device is ready,
    // and of several waiting cues the newest wins. One of the two is held up here.
    void cueDuringASlowOpenOrCloseWaitsItsTurn_data() {
        QTest::addColumn<bool>("holdOpen");
        QTest::newRow("slow close (the one after probing)") << false;
        QTest::newRow("slow open (for the first cue)") << true;
    }
    void cueDuringASlowOpenOrCloseWaitsItsTurn() {
        QFETCH(bool, holdOpen);
        const int got = testing::RunWithin(10, [holdOpen] {
            const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
            std::promise<void> gate;
            std::shared_future<void> mayGo = gate.get_future().share();
            auto opens = std::make_shared<std::atomic<int>>(0);
            SoundCues::Options options;
            options.BeforeStep = [=](SoundDevice::Step step) {
                // The probe's open goes through; the one held is the first cue's, or the close
                // right after the probe.
                if (step == SoundDevice::Step::Open && ++*opens == 2 && holdOpen) mayGo.wait();
                if (step == SoundDevice::Step::Close && !holdOpen) mayGo.wait();
                return true;
            };
            SoundCues cues(Sounds(), options);
            bool released = false;
            auto release = [&] {
                if (!released) gate.set_value();
                released = true;
            };
            struct ReleaseFirst {  // destroyed before `cues`, whose destructor waits for both
                std::function<void()> Do;
                ~ReleaseFirst() { Do(); }
            } guard{release};
            if (!QTest::qWaitFor([&] { return cues.Ready(); }, 3000) || !cues.HasAudio()) return 1;
            if (holdOpen && !QTest::qWaitFor([&] { return !cues.DeviceBusy(); }, 3000)) return 2;
            if (!holdOpen && !QTest::qWaitFor([&] { return cues.DeviceBusy(); }, 3000)) return 2;
            cues.Play(Cue::Level);
            cues.Play(Cue::Eat);
            QTest::qWait(50);
            if (cues.DeviceOpen() || !cues.DeviceBusy()) return 3;
            release();
            if (!QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000)) return 4;
            if (!cues.IsSounding(Cue::Eat)) return 5;  // the eat blip, not the fanfare
            return 0;
        });
        QCOMPARE(got, 0);
    }

    // A sound server that takes the connection and then never answers (stopped, hung) holds
    // whatever step of the device is running for ever. The last player to go waits for it no
    // longer than its deadline (injected here; 3 s in the game), says on stderr what hangs,
    // and goes. Each row holds one step in one phase of a cue. With a device that answers,
    // even slowly, going still waits, closes it and leaves no worker behind.
    void quittingWhileTheDeviceHangs_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("step");  // the step held up; None: only slowed
        QTest::addColumn<int>("nth");   // which time that step runs
        using S = SoundDevice::Step;
        QTest::newRow("start-up: the server never answers") << "start" << int(S::Init) << 1;
        QTest::newRow("start-up: the probe's open") << "start" << int(S::Open) << 1;
        QTest::newRow("start-up: the probe's close") << "start" << int(S::Close) << 1;
        QTest::newRow("opening for a cue") << "opening" << int(S::Open) << 2;
        QTest::newRow("playing") << "playing" << int(S::Close) << 2;
        QTest::newRow("lingering after the cue") << "lingering" << int(S::Close) << 2;
        QTest::newRow("closing after the cue") << "closing" << int(S::Close) << 2;
        QTest::newRow("disconnecting at the end") << "ended" << int(S::Quit) << 1;
        QTest::newRow("slow open that answers") << "slow" << int(S::None) << 0;
        // Left behind, it must touch nothing of the cues when it returns.
        QTest::newRow("open that answers after the end gave up") << "late" << int(S::Open) << 2;
    }
    void quittingWhileTheDeviceHangs() {
        QFETCH(QString, phase);
        QFETCH(int, step);
        QFETCH(int, nth);
        constexpr int Deadline = 100;  // ms
        QTemporaryDir dir;
        const QString log = dir.filePath("stderr.txt");
        // Well under the game's 3 s, so a deadline not taken from the options shows; the
        // sanitizers slow everything down too much for that, and only look for their faults.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        constexpr double Watchdog = 20;
#else
        constexpr double Watchdog = 2.5;
#endif
        const int got = testing::RunWithin(Watchdog, [&] {
            LogTo(log);
            const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
            auto counts = std::make_shared<std::array<std::atomic<int>, 5>>();
            auto closed = std::make_shared<std::atomic<int>>(0);
            const bool late = phase == "late", slow = phase == "slow";
            SoundCues::Options options;
            options.QuitWaitMs = Deadline;
            options.ReleaseMs = 100;
            options.BeforeStep = [=](SoundDevice::Step s) {
                const int n = ++(*counts)[size_t(s)];
                if (slow && s == SoundDevice::Step::Open && n == 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(Deadline / 4));
                if (int(s) == step && n == nth) {
                    if (!late) Hang();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2 * Deadline));
                }
                if (s == SoundDevice::Step::Close) ++*closed;
                return true;
            };
            {
                SoundCues cues(Sounds(), options);
                const bool startUp = phase == "start";
                if (!startUp && (!Settled(cues) || !cues.HasAudio())) return 1;
                if (phase == "ended" &&
                    !QTest::qWaitFor([&] { return !cues.DeviceBusy(); }, 2000))
                    return 2;
                if (!startUp && phase != "ended") {
                    if (!QTest::qWaitFor([&] { return !cues.DeviceBusy(); }, 2000)) return 2;
                    cues.Play(phase == "playing" ? Cue::Over : Cue::Eat);
                }
                bool there = true;
                // Going before the worker reached the step skips it (nothing is left to set
                // up for nobody), and nothing would hang: wait until the step is under way.
                if (startUp)
                    there = QTest::qWaitFor([&] { return (*counts)[size_t(step)] >= nth; }, 2000);
                if (phase == "opening" || phase == "late" || phase == "slow")
                    there = QTest::qWaitFor([&] { return cues.DeviceBusy(); }, 2000);
                if (phase == "playing")
                    there = QTest::qWaitFor([&] { return cues.IsSounding(Cue::Over); }, 2000);
                if (phase == "lingering")
                    there = QTest::qWaitFor(
                        [&] { return cues.DeviceOpen() && !cues.IsSounding(Cue::Eat); }, 2000);
                if (phase == "closing")
                    there = QTest::qWaitFor(
                        [&] { return (*counts)[size_t(SoundDevice::Step::Close)] == 2; }, 2000);
                if (!there) return 3;
            }
            if (slow) {
                // Waited for: closed after the probe and at the end, and nothing left running.
                if (*closed != 2) return 4;
                if (SoundDevice::Shared().WorkerAlive()) return 5;
                if (SDL_GetCurrentAudioDriver()) return 6;
            }
            if (late) QTest::qWait(3 * Deadline);  // while the open comes back
            return 0;
        });
        QVERIFY2(got != testing::TimedOut, "quitting waited for the hung device");
        QCOMPARE(got, 0);
        const QStringList said = Lines(log).filter("has not answered");
        if (step == int(SoundDevice::Step::None)) {
            QCOMPARE(said.size(), 0);
        } else {
            QCOMPARE(said.size(), 1);
            QVERIFY2(said[0].contains(SoundDevice::StepName(SoundDevice::Step(step))),
                     qPrintable(said[0]));
        }
    }

    // Two windows each have their cues, and both use the process's one device: in any order of
    // coming, playing and going, nothing waits for the other or touches the device beside it.
    void twoPlayersShareTheDevice() {
        const int got = testing::RunWithin(20, [] {
            const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
            for (int round = 0; round < 10; ++round) {
                auto first = std::make_unique<SoundCues>(Sounds());
                first->Play(Cue::Begin);
                SoundCues second(Sounds());
                second.Play(Cue::Eat);
                if (round % 2) QTest::qWait(round);
                first->Play(Cue::Level);
                first.reset();  // while the second's cue may be starting
                second.Play(Cue::Over);
                if (!QTest::qWaitFor([&] { return second.IsSounding(Cue::Over); }, 3000)) {
                    return 1;
                }
            }
            QTest::qWait(10);
            return SoundDevice::Shared().WorkerAlive() ? 2 : 0;
        });
        QCOMPARE(got, 0);
    }

    void cueAfterReleaseReachesTheDevice() {
        const int peak = PlayToDisk(Sounds(), Cue::Eat, nullptr, true);
        QVERIFY2(peak > 3000, qPrintable(QString::number(peak)));
    }

    void missingFilePlaysTheDefault() {
        bool usedDefault = false;
        const int peak = PlayToDisk("/nonexistent/sounds", Cue::Over, &usedDefault);
        QVERIFY(usedDefault);
        QVERIFY2(peak > 3000, qPrintable(QString::number(peak)));
    }

    // What we say on stderr, and that it gets there: the back ends' own noise is silenced
    // without taking fd 2 from the rest of the process at any step.
    void linesOnStderr_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no such driver") << "no-such-driver" << "no audio device";
        QTest::newRow("ALSA with no sound card") << "alsa" << "no audio device";
        QTest::newRow("device lost after start-up") << "dummy" << "audio device unavailable";
    }
    void linesOnStderr() {
        QFETCH(QString, driver);
        QFETCH(QString, expected);
        if (driver == "alsa" && QFileInfo::exists("/dev/snd"))
            QSKIP("this machine has a sound card");
        QTemporaryDir dir;
        const QString log = dir.filePath("stderr.txt");
        const int got = testing::RunWithin(10, [&] {
            LogTo(log);
            struct stat ours {};
            ::fstat(2, &ours);
            const ScopedEnv env("SDL_AUDIODRIVER", driver.toLatin1());
            auto opens = std::make_shared<std::atomic<int>>(0);
            auto moved = std::make_shared<std::atomic<bool>>(false);
            SoundCues::Options options;
            options.BeforeStep = [=](SoundDevice::Step step) {
                struct stat now {};
                if (::fstat(2, &now) != 0 || now.st_ino != ours.st_ino) *moved = true;
                std::fprintf(stderr, "step %d\n", int(step));  // another thread's line
                return !(step == SoundDevice::Step::Open && ++*opens > 1 && driver == "dummy");
            };
            SoundCues cues(Sounds(), options);
            if (!Settled(cues)) return 1;
            if (driver == "dummy") {
                for (Cue cue : {Cue::Eat, Cue::Over}) {  // said once, not per cue
                    cues.Play(cue);
                    if (!QTest::qWaitFor([&] { return *opens > int(cue == Cue::Over) + 1; }, 2000))
                        return 2;
                    QTest::qWait(20);
                }
            }
            cues.Play(Cue::Begin);  // silent, and harmless
            return *moved ? 3 : 0;
        });
        QCOMPARE(got, 0);
        const QStringList lines = Lines(log);
        QCOMPARE(lines.filter(expected).size(), 1);
        QCOMPARE(lines.filter(QRegularExpression("^step \\d$")).isEmpty(), false);
        // Every line is one of ours: no back end's page of diagnostics.
        for (const QString& line : lines)
            QVERIFY2(line.startsWith("quorrel: ") || line.startsWith("step "), qPrintable(line));
    }

    // While SDL itself is inside a slow open (the disk driver opening a FIFO no one reads
    // yet), fd 2 is still stderr for every other thread: a line from the window's thread
    // gets through.
    void stderrStaysOursWhileTheDeviceOpens() {
        QTemporaryDir dir;
        const QString log = dir.filePath("stderr.txt");
        const QByteArray fifo = dir.filePath("device").toLocal8Bit();
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const int got = testing::RunWithin(10, [&] {
            LogTo(log);
            struct stat ours {};
            ::fstat(2, &ours);
            const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            const ScopedEnv file("SDL_DISKAUDIOFILE", fifo);
            SoundCues cues(Sounds());
            // The probe's open blocks in SDL until the FIFO has a reader.
            if (!QTest::qWaitFor([&] { return cues.DeviceBusy(); }, 3000)) return 1;
            QTest::qWait(50);
            struct stat now {};
            const bool same = ::fstat(2, &now) == 0 && now.st_ino == ours.st_ino;
            std::fprintf(stderr, "a line of the window's thread\n");
            std::fflush(stderr);
            const int reader = ::open(fifo.constData(), O_RDONLY);
            std::thread drain([reader] {
                char buffer[4096];
                while (::read(reader, buffer, sizeof buffer) > 0) {
                }
            });
            const bool probed = QTest::qWaitFor([&] { return cues.Ready(); }, 3000);
            drain.detach();  // reads until the device closes; the child's end takes it along
            return !same ? 2 : !probed ? 3 : 0;
        });
        QCOMPARE(got, 0);
        QCOMPARE(Lines(log).filter("a line of the window's thread").size(), 1);
    }

    // Cue files that are not what they seem: each is refused before or by the decoder, the
    // default sound stands in, and one line on stderr names the cue and the reason. The
    // loading runs in a child with a deadline, so a hang fails the row instead of the suite.
    void oddCueFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");  // empty: accepted
        QTest::newRow("our own cue") << "good" << "";
        QTest::newRow("a FIFO") << "fifo" << "not a regular file";
        QTest::newRow("a link to /dev/zero") << "zero" << "not a regular file";
        QTest::newRow("a directory") << "dir" << "not a regular file";
        QTest::newRow("1 MB declaring 1 Hz") << "1hz" << "more than a cue may last";
        QTest::newRow("8 GB sparse file") << "huge" << "larger than 4 MiB";
        QTest::newRow("not a WAV") << "text" << "not a usable WAV file";
        QTest::newRow("header only") << "short" << "not a usable WAV file";
        QTest::newRow("6 s at 44.1 kHz") << "long" << "declares 6 s of audio";
        QTest::newRow("5.01 s at 44.1 kHz") << "justOver" << "declares 5.01 s of audio";
        QTest::newRow("4 s at 44.1 kHz") << "fourSeconds" << "";
        QTest::newRow("odd-sized chunk and its pad byte") << "odd" << "";
        // Passes our checks; the decoder's own reason must reach the line.
        QTest::newRow("a format the decoder refuses") << "mp3" << "(decoder)";
    }
    void oddCueFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const bool refused = !reason.isEmpty();
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/sounds";
        const std::string eat = folder + "/eat.wav";
        QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
        auto put = [&](const QByteArray& bytes) {
            QFile f(QString::fromStdString(eat));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        if (kind == "good")
            QVERIFY(
                QFile::copy(SourceDir() + "/assets/sounds/eat.wav", QString::fromStdString(eat)));
        if (kind == "fifo") QCOMPARE(::mkfifo(eat.c_str(), 0644), 0);
        if (kind == "zero") QCOMPARE(::symlink("/dev/zero", eat.c_str()), 0);
        if (kind == "dir") QCOMPARE(::mkdir(eat.c_str(), 0755), 0);
        if (kind == "1hz") put(Wav(1, 2, 1 << 20));
        if (kind == "huge") {
            QFile f(QString::fromStdString(eat));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(Wav(44100, 2, 1000));
            if (!f.resize(8ll << 30)) QSKIP("this file system cannot hold an 8 GB sparse file");
        }
        if (kind == "text") put("this is not a sound\n");
        if (kind == "short") put(Wav(44100, 2, 0).left(20));
        if (kind == "long") put(Wav(44100, 2, 44100 * 4 * 6));
        if (kind == "fourSeconds") put(Wav(44100, 2, 44100 * 4 * 4));
        if (kind == "justOver") put(Wav(44100, 2, 4 * 220941));  // 5.01 s
        if (kind == "odd") put(Wav(44100, 2, 4000, 1, true));
        if (kind == "mp3") put(Wav(44100, 2, 4000, 0x55));
        if (kind == "mp3") {  // what the decoder says, to find in the line
            QFile f(QString::fromStdString(eat));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            std::string why;
            QVERIFY(!DecodeCue(std::string_view(bytes.constData(), size_t(bytes.size())), why));
            QVERIFY(!why.empty());
            reason = ": " + QString::fromStdString(why) + ";";
        }
        const QString log = dir.filePath("stderr.txt");

        const int got = testing::RunWithin(10, [&] {
            LogTo(log);
            // No device needed: the cues load all the same.
            const ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
            std::string why;
            const bool read = ReadCueFile(eat, why).has_value();
            SoundCues cues(folder);
            if (!Settled(cues)) return 9;
            return (read ? 0 : 1) | (cues.UsesDefault(Cue::Eat) ? 2 : 0) |
                   (cues.UsesDefault(Cue::Over) ? 4 : 0);
        });
        QVERIFY2(got != testing::TimedOut, "loading the cues did not finish in 10 s");
        QVERIFY(got != 9);
        // The check and the player agree (the decoder's refusals pass the check), and the
        // other cues (missing here) fall back too.
        const int checkRefused = refused && kind != "mp3" ? 1 : 0;
        QCOMPARE(got, checkRefused | (refused ? 2 : 0) | 4);
        const QStringList lines = Lines(log);
        const QStringList aboutEat = lines.filter("eat.wav");
        QCOMPARE(aboutEat.size(), refused ? 1 : 0);
        if (refused) QVERIFY2(aboutEat[0].contains(reason), qPrintable(aboutEat[0]));
        QCOMPARE(lines.filter("over.wav").size(), 1);
    }

    // On a real sound server the cues go to one stream, corked between cues; a server that
    // stops answering gets no more than the newest cue queued for it, however many are asked
    // for, and once it answers again the cues play.
    void cueStreamOnASoundServer() {
#ifdef __SANITIZE_THREAD__
        QSKIP("ThreadSanitizer cannot follow the fork that starts the sound server");
#endif
        PrivateSoundServer server;
        if (!server.Running()) QSKIP("no PulseAudio here");
        const ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
        const ScopedEnv address("PULSE_SERVER", server.Address);
        SoundCues::Options quick;
        quick.ReleaseMs = 50;
        SoundCues cues(Sounds(), quick);
        QVERIFY(Settled(cues));
        QVERIFY(cues.HasAudio());
        QVERIFY(!cues.DeviceOpen());  // made and corked: nothing runs while silent
        cues.Play(Cue::Begin);
        QVERIFY(cues.DeviceOpen());  // at once: no stream to be made first
        QVERIFY(cues.IsSounding(Cue::Begin));
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceOpen(); }, 3000));

        server.Signal(SIGSTOP);
        const long before = QueuedKb();
        for (int i = 0; i < 200; ++i) cues.Play(i % 2 ? Cue::Eat : Cue::Level);
        const long queued = QueuedKb() - before;
        server.Signal(SIGCONT);
        // 200 cues of 0.2 to 1 s are 17 to 35 MB of audio.
        QVERIFY2(queued < 4000, qPrintable(QString("%1 kB more after 200 cues").arg(queued)));
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceOpen(); }, 5000));
        cues.Play(Cue::Over);
        QVERIFY(cues.IsSounding(Cue::Over));
    }

    void newCueCutsTheOldOne() {
        const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
        SoundCues cues(Sounds());
        QVERIFY(Settled(cues));
        QVERIFY(cues.HasAudio());
        cues.Play(Cue::Begin);
        QVERIFY(QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000));
        cues.Play(Cue::Level);  // both on the open device
        cues.Play(Cue::Eat);
        QVERIFY(cues.IsSounding(Cue::Eat));
        QVERIFY(!cues.IsSounding(Cue::Level));
    }
};

QTEST_GUILESS_MAIN(TestSound)
#include "test_sound.moc"
