// Feeds every key press and release of the application into a KeyboardState.
// SPDX-License-Identifier: MIT
#include "KeyEvents.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace quorrel {

KeyEventSource::KeyEventSource() {
    QCoreApplication::instance()->installEventFilter(this);
}

KeyEventSource::~KeyEventSource() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool KeyEventSource::eventFilter(QObject* watched, QEvent* event) {
    // An event that climbs from a widget to its parents passes here once per step; press and
    // release are idempotent, so that does no harm.
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool keypad = key->modifiers() & Qt::KeypadModifier;
            if (event->type() == QEvent::KeyPress)
                Keys.Press(key->key(), keypad, key->nativeVirtualKey(), key->nativeScanCode(),
                           key->isAutoRepeat());
            else
                Keys.Release(key->key(), keypad, key->nativeScanCode(), key->isAutoRepeat());
            break;
        }
        case QEvent::ApplicationStateChange:
            // Releases made while another program is in front, or while we are hidden, never
            // reach us. Qt sends this on every change of state; ApplicationDeactivate comes
            // only with the step to Inactive, not with one straight to Hidden.
            if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
                Qt::ApplicationActive)
                Keys.Clear();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorrel
