// A file dialog component: filter, default extension and start folder set up front, and
// neither an overwrite question nor a must-exist check.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

namespace quorrel {

// How many more descriptors the process may open now, counted up to `enough` by opening
// them (and closing them again).
int FreeDescriptors(int enough);

class FileDialog {
public:
    // Descriptors the dialog takes while it lists folders (about 7), plus the save or load
    // that follows it.
    static constexpr int DescriptorsNeeded = 12;

    enum class Mode { Open, Save };
    explicit FileDialog(Mode mode) : DialogMode(mode) {}

    QString InitialDir;
    QString Filter = QStringLiteral("savl (*.savl)");
    QString DefaultExt = QStringLiteral("savl");
    QString FileName;  // the chosen file after a successful Execute

    // Shows the dialog modally; false when cancelled. Throws InOutError(TooManyOpenFiles),
    // before anything is shown, when fewer than DescriptorsNeeded descriptors are free.
    bool Execute(QWidget* parent);

private:
    bool Run(QWidget* parent);
    Mode DialogMode;
};

}  // namespace quorrel
