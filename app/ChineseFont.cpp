// The check for a Simplified Chinese font, asked of Qt's font database.
// SPDX-License-Identifier: MIT
#include "ChineseFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace quorrel {

bool HasChineseFont() {
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

}  // namespace quorrel
