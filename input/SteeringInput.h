// The steering input of the main window: keyboard and controller, silent while inactive.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "ControllerInput.h"
#include "DirectionInput.h"
#include "KeySource.h"

namespace quorrel {

class SteeringInput final : public DirectionInput {
public:
    // `keys` or `controller` may be null (no SDL, or tests that need one device alone).
    SteeringInput(std::function<bool()> isActive, std::unique_ptr<KeySource> keys,
                  std::unique_ptr<ControllerInput> controller)
        : IsActive(std::move(isActive)), Keys(std::move(keys)), Controller(std::move(controller)) {}

    // Everything reads as released while the main window is not in front.
    DirectionStates Snapshot() override;
    // Brings up the controller now rather than at the first snapshot.
    void StartController() {
        if (Controller) Controller->Start();
    }

private:
    std::function<bool()> IsActive;
    std::unique_ptr<KeySource> Keys;
    std::unique_ptr<ControllerInput> Controller;
};

}  // namespace quorrel
