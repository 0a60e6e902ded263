// A login item whose status a test sets.
#pragma once

#include "quorvel/core/desktop/LoginItem.h"

namespace quorvel::test {

class FakeLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool e) override {
        if (failing) return false;
        enabled = e;
        return true;
    }
    bool enabled = false;
    bool failing = false;
};

} // namespace quorvel::test
