// A file dialog component: filter, default extension and start folder set up front, and
// neither an overwrite question nor a must-exist check.
#pragma once

#include <QString>

class QWidget;

namespace quorrel {

class FileDialog {
public:
    enum class Mode { Open, Save };
    explicit FileDialog(Mode mode) : DialogMode(mode) {}

    QString InitialDir;
    QString Filter = QStringLiteral("savl (*.savl)");
    QString DefaultExt = QStringLiteral("savl");
    QString FileName;  // the chosen file after a successful Execute

    // Shows the dialog modally; false when cancelled.
    bool Execute(QWidget* parent);

private:
    bool Run(QWidget* parent);
    Mode DialogMode;
};

}  // namespace quorrel
