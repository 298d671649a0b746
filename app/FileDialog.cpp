// File dialogs over QFileDialog. AnyFile mode even for opening: a name that does not exist
// goes through and fails at the open step, where the player gets "File not found.".
#include "FileDialog.h"

#include <QDir>
#include <QFileDialog>

namespace quorrel {

bool FileDialog::Execute(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setObjectName(DialogMode == Mode::Open ? QStringLiteral("OpenDialog")
                                                  : QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(DialogMode == Mode::Open ? QFileDialog::AcceptOpen
                                                  : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog behaves the same on every desktop and under test.
    dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(Filter);
    dialog.setDefaultSuffix(DefaultExt);
    // The saves folder is made on first use; where it cannot be, start at home rather than
    // wherever the process happens to be.
    const bool ready = QDir(InitialDir).exists() || QDir().mkpath(InitialDir);
    dialog.setDirectory(ready ? InitialDir : QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}

}  // namespace quorrel
