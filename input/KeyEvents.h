// Steering keys learnt from key events, where the keyboard cannot be asked directly (no X11
// connection). It watches the whole application, so that a release delivered to a menu popup
// or a dialog still releases.
// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include "KeySource.h"
#include "KeyboardState.h"

namespace quorrel {

class KeyEventSource final : public QObject, public KeySource {
    Q_OBJECT
public:
    // Installs itself as an event filter on the application object.
    KeyEventSource();
    ~KeyEventSource() override;

    DirectionStates Held() override { return Keys.States(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardState Keys;
};

}  // namespace quorrel
