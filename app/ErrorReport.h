// The one place where a failure that leaves a command or a tick is shown to the player.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace quorrel {

// The box text for an error message: a full stop is added when the last character sorts
// after '.' (so "File not found" gains one, "I/O error 5." and "(x)" do not).
QString ErrorBoxText(const QString& message);

// Shows `message` in a modal error box titled "Quorrel", then returns; the program goes on.
// While one box is open, further errors go to stderr instead of stacking boxes.
void ReportError(const QString& message);

// Replaces the box, e.g. with a recorder in tests. An empty sink restores the box.
void SetErrorSink(std::function<void(const QString&)> sink);

// Runs `f`, reporting any exception it throws instead of letting it unwind into Qt, which
// does not carry exceptions through its event loop.
template <class F>
void Guarded(F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("Unknown error"));
    }
}

}  // namespace quorrel
