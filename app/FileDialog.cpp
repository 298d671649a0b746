// File dialogs over QFileDialog. AnyFile mode even for opening: a name that does not exist
// goes through and fails at the open step, where the player gets "File not found.".
#include "FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QPixmapCache>
#include <QThreadPool>

#include <malloc.h>

namespace quorrel {

bool FileDialog::Execute(QWidget* parent) {
    const bool chosen = Run(parent);
    // The dialog leaves behind Qt's pool of drawing threads (four here, each with its stack
    // and its own heap arena, idle for 30 s before they go), its icons in the pixmap cache, and
    // megabytes of freed heap that the allocator keeps for later unless told to give it back.
    // The game needs none of them: the threads go now (no work of the game runs in the pool,
    // so nothing is waited for), then the memory.
    QThreadPool::globalInstance()->waitForDone(0);
    QPixmapCache::clear();
    malloc_trim(0);
    return chosen;
}

bool FileDialog::Run(QWidget* parent) {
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
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (chosen) FileName = dialog.selectedFiles().constFirst();
    return chosen;
}

}  // namespace quorrel
