// Error boxes.
// SPDX-License-Identifier: MIT
#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace quorrel {

namespace {
// Built on first call and returned by reference, so SetErrorSink replaces the very object
// ReportError tests.
std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
bool boxOpen = false;
}  // namespace

QString ErrorBoxText(const QString& message) {
    // The empty test comes first because back() needs a character. A final '5' (0x35) sorts after
    // '.' (0x2E) and gains a stop; ')' (0x29) does not.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void SetErrorSink(std::function<void(const QString&)> sink) {
    Sink() = std::move(sink);
}

void ReportError(const QString& message) {
    const QString text = ErrorBoxText(message);
    if (Sink()) {
        Sink()(text);
        return;
    }
    // The box runs its own event loop, so a timer or handler can fail and re-enter here before
    // critical() returns.
    if (boxOpen) {
        std::fprintf(stderr, "quorrel: %s\n", qPrintable(text));
        return;
    }
    boxOpen = true;
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Quorrel"), text);
    boxOpen = false;
}

}  // namespace quorrel
