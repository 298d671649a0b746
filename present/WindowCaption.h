// The Caption port over a top-level widget's title and the play area's accessible description.
// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include "Caption.h"
#include "CaptionText.h"
#include "PlayAreaStatus.h"

namespace quorrel {

class WindowCaption final : public Caption {
public:
    WindowCaption(QWidget& window, PlayAreaStatus& status) : Window(window), Status(status) {}
    void ShowStart() override {
        Window.setWindowTitle(StartCaption());
        Status.ShowStart();
    }
    void ShowRunning(int32_t score, uint8_t level) override {
        Window.setWindowTitle(RunningCaption(score, level));
        Status.ShowRunning(score, level);
    }

private:
    QWidget& Window;
    PlayAreaStatus& Status;
};

}  // namespace quorrel
