// Port: the "allow level advance" menu switch, read when a level is complete.
// SPDX-License-Identifier: MIT
#pragma once

namespace quorrel {

struct LevelSwitch {
    virtual ~LevelSwitch() = default;
    virtual bool Checked() const = 0;
};

}  // namespace quorrel
