// File dialogs over QFileDialog. AnyFile mode even for opening: a name that does not exist
// goes through and fails at the open step, where the player gets "File not found.".
// SPDX-License-Identifier: MIT
#include "FileDialog.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPixmapCache>
#include <QThreadPool>
#include <private/qfont_p.h>
#include <vector>

#include <malloc.h>

#include "ProgressFile.h"

namespace quorrel {

int FreeDescriptors(int enough) {
    std::vector<int> taken;
    while (static_cast<int>(taken.size()) < enough) {
        const int fd = ::eventfd(0, EFD_CLOEXEC);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    for (int fd : taken) ::close(fd);
    return static_cast<int>(taken.size());
}

namespace {
// Qt's file model writes sizes and dates in the system's locale and everything else in the
// default one; this shows those two columns in the default locale too, so that a German or C
// session does not get "23 Bytes" and "18.12.26" among Chinese words.
class DefaultLocaleColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files && index.isValid()) {
            const QModelIndex source = mapToSource(index);
            if (index.column() == SizeColumn && !files->isDir(source))
                return QLocale().formattedDataSize(files->size(source));
            if (index.column() == DateColumn)
                return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};
}  // namespace

bool FileDialog::Execute(QWidget* parent) {
    // The dialog lists folders on worker threads, and each new thread's event loop needs a
    // wake-up descriptor: GLib ends the whole process when it cannot get one. So with too few
    // left, the command fails here as a save or load would, and the game carries on.
    if (FreeDescriptors(DescriptorsNeeded) < DescriptorsNeeded)
        throw progress::InOutError(progress::TooManyOpenFiles);
    const bool chosen = Run(parent);
    // The dialog leaves behind Qt's pool of drawing threads (four here, each with its stack
    // and its own heap arena, idle for 30 s before they go), its icons in the pixmap cache,
    // the glyphs of every name it listed in the font cache (0.4 MB; the window's few texts
    // are laid out again at their next paint), and megabytes of freed heap that the
    // allocator keeps for later unless told to give it back. The game needs none of them:
    // the threads go now (no work of the game runs in the pool, so nothing is waited for),
    // then the memory.
    QThreadPool::globalInstance()->waitForDone(0);
    QPixmapCache::clear();
    QFontCache::instance()->clear();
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
    dialog.setProxyModel(new DefaultLocaleColumns(&dialog));
    // The saves folder is made on first use; where it cannot be, start at home rather than
    // wherever the process happens to be.
    const bool ready = QDir(InitialDir).exists() || QDir().mkpath(InitialDir);
    dialog.setDirectory(ready ? InitialDir : QDir::homePath());
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (chosen) FileName = dialog.selectedFiles().constFirst();
    return chosen;
}

}  // namespace quorrel
