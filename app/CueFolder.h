// Where the sound cues are read from: the working directory's "sounds", or the installed ones.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace quorrel {

// "sounds" in `workingDir` when there is one (a game started from its own folder, a build
// tree, a portable copy), otherwise `installed`, the cues the package put in its data folder.
// "sounds" again when neither exists, so that the missing cues are reported under the name
// the player knows.
QString CueFolder(const QString& workingDir, const QString& installed);

}  // namespace quorrel
