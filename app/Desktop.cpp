// Saves folder, window placement and Qt's Chinese texts.
#include "Desktop.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLibraryInfo>
#include <QScreen>
#include <QStandardPaths>
#include <QTranslator>
#include <QWidget>
#include <algorithm>

namespace quorrel {

QString SavesFolder(const QString& programFolder) {
    const QString beside = QDir(programFolder).filePath(QStringLiteral("saves"));
    if (QDir(beside).exists()) return beside;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quorrel/saves"));
}

namespace {
int FitAxis(int designed, int length, int areaStart, int areaLength) {
    if (length >= areaLength) return areaStart;
    return std::clamp(designed, areaStart, areaStart + areaLength - length);
}
}  // namespace

QPoint FitFrame(QPoint designed, QSize frame, const QRect& available) {
    return {FitAxis(designed.x(), frame.width(), available.x(), available.width()),
            FitAxis(designed.y(), frame.height(), available.y(), available.height())};
}

namespace {
// Refits the window when it is shown and when its frame margins change; a move by the player
// keeps the margins, so it is left alone.
class ScreenFitter final : public QObject {
public:
    ScreenFitter(QWidget& window, QPoint designed, std::function<QRect()> available)
        : QObject(&window), Window(window), Designed(designed), Available(std::move(available)) {
        window.installEventFilter(this);
        Fit();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) {
            const QSize margins = Window.frameGeometry().size() - Window.size();
            if (type == QEvent::Show || margins != Margins) Fit();
        }
        return false;
    }

private:
    void Fit() {
        Margins = Window.frameGeometry().size() - Window.size();
        QRect area;
        if (Available) {
            area = Available();
        } else if (QScreen* screen = Window.screen()) {
            area = screen->availableGeometry();
        }
        if (area.isEmpty()) {
            Window.move(Designed);
            return;
        }
        // The fixed-size layout settles the size only when it first runs.
        Window.adjustSize();
        const QPoint at = FitFrame(Designed, Window.frameGeometry().size(), area);
        if (Window.frameGeometry().topLeft() != at) Window.move(at);
    }

    QWidget& Window;
    QPoint Designed;
    std::function<QRect()> Available;
    QSize Margins;
};
}  // namespace

void PlaceOnScreen(QWidget& window, QPoint designed, std::function<QRect()> available) {
    new ScreenFitter(window, designed, std::move(available));
}

bool LoadQtChinese() {
    auto* qt = new QTranslator(qApp);
    if (!qt->load(QStringLiteral("qtbase_zh_CN"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

}  // namespace quorrel
