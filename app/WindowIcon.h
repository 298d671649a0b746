// The program's icon, for the main window and the About box.
// SPDX-License-Identifier: MIT
#pragma once

class QIcon;

namespace quorrel {

// The icon in every size it is drawn in, so that none is a scaled copy of another.
QIcon WindowIcon();

}  // namespace quorrel
