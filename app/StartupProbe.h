// For the start-up benchmark: with QUORREL_STARTUP_PROBE set, prints "exposed <ns since the
// epoch>" when a window of the program is first exposed on screen, and quits. The game and the
// bare reference window of the benchmark share it, so both are timed alike.
// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <cstdio>
#include <ctime>

namespace quorrel {

class StartupProbe final : public QObject {
public:
    static void InstallIfAsked() {
        if (qEnvironmentVariableIsSet("QUORREL_STARTUP_PROBE"))
            QCoreApplication::instance()->installEventFilter(new StartupProbe);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                std::printf("exposed %lld\n",
                            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::instance()->removeEventFilter(this);
                QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                          Qt::QueuedConnection);
            }
        }
        return false;
    }
};

}  // namespace quorrel
