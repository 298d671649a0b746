// The program's icon, assembled from the drawn sizes in the resources.
// SPDX-License-Identifier: MIT
#include "WindowIcon.h"

#include <QIcon>

namespace quorrel {

QIcon WindowIcon() {
    // Every drawn size: a window list or task bar picks the nearest, and a scaled-down 32 px
    // icon at 16 or 24 px is a blur where the drawn one is crisp.
    QIcon icon(QStringLiteral(":/icons/quorrel.png"));  // 32 px, the About box's too
    for (int size : {16, 24, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quorrel-%1.png").arg(size));
    return icon;
}

}  // namespace quorrel
