// The focused element of the desktop, read through accessibility by a desktop backend.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

struct FocusedField {
    bool secure = false;          // a password field
    bool terminal = false;        // a terminal, which pastes on Ctrl+Shift+V
    std::optional<QString> value; // its text, when it exposes one
    int selectionLength = 0;      // the selected text's length in user-perceived characters
    std::optional<int> caret;     // the caret's offset in user-perceived characters
    QString identity;             // which element it is, the same while it exists; "" when unknown
};

class FocusInspector {
public:
    virtual ~FocusInspector() = default;
    // Reads the focused element and calls `done` on the main thread with it: none when nothing has
    // the focus or accessibility cannot tell (an application without it, or no accessibility bus).
    // Never blocks the calling thread on other programs.
    virtual void inspect(std::function<void(std::optional<FocusedField>)> done) = 0;
};

} // namespace quorvel
