// The Caption port over a top-level widget's title.
#pragma once

#include <QWidget>

#include "Caption.h"
#include "CaptionText.h"

namespace quorrel {

class WindowCaption final : public Caption {
public:
    explicit WindowCaption(QWidget& window) : Window(window) {}
    void ShowStart() override { Window.setWindowTitle(StartCaption()); }
    void ShowRunning(int32_t score, uint8_t level) override {
        Window.setWindowTitle(RunningCaption(score, level));
    }

private:
    QWidget& Window;
};

}  // namespace quorrel
