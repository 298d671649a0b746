// The sound cues: our WAV files, the device's states over a fake stream (no server can stall
// a caller or the quitting), and what really reaches a private sound server.
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/prctl.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "CueFile.h"
#include "FakeCueStream.h"
#include "PulseCueStream.h"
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

namespace {

using fakes::FakeSoundServer;
using State = SoundDevice::State;
constexpr auto Ms = [](int ms) { return std::chrono::milliseconds(ms); };

std::shared_ptr<FakeSoundServer> Server() {
    return std::make_shared<FakeSoundServer>();
}

bool InState(const SoundDevice& device, State state, int ms = 3000) {
    return QTest::qWaitFor([&] { return device.Now() == state; }, ms);
}

// A device on `server` whose last owner closes it at the end of the scope, never waiting long.
struct Device {
    Device(const std::shared_ptr<FakeSoundServer>& server, int lingerMs = 40)
        : It(SoundDevice::Open(server->Maker(), Ms(lingerMs))) {}
    ~Device() { It->Close(Ms(100)); }
    SoundDevice* operator->() const { return It.get(); }
    std::shared_ptr<SoundDevice> It;
};

// What a private server's sink plays, as mono samples from its monitor, for as long as it
// lives; Running() false where parec is missing.
class Recording {
public:
    explicit Recording(const QByteArray& address) {
        if (QStandardPaths::findExecutable("parec").isEmpty()) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", address);
        Parec.setProcessEnvironment(env);
        Parec.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        Parec.start("parec", {"--raw", "--format=s16le", "--rate=44100", "--channels=1",
                              "--latency-msec=5", "-d", "test.monitor"});
        Parec.waitForStarted(3000);
    }
    ~Recording() {
        Parec.kill();
        Parec.waitForFinished(3000);
    }
    // Recording: the sink's silence is coming in.
    bool Running() {
        return Parec.state() == QProcess::Running && QTest::qWaitFor([&] {
                   Count(1);
                   return !Bytes.isEmpty();
               }, 3000);
    }
    // Samples recorded so far at or beyond `level` (negative: at or below it).
    int Count(int level) {
        Bytes += Parec.readAllStandardOutput();
        const auto* p = reinterpret_cast<const int16_t*>(Bytes.constData());
        int n = 0;
        for (qsizetype i = 0; i < Bytes.size() / 2; ++i)
            n += level > 0 ? p[i] >= level : p[i] <= level;
        return n;
    }
    int Peak() {
        Count(1);
        const auto* p = reinterpret_cast<const int16_t*>(Bytes.constData());
        int peak = 0;
        for (qsizetype i = 0; i < Bytes.size() / 2; ++i) peak = std::max(peak, std::abs(int{p[i]}));
        return peak;
    }

private:
    QProcess Parec;
    QByteArray Bytes;
};

// Our stream on the server PULSE_SERVER names, as its own tools list it: "corked", "running",
// or "" when there is none.
QString OurStream() {
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    if (!pactl.waitForFinished(3000)) return "";
    const QString inputs = QString::fromUtf8(pactl.readAllStandardOutput());
    if (inputs.contains("Corked: no")) return "running";
    return inputs.contains("Corked: yes") ? "corked" : "";
}

int Pactl(const QStringList& args) {
    return QProcess::execute("pactl", args);
}

// `ms` of one steady level on both channels: easy to tell apart on a recording.
std::shared_ptr<const Pcm> Level(int16_t level, int ms) {
    return std::make_shared<const Pcm>(size_t(CueRate) * CueChannels * ms / 1000, level);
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

    // The device with a fake stream: what it asks of the stream, event by event.

    // Started at once and corked; a cue runs the stream, and Linger after the cue's end it is
    // corked again, so nothing runs on the server while no cue plays.
    void cueRunsTheStreamUntilItsLingerEnds() {
        auto server = Server();
        Device device(server, 300);
        QVERIFY(InState(*device.It, State::Silent));
        const auto eat = server->Cue("eat", 100);
        const auto asked = std::chrono::steady_clock::now();
        device->Play(eat);
        QVERIFY(server->WaitFor({"start", "play eat"}));
        QVERIFY(InState(*device.It, State::Sounding));
        QCOMPARE(device->Sounding(), eat);
        QVERIFY(server->WaitFor({"start", "play eat", "silence"}));
        // Never before the cue's end and its linger; a busy machine can only make it later.
        QVERIFY(std::chrono::steady_clock::now() - asked >= Ms(100 + 300));
        // The worker records its state once the stream has answered the call.
        QVERIFY(InState(*device.It, State::Silent));
        QCOMPARE(device->Sounding(), nullptr);
        device->Play(eat);  // and again after the silence
        QVERIFY(server->WaitFor({"start", "play eat", "silence", "play eat"}));
    }

    // A cue that comes while one sounds goes straight to the stream, which cuts the old one;
    // the old one's silence no longer falls due.
    void newCueCutsTheOldOne() {
        auto server = Server();
        Device device(server, 30);
        QVERIFY(InState(*device.It, State::Silent));
        device->Play(server->Cue("begin", 100));
        QVERIFY(server->WaitFor({"start", "play begin"}));
        const auto over = server->Cue("over", 400);
        device->Play(over);
        QVERIFY(server->WaitFor({"start", "play begin", "play over"}));
        QTest::qWait(200);  // past the first cue's end and linger
        QCOMPARE(server->Calls(), (std::vector<std::string>{"start", "play begin", "play over"}));
        QCOMPARE(device->Sounding(), over);
    }

    // Cues asked for while the stream is still being made (a server slow to connect) wait
    // without holding up the caller; of several, the newest plays once the stream is there.
    void cueWhileStartingWaitsAndTheNewestWins() {
        auto server = Server();
        server->HoldStart = true;
        Device device(server);
        QCOMPARE(device->Now(), State::Starting);
        device->Play(server->Cue("level", 300));
        device->Play(server->Cue("eat", 100));
        QTest::qWait(30);
        QCOMPARE(server->Calls(), std::vector<std::string>{});
        server->Release();
        QVERIFY(server->WaitFor({"start", "play eat"}));
    }

    // A server that has not taken the last cue (slow, or stopped) is handed no more: only the
    // newest cue waits, and goes once the server takes the last. Nor is the cue it finally
    // takes silenced early: its linger counts from when it was taken, not from when it was
    // sent or from the cue before.
    void slowServerGetsOnlyTheNewestCueAndPlaysItWhole() {
        auto server = Server();
        Device device(server, 30);
        QVERIFY(InState(*device.It, State::Silent));
        device->Play(server->Cue("begin", 60));
        QVERIFY(server->WaitFor({"start", "play begin"}));
        server->Set(&FakeSoundServer::Answering, false);
        device->Play(server->Cue("eat", 300));
        QVERIFY(server->WaitFor({"start", "play begin", "play eat"}));
        for (int i = 0; i < 50; ++i) device->Play(server->Cue(i % 2 ? "level" : "over", 300));
        QTest::qWait(200);  // the first cue's end and linger pass while the server is slow
        QCOMPARE(server->Calls(), (std::vector<std::string>{"start", "play begin", "play eat"}));
        QCOMPARE(device->Now(), State::Sent);
        server->Set(&FakeSoundServer::Answering, true);
        const auto taken = std::chrono::steady_clock::now();
        server->Take();  // the eat cue sounds from now on, and the newest waiting goes
        QVERIFY(server->WaitFor({"start", "play begin", "play eat", "play level"}));
        QVERIFY(server->WaitFor({"start", "play begin", "play eat", "play level", "silence"}));
        // The newest cue played whole: its silence never comes before its end and linger
        // (a busy machine can only make it later).
        QVERIFY(std::chrono::steady_clock::now() - taken >= Ms(300 + 30));
    }

    // The stream breaks in each state it can be in (the server goes away, or the sink it
    // plays on): it is closed, and the next cue makes a new one. With the server away that
    // cue is not played, and the one after it, once the server is back, is.
    void streamLostThenTheServerComesBack_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("silent") << "silent";
        QTest::newRow("a cue not yet taken") << "sent";
        QTest::newRow("a cue sounding") << "sounding";
        QTest::newRow("a cue refused by the stream") << "refused";
        QTest::newRow("a cue taken as the server goes") << "dying";
    }
    void streamLostThenTheServerComesBack() {
        QFETCH(QString, when);
        auto server = Server();
        Device device(server, 1000);
        QVERIFY(InState(*device.It, State::Silent));
        std::vector<std::string> calls{"start"};
        if (when == "sent") server->Answering = false;
        if (when == "refused") server->Set(&FakeSoundServer::RefusePlay, true);
        if (when == "dying") server->Set(&FakeSoundServer::DieOnPlay, true);
        const bool lostAtPlay = when == "refused" || when == "dying";
        if (lostAtPlay) server->Set(&FakeSoundServer::Up, false);
        if (when != "silent") {
            device->Play(server->Cue("begin", 500));
            if (when == "dying") calls.push_back("play begin");
            if (!lostAtPlay) {
                calls.push_back("play begin");
                QVERIFY(server->WaitFor(calls));
                QVERIFY(InState(*device.It, when == "sent" ? State::Sent : State::Sounding));
            }
        }
        server->Set(&FakeSoundServer::Up, false);
        if (!lostAtPlay) server->Lose();
        calls.push_back("close");
        QVERIFY(server->WaitFor(calls));
        server->Set(&FakeSoundServer::RefusePlay, false);
        server->Set(&FakeSoundServer::DieOnPlay, false);
        QVERIFY(InState(*device.It, State::Offline));
        QCOMPARE(device->Sounding(), nullptr);
        device->Play(server->Cue("eat", 100));  // while the server is away
        calls.insert(calls.end(), {"start refused", "close"});
        QVERIFY(server->WaitFor(calls));
        QVERIFY(InState(*device.It, State::Offline));
        server->Set(&FakeSoundServer::Up, true);
        server->Set(&FakeSoundServer::Answering, true);
        device->Play(server->Cue("over", 100));
        calls.insert(calls.end(), {"start", "play over"});
        QVERIFY2(server->WaitFor(calls), qPrintable(QString::fromStdString(
                                             [&] {
                                                 std::string all;
                                                 for (const auto& c : server->Calls())
                                                     all += c + "; ";
                                                 return all;
                                             }())));
    }

    // Closing returns within its deadline whatever the stream does; it says it gave up only
    // when the worker hangs (connecting to a server that never answers, or closing), and that
    // worker, once let go, ends alone.
    void closeWithinTheDeadline_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("stuck");  // the state it hangs in; -1: it does not
        QTest::newRow("connecting to a stopped server") << "starting" << int(State::Starting);
        QTest::newRow("closing hangs") << "closing" << int(State::Closing);
        QTest::newRow("silent") << "silent" << -1;
        QTest::newRow("a cue not yet taken") << "sent" << -1;
        QTest::newRow("a cue sounding") << "sounding" << -1;
        QTest::newRow("no server") << "offline" << -1;
    }
    void closeWithinTheDeadline() {
        QFETCH(QString, when);
        QFETCH(int, stuck);
        auto server = Server();
        server->HoldStart = when == "starting";
        server->HoldClose = when == "closing";
        server->Answering = when != "sent";
        server->Up = when != "offline";
        std::weak_ptr<SoundDevice> left;
        {
            auto device = SoundDevice::Open(server->Maker(), Ms(1000));
            left = device;
            if (when != "starting")
                QVERIFY(InState(*device, when == "offline" ? State::Offline : State::Silent));
            if (when == "sent" || when == "sounding") {
                device->Play(server->Cue("begin", 500));
                QVERIFY(InState(*device, when == "sent" ? State::Sent : State::Sounding));
                if (when == "sent") device->Play(server->Cue("eat", 100));  // waits its turn
            }
            // A worker that ends is not waited for to the deadline: a long one for those.
            QElapsedTimer t;
            t.start();
            const bool closed = device->Close(Ms(stuck < 0 ? 60'000 : 100));
            QVERIFY2(t.elapsed() < 30'000, "closing waited for its deadline");
            QCOMPARE(closed, stuck < 0);
            if (!closed) QCOMPARE(int(device->Now()), stuck);
            if (closed) QCOMPARE(device->Now(), State::Closed);
        }
        server->Release();
        // Left behind, the worker finishes and frees the device.
        QVERIFY(QTest::qWaitFor([&] { return left.expired(); }, 3000));
    }

    // The cues over the device.

    // The first cue of a game can come before the files are decoded (they are decoded off the
    // window's thread): it is played once they are, not dropped.
    void cueBeforeDecodingPlaysOnceDecoded() {
        auto server = Server();
        SoundCues::Options options;
        options.MakeStream = server->Maker();
        SoundCues cues(Sounds(), options);
        cues.Play(Cue::Begin);
        QVERIFY(QTest::qWaitFor([&] { return cues.IsSounding(Cue::Begin); }, 3000));
        QVERIFY(!cues.UsesDefault(Cue::Begin));
        QVERIFY2(PeakDbfs(server->Played()) > -12, "not the start cue's samples");
    }

    void missingFilePlaysTheDefault() {
        auto server = Server();
        SoundCues::Options options;
        options.MakeStream = server->Maker();
        SoundCues cues("/nonexistent/sounds", options);
        QVERIFY(Settled(cues));
        QVERIFY(cues.UsesDefault(Cue::Over));
        cues.Play(Cue::Over);
        QVERIFY(QTest::qWaitFor([&] { return cues.IsSounding(Cue::Over); }, 3000));
        QVERIFY2(PeakDbfs(server->Played()) > -20, "the default sound is silent");
    }

    // A sound server that takes the connection and never answers (stopped, hung) holds the
    // connecting for ever. Going waits for it no longer than its deadline (injected here; 3 s
    // in the game), says on stderr what hangs, and goes. Later the stream never waits, so
    // going is at once; with a server that answers, even slowly, going waits and closes.
    void quittingWhileTheServerHangs_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("said");  // empty: nothing
        QTest::newRow("connecting never answers") << "start" << "connecting to the sound server";
        QTest::newRow("closing never ends") << "close" << "closing the cue stream";
        QTest::newRow("a cue never taken") << "sent" << "";
        QTest::newRow("slow to connect, but answers") << "slow" << "";
    }
    void quittingWhileTheServerHangs() {
        QFETCH(QString, phase);
        QFETCH(QString, said);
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
            auto server = Server();
            server->HoldStart = phase == "start" || phase == "slow";
            server->HoldClose = phase == "close";
            server->Answering = phase != "sent";
            SoundCues::Options options;
            options.MakeStream = server->Maker();
            options.QuitWaitMs = Deadline;
            {
                SoundCues cues(Sounds(), options);
                if (phase == "slow") {
                    std::thread([server] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(25));  // a quarter of the deadline
                        server->Release();
                    }).detach();
                } else if (phase != "start") {
                    if (!Settled(cues) || !cues.HasAudio()) return 1;
                    cues.Play(Cue::Over);
                    if (!QTest::qWaitFor([&] { return cues.IsSounding(Cue::Over); }, 2000))
                        return 2;
                    cues.Play(Cue::Eat);  // waits for a server that never takes the first
                }
            }
            return 0;
        });
        QVERIFY2(got != testing::TimedOut, "quitting waited for the hung server");
        QCOMPARE(got, 0);
        const QStringList lines = Lines(log).filter("has not answered");
        QCOMPARE(lines.size(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty()) QVERIFY2(lines[0].contains(said), qPrintable(lines[0]));
    }

    // What we say on stderr, once per outage: at start-up with no server (the real stream,
    // pointed at no server), and when a server that went away cannot be reached again.
    void linesOnStderr_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("lines");
        QTest::newRow("no server at start-up") << "start" << 1;
        QTest::newRow("the server gone, two cues") << "gone" << 1;
        QTest::newRow("gone, back, gone again") << "twice" << 2;
    }
    void linesOnStderr() {
        QFETCH(QString, when);
        QFETCH(int, lines);
        QTemporaryDir dir;
        const QString log = dir.filePath("stderr.txt");
        const int got = testing::RunWithin(20, [&] {
            LogTo(log);
            const ScopedEnv address("PULSE_SERVER", "unix:/nonexistent/native");
            auto server = Server();
            SoundCues::Options options;
            if (when != "start") options.MakeStream = server->Maker();
            SoundCues cues(Sounds(), options);
            if (!Settled(cues)) return 1;
            const auto goAway = [&] {
                server->Set(&FakeSoundServer::Up, false);
                server->Lose();
                return QTest::qWaitFor(
                    [&] { return cues.DeviceState() == SoundDevice::State::Offline; }, 2000);
            };
            const auto twoCues = [&] {
                for (Cue cue : {Cue::Eat, Cue::Over}) {
                    const size_t before = server->Calls().size();
                    cues.Play(cue);
                    if (!QTest::qWaitFor([&] { return server->Calls().size() > before; }, 2000))
                        return false;
                }
                return true;
            };
            if (when == "start") {
                cues.Play(Cue::Begin);  // silent, and harmless
                QTest::qWait(50);
                return cues.HasAudio() ? 2 : 0;
            }
            if (!goAway() || !twoCues()) return 3;
            if (when == "twice") {
                // The last refused connect over first: a cue asked during a connect that fails
                // goes with it, as it would on a server that is still away.
                if (!QTest::qWaitFor(
                        [&] { return cues.DeviceState() == SoundDevice::State::Offline; }, 5000))
                    return 6;
                server->Set(&FakeSoundServer::Up, true);
                const size_t before = server->Calls().size();
                cues.Play(Cue::Begin);
                // Played on a new stream: the record stays, where a short cue's sounding may
                // be over before a busy test thread looks.
                const auto played = [&] {
                    const auto calls = server->Calls();
                    return std::any_of(calls.begin() + before, calls.end(), [](const std::string& c) {
                        return c.rfind("play ", 0) == 0;
                    });
                };
                if (!QTest::qWaitFor(played, 5000)) return 4;
                if (!goAway() || !twoCues()) return 5;
            }
            return 0;
        });
        QCOMPARE(got, 0);
        const QStringList all = Lines(log);
        QCOMPARE(all.filter("quorrel: no sound server").size(), lines);
        // Every line is one of ours: nothing of libpulse's.
        for (const QString& line : all) QVERIFY2(line.startsWith("quorrel: "), qPrintable(line));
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
            std::string why;
            const bool read = ReadCueFile(eat, why).has_value();
            SoundCues::Options options;
            options.MakeStream = Server()->Maker();
            SoundCues cues(folder, options);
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
        const ScopedEnv address("PULSE_SERVER", server.Address);
        Recording heard(server.Address);
        SoundCues::Options quick;
        quick.LingerMs = 50;
        SoundCues cues(Sounds(), quick);
        const bool recording = heard.Running();
        QVERIFY(Settled(cues));
        QVERIFY(cues.HasAudio());
        QVERIFY(!cues.StreamRunning());  // made and corked: nothing runs while silent
        QVERIFY(QTest::qWaitFor([] { return OurStream() == "corked"; }, 3000));
        cues.Play(Cue::Begin);
        QVERIFY(QTest::qWaitFor([&] { return cues.StreamRunning(); }, 1000));
        QVERIFY(cues.IsSounding(Cue::Begin));
        QVERIFY(QTest::qWaitFor([] { return OurStream() == "running"; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return !cues.StreamRunning(); }, 3000));
        QVERIFY(QTest::qWaitFor([] { return OurStream() == "corked"; }, 3000));
        if (recording)  // what the sink played: the cue itself, as loud as its file
            QVERIFY2(heard.Peak() > 3000, qPrintable(QString::number(heard.Peak())));

        server.Signal(SIGSTOP);
        const long before = QueuedKb();
        for (int i = 0; i < 200; ++i) {
            cues.Play(i % 2 ? Cue::Eat : Cue::Level);
            QTest::qWait(1);  // each seen by the worker
        }
        const long queued = QueuedKb() - before;
        server.Signal(SIGCONT);
        // 200 cues of 0.2 to 1 s are 17 to 35 MB of audio.
        QVERIFY2(queued < 4000, qPrintable(QString("%1 kB more after 200 cues").arg(queued)));
        QVERIFY(QTest::qWaitFor([&] { return !cues.StreamRunning(); }, 5000));
        cues.Play(Cue::Over);  // after the stream was corked again
        QVERIFY(QTest::qWaitFor([&] { return cues.IsSounding(Cue::Over); }, 1000));

        // The sink goes (a headset unplugged) and takes the stream along: the device knows
        // before any cue, so the first cue once the sink is back plays on a new stream.
        QVERIFY(QTest::qWaitFor([&] { return !cues.StreamRunning(); }, 3000));
        QCOMPARE(Pactl({"unload-module", "module-null-sink"}), 0);
        QVERIFY(QTest::qWaitFor([&] { return !cues.HasAudio(); }, 3000));
        QCOMPARE(Pactl({"load-module", "module-null-sink", "sink_name=test"}), 0);
        cues.Play(Cue::Eat);
        QVERIFY(QTest::qWaitFor([] { return OurStream() == "running"; }, 3000));
    }

    // A cue that comes while another sounds cuts it on the server too: what was left of the
    // old one is dropped before the new one is written, instead of playing first.
    void newCueCutsTheOldTailOnTheServer() {
#ifdef __SANITIZE_THREAD__
        QSKIP("ThreadSanitizer cannot follow the fork that starts the sound server");
#endif
        PrivateSoundServer server;
        if (!server.Running()) QSKIP("no PulseAudio here");
        Recording heard(server.Address);
        if (!heard.Running()) QSKIP("no parec here");
        const ScopedEnv address("PULSE_SERVER", server.Address);
        auto device = SoundDevice::Open(
            [](CueStream::Reports reports) -> std::unique_ptr<CueStream> {
                return std::make_unique<PulseCueStream>(std::move(reports));
            },
            Ms(50));
        QVERIFY(QTest::qWaitFor([&] { return device->Now() == State::Silent; }, 3000));
        constexpr int Long = 3000;  // ms of the old cue
        device->Play(Level(8000, Long));
        // A tenth of a second of it heard, then the new cue.
        QVERIFY(QTest::qWaitFor([&] { return heard.Count(4000) > CueRate / 10; }, 3000));
        device->Play(Level(-8000, 200));
        QVERIFY(QTest::qWaitFor([&] { return heard.Count(-4000) > CueRate / 10; }, 5000));
        // However late the new cue came on a busy machine, far less than the old cue's whole.
        const int oldMs = heard.Count(4000) * 1000 / CueRate;
        QVERIFY2(oldMs < Long / 2, qPrintable(QString("%1 ms of the old cue heard").arg(oldMs)));
        QVERIFY(device->Close(Ms(3000)));
    }
};

QTEST_GUILESS_MAIN(TestSound)
#include "test_sound.moc"
