// The cue folder, chosen between the working directory's and the installed one.
// SPDX-License-Identifier: MIT
#include "CueFolder.h"

#include <QDir>
#include <QFileInfo>

namespace quorrel {

QString CueFolder(const QString& workingDir, const QString& installed) {
    const QString here = QStringLiteral("sounds");
    if (QFileInfo(QDir(workingDir).filePath(here)).isDir()) return here;
    if (!installed.isEmpty() && QFileInfo(installed).isDir()) return installed;
    return here;
}

}  // namespace quorrel
