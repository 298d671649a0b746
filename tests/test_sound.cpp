// The sound cues: our WAV files, and what really reaches an audio device.
#include <SDL.h>
#include <SDL_mixer.h>

#include <QtTest>
#include <cmath>

#include "SoundCues.h"

using namespace quorrel;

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
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", out.toLocal8Bit());
    qputenv("SDL_DISKAUDIODELAY", "1");
    {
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
    qputenv("SDL_AUDIODRIVER", "dummy");
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return -2;
    const QByteArray raw = f.readAll();
    const auto* p = reinterpret_cast<const int16_t*>(raw.constData());
    int peak = 0;
    for (qsizetype i = 0; i < raw.size() / 2; ++i) peak = std::max(peak, std::abs(int{p[i]}));
    return peak;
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
        QVERIFY(QTest::qWaitFor([] { return SDL_GetAudioStatus() == SDL_AUDIO_STOPPED; }, 1000));
        cues.Play(Cue::Eat);
        QVERIFY(cues.DeviceOpen());
        QCOMPARE(Mix_Playing(-1), 1);
        QElapsedTimer t;
        t.start();
        QVERIFY(QTest::qWaitFor([&] { return !cues.DeviceOpen(); }, 3000));
        // Not before the cue has ended, and not much more than ReleaseMs after it (eat < 0.2 s).
        QVERIFY2(t.elapsed() >= SoundCues::ReleaseMs && t.elapsed() < 1200,
                 qPrintable(QString::number(t.elapsed())));
        QVERIFY(QTest::qWaitFor([] { return SDL_GetAudioStatus() == SDL_AUDIO_STOPPED; }, 1000));
        cues.Play(Cue::Begin);
        QVERIFY(cues.DeviceOpen());
        QCOMPARE(Mix_Playing(-1), 1);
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
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        {
            SoundCues cues;
            QVERIFY(!cues.HasAudio());
            cues.Play(Cue::Begin);  // does nothing, and does not crash
        }
        qputenv("SDL_AUDIODRIVER", "dummy");
    }

    void newCueCutsTheOldOne() {
        qputenv("SDL_AUDIODRIVER", "dummy");
        SoundCues cues((SourceDir() + "/assets/sounds").toStdString());
        QVERIFY(cues.HasAudio());
        cues.Play(Cue::Level);
        cues.Play(Cue::Eat);
        QCOMPARE(Mix_Playing(-1), 1);
        // The channel now holds the short eat blip (under 0.2 s of 16-bit stereo), not the fanfare.
        QVERIFY(Mix_GetChunk(0)->alen < 44100 * 4 / 5);
    }
};

QTEST_GUILESS_MAIN(TestSound)
#include "test_sound.moc"
