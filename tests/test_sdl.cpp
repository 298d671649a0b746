// SDL is loaded at the first SDL call rather than at start, and the calls reach the library.
#include <SDL.h>
#include <link.h>

#include <QtTest>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
bool SdlLoaded() {
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libSDL2"))
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}
}  // namespace

class TestSdl : public QObject {
    Q_OBJECT
private slots:
    // First, before any case calls SDL. The program links no SDL of its own, as the game does not.
    void loadedAtTheFirstCall() {
        QVERIFY2(!SdlLoaded(), "SDL was loaded before anything called it");
        // The first calls come from several threads at once, as the cue loader's and the
        // audio worker's do; SDL keeps an error per thread.
        std::vector<std::thread> threads;
        std::vector<std::string> seen(8);
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([i, &seen] {
                SDL_SetError("thread %d", i);
                seen[i] = SDL_GetError();
            });
        for (auto& t : threads) t.join();
        QVERIFY(SdlLoaded());
        for (int i = 0; i < 8; ++i) QCOMPARE(QString::fromStdString(seen[i]), QStringLiteral("thread %1").arg(i));
    }

    // SDL_SetError is formatted on this side and handed over as it is: a '%' in the result is
    // not read as a format again.
    void errorsAreFormattedOnce_data() {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("which");
        QTest::newRow("plain") << "no audio device" << 0;
        QTest::newRow("numbers and strings") << "opened 2 of 4: begin.wav" << 1;
        QTest::newRow("a percent sign in an argument") << "bad name %s%n" << 2;
        QTest::newRow("long") << QString(2000, 'x') << 3;
    }
    void errorsAreFormattedOnce() {
        QFETCH(QString, expected);
        QFETCH(int, which);
        const std::string longText(2000, 'x');
        switch (which) {
            case 0: SDL_SetError("no audio device"); break;
            case 1: SDL_SetError("opened %d of %d: %s", 2, 4, "begin.wav"); break;
            case 2: SDL_SetError("bad name %s", "%s%n"); break;
            case 3: SDL_SetError("%s", longText.c_str()); break;
        }
        QCOMPARE(QString::fromUtf8(SDL_GetError()), expected);
    }
};

QTEST_GUILESS_MAIN(TestSdl)
#include "test_sdl.moc"
