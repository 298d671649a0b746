// The steering input of the main window: keyboard and controller, silent while inactive.
#pragma once

#include <functional>
#include <memory>

#include "ControllerInput.h"
#include "DirectionInput.h"
#include "KeyboardState.h"

namespace quorrel {

class DXInput final : public DirectionInput {
public:
    // `controller` may be null (no SDL, or tests that need the keyboard alone).
    DXInput(std::function<bool()> isActive, std::unique_ptr<ControllerInput> controller)
        : IsActive(std::move(isActive)), Controller(std::move(controller)) {}

    // Everything reads as released while the main window is not in front.
    DirectionStates Snapshot() override;

    KeyboardState Keyboard;

private:
    std::function<bool()> IsActive;
    std::unique_ptr<ControllerInput> Controller;
};

}  // namespace quorrel
