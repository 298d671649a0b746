// The sound cues: our WAV files, and what really reaches an audio device.
#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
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

struct Pcm {
    int Rate = 0, Channels = 0, Bits = 0, Format = 0;
    std::vector<int16_t> Samples;
};

// A minimal RIFF reader for the files we make: fmt chunk, then data chunk.
Pcm ReadWav(const QString& path) {
    QFile f(path);
    Pcm pcm;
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
        SoundCues cues(folder);
        if (!cues.HasAudio()) return -1;
        if (usedDefault) *usedDefault = cues.UsesDefault(cue);
        if (afterRelease) {
            cues.Play(cue);
            if (!QTest::qWaitFor([&] { return !cues.DeviceOpen(); }, 3000)) return -3;
        }
        cues.Play(cue);
        QTest::qWait(400);
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return -2;
    const QByteArray raw = f.readAll();
    const auto* p = reinterpret_cast<const int16_t*>(raw.constData());
    int peak = 0;
    for (qsizetype i = 0; i < raw.size() / 2; ++i) peak = std::max(peak, std::abs(int{p[i]}));
    return peak;
}

// A PCM WAV header and `dataBytes` of silence.
QByteArray Wav(uint32_t rate, uint16_t channels, uint32_t dataBytes) {
    QByteArray b;
    auto u16 = [&](uint32_t v) { b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    b += "RIFF";
    u32(36 + dataBytes);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    b += "data";
    u32(dataBytes);
    return b + QByteArray(int(dataBytes), '\0');
}

}  // namespace

class TestSound : public QObject {
    Q_OBJECT
private slots:
    void cueFiles_data() {
        QTest::addColumn<QString>("name");
        for (const char* n : {"begin.wav", "eat.wav", "level.wav", "over.wav"})
            QTest::newRow(n) << n;
        QTest::newRow("built-in default") << "../default.wav";
    }
    void cueFiles() {
        QFETCH(QString, name);
        const Pcm pcm = ReadWav(SourceDir() + "/assets/sounds/" + name);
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
        for (const char* n : {"begin.wav", "eat.wav", "level.wav", "over.wav"})
            all.push_back(ReadWav(SourceDir() + "/assets/sounds/" + n).Samples);
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j) QVERIFY(all[i] != all[j]);
    }

    void cueReachesTheDevice() {
        bool usedDefault = true;
        const int peak =
            PlayToDisk((SourceDir() + "/assets/sounds").toStdString(), Cue::Eat, &usedDefault);
        QVERIFY2(peak > 3000, qPrintable(QString::number(peak)));
        QVERIFY(!usedDefault);
    }

    // The device is open only while a cue sounds; a cue after the release reopens it.
    void deviceOpenOnlyWhileACueSounds() {
        qputenv("SDL_AUDIODRIVER", "dummy");
        SoundCues cues((SourceDir() + "/assets/sounds").toStdString());
        QVERIFY(cues.HasAudio());
        QVERIFY(!cues.DeviceOpen());
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceBusy(); }, 3000));
        cues.Play(Cue::Eat);
        QVERIFY(QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000));
        QCOMPARE(Mix_Playing(-1), 1);
        QElapsedTimer t;
        t.start();
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceOpen(); }, 3000));
        // Not before the cue has ended, and not much more than ReleaseMs after it (eat < 0.2 s).
        QVERIFY2(t.elapsed() >= SoundCues::ReleaseMs && t.elapsed() < 1200,
                 qPrintable(QString::number(t.elapsed())));
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceBusy(); }, 3000));
        cues.Play(Cue::Begin);
        QVERIFY(QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000));
        QCOMPARE(Mix_Playing(-1), 1);
    }

    // A cue that comes while the device is being opened or closed neither waits for it (that
    // would stall the tick that played it) nor is lost: it starts once the device is ready,
    // and of several waiting cues the newest wins. One of the two is held up here.
    void cueDuringASlowOpenOrCloseWaitsItsTurn_data() {
        QTest::addColumn<bool>("holdOpen");
        QTest::newRow("slow close (the one after loading)") << false;
        QTest::newRow("slow open (for the first cue)") << true;
    }
    void cueDuringASlowOpenOrCloseWaitsItsTurn() {
        QFETCH(bool, holdOpen);
        const int got = testing::RunWithin(10, [holdOpen] {
            const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
            std::promise<void> gate;
            std::shared_future<void> mayGo = gate.get_future().share();
            SoundCues::DeviceHooks hooks;
            if (holdOpen)
                hooks.Open = [mayGo] {
                    mayGo.wait();
                    return Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr, 0) == 0 &&
                           Mix_AllocateChannels(1) == 1;
                };
            else
                hooks.Close = [mayGo] {
                    mayGo.wait();
                    Mix_CloseAudio();
                };
            SoundCues cues((SourceDir() + "/assets/sounds").toStdString(), hooks);
            bool released = false;
            auto release = [&] {
                if (!released) gate.set_value();
                released = true;
            };
            struct ReleaseFirst {  // destroyed before `cues`, whose destructor waits for both
                std::function<void()> Do;
                ~ReleaseFirst() { Do(); }
            } guard{release};
            if (!cues.HasAudio()) return 1;
            if (holdOpen && !QTest::qWaitFor([&] { return !cues.DeviceBusy(); }, 3000)) return 2;
            cues.Play(Cue::Level);
            cues.Play(Cue::Eat);
            QTest::qWait(50);
            if (cues.DeviceOpen() || !cues.DeviceBusy()) return 3;
            release();
            if (!QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000)) return 4;
            if (Mix_Playing(-1) != 1) return 5;
            if (Mix_GetChunk(0)->alen >= 44100 * 4 / 5) return 6;  // the eat blip, not the fanfare
            return 0;
        });
        QCOMPARE(got, 0);
    }

    // A sound server that takes the connection and then never answers (stopped, hung) holds
    // an open or close for ever. Closing the game must not wait for it; with a device that
    // answers, even slowly, closing still waits and closes it.
    void closingWhileTheDeviceHangs_data() {
        QTest::addColumn<QString>("hang");
        QTest::newRow("hung close (the one after loading)") << "close";
        QTest::newRow("hung open (for the first cue)") << "open";
        QTest::newRow("slow open that answers") << "none";
        // Left behind, it must touch nothing of the cues when it returns.
        QTest::newRow("open that answers after the end gave up") << "late";
    }
    void closingWhileTheDeviceHangs() {
        QFETCH(QString, hang);
        const int got = testing::RunWithin(10, [hang] {
            const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
            auto closes = std::make_shared<std::atomic<int>>(0);
            SoundCues::DeviceHooks hooks;
            hooks.Open = [hang] {
                if (hang == "open") std::this_thread::sleep_for(std::chrono::hours(1));
                if (hang == "none") std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (hang == "late")
                    std::this_thread::sleep_for(std::chrono::milliseconds(SoundCues::HungMs + 300));
                return Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr, 0) == 0 &&
                       Mix_AllocateChannels(1) == 1;
            };
            hooks.Close = [hang, closes] {
                if (hang == "close") std::this_thread::sleep_for(std::chrono::hours(1));
                Mix_CloseAudio();
                ++*closes;
            };
            {
                SoundCues cues((SourceDir() + "/assets/sounds").toStdString(), hooks);
                if (!cues.HasAudio()) return 1;
                if (hang != "close") {
                    if (!QTest::qWaitFor([&] { return !cues.DeviceBusy(); }, 3000)) return 2;
                    cues.Play(Cue::Eat);
                }
                if (!cues.DeviceBusy()) return 3;
            }
            // After loading, and at the end for the open that finished.
            if (hang == "none" && *closes != 2) return 4;
            if (hang == "late") QTest::qWait(1000);  // while the open comes back
            return 0;
        });
        QVERIFY2(got != testing::TimedOut, "closing waited for the hung device");
        QCOMPARE(got, 0);
    }

    void cueAfterReleaseReachesTheDevice() {
        const int peak =
            PlayToDisk((SourceDir() + "/assets/sounds").toStdString(), Cue::Eat, nullptr, true);
        QVERIFY2(peak > 3000, qPrintable(QString::number(peak)));
    }

    void missingFilePlaysTheDefault() {
        bool usedDefault = false;
        const int peak = PlayToDisk("/nonexistent/sounds", Cue::Over, &usedDefault);
        QVERIFY(usedDefault);
        QVERIFY2(peak > 3000, qPrintable(QString::number(peak)));
    }

    void noDeviceMeansSilence() {
        const ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
        SoundCues cues;
        QVERIFY(!cues.HasAudio());
        cues.Play(Cue::Begin);  // does nothing, and does not crash
    }

    // Cue files that are not what they seem: each is refused before the decoder sees it, the
    // default sound stands in, and one line on stderr names the cue. The loading runs in a
    // child with a deadline, so a hang fails the row instead of the suite.
    void oddCueFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("refused");
        QTest::newRow("our own cue") << "good" << false;
        QTest::newRow("a FIFO") << "fifo" << true;
        QTest::newRow("a link to /dev/zero") << "zero" << true;
        QTest::newRow("a directory") << "dir" << true;
        QTest::newRow("1 MB declaring 1 Hz") << "1hz" << true;
        QTest::newRow("8 GB sparse file") << "huge" << true;
        QTest::newRow("not a WAV") << "text" << true;
        QTest::newRow("header only") << "short" << true;
        QTest::newRow("6 s at 44.1 kHz") << "long" << true;
        QTest::newRow("4 s at 44.1 kHz") << "fourSeconds" << false;
    }
    void oddCueFiles() {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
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
        const std::string log = dir.filePath("stderr.txt").toStdString();

        const int got = testing::RunWithin(10, [&] {
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            std::string why;
            const bool read = ReadCueFile(eat, why).has_value();
            SoundCues cues(folder);
            if (!cues.HasAudio()) return 9;
            return (read ? 0 : 1) | (cues.UsesDefault(Cue::Eat) ? 2 : 0) |
                   (cues.UsesDefault(Cue::Over) ? 4 : 0);
        });
        QVERIFY2(got != testing::TimedOut, "loading the cues did not finish in 10 s");
        QVERIFY(got != 9);
        // Both the check and the player agree, and the other cues (missing here) fall back too.
        QCOMPARE(got, refused ? 7 : 4);
        QFile f(QString::fromStdString(log));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.filter("eat.wav").size(), refused ? 1 : 0);
        QCOMPARE(lines.filter("over.wav").size(), 1);
    }

    void newCueCutsTheOldOne() {
        qputenv("SDL_AUDIODRIVER", "dummy");
        SoundCues cues((SourceDir() + "/assets/sounds").toStdString());
        QVERIFY(cues.HasAudio());
        cues.Play(Cue::Begin);
        QVERIFY(QTest::qWaitFor([&] { return cues.DeviceOpen(); }, 3000));
        cues.Play(Cue::Level);  // both on the open device
        cues.Play(Cue::Eat);
        QCOMPARE(Mix_Playing(-1), 1);
        // The channel now holds the short eat blip (under 0.2 s of 16-bit stereo), not the fanfare.
        QVERIFY(Mix_GetChunk(0)->alen < 44100 * 4 / 5);
    }
};

QTEST_GUILESS_MAIN(TestSound)
#include "test_sound.moc"
