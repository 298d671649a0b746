// The menu bar's look, minus keyboard mode on a lone Alt tap: during play the arrow keys
// would move an unseen menu-bar focus instead of the worm.
// SPDX-License-Identifier: MIT
#pragma once

#include <QProxyStyle>

namespace quorrel {

class MenuBarStyle final : public QProxyStyle {
public:
    // Follows the application's style; freed with `owner`.
    explicit MenuBarStyle(QObject* owner) { setParent(owner); }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 0;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

}  // namespace quorrel
