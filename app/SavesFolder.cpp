// The saves folder, beside the program or in the player's data folder.
// SPDX-License-Identifier: MIT
#include "SavesFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace quorrel {

QString SavesFolder(const QString& programFolder) {
    const QString beside = QDir(programFolder).filePath(QStringLiteral("saves"));
    if (QDir(beside).exists()) return beside;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quorrel/saves"));
}

}  // namespace quorrel
