// Qt's own texts in Chinese: the default locale and Qt's translation, for dialogs and boxes.
// SPDX-License-Identifier: MIT
#pragma once

namespace quorrel {

// Makes zh_CN the default locale and loads Qt's own zh_CN translation, so that file dialogs
// and message boxes read as the rest of the game whatever the system's locale. False when the
// translation is not installed (the dialogs' words stay English).
bool LoadQtChinese();

}  // namespace quorrel
