// Where the file dialogs start: the saves folder, and the one place the data-folder rule is written.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace quorrel {

// The folder both file dialogs start in. A "saves" folder beside the executable wins when it
// exists (a build tree or a portable copy); otherwise "quorrel/saves" in the player's data
// folder as the desktop names it (XDG_DATA_HOME, or its default), made on first use.
QString SavesFolder(const QString& programFolder);

}  // namespace quorrel
