/*
 * Maps each insertion error to the message for the user and decides whether the text that failed
 * to go in may be put on the clipboard instead.
 */
#include "quorvel/core/insertion/TextInsertionError.h"

namespace quorvel {

QString TextInsertionErrors::description(TextInsertionError error) {
    switch (error) {
    case TextInsertionError::noFocus:
        return QStringLiteral("No focused text field found.");
    case TextInsertionError::sensitiveField:
        return QStringLiteral("Cannot paste into a sensitive field.");
    case TextInsertionError::pasteboardLost:
        return QStringLiteral("Pasteboard write failed unexpectedly.");
    case TextInsertionError::focusMoved:
        return QStringLiteral("The focus moved to another field while typing.");
    case TextInsertionError::accessibilityDenied:
        return QStringLiteral("quorvel needs Accessibility permission. This desktop does not let it send "
                              "keystrokes to other applications; Data & privacy in quorvel's window "
                              "shows the steps to allow it.");
    }
    // Reached only by a value outside the cases above; without a `default`, compilers can warn
    // about an enumerator left out.
    return {};
}

bool TextInsertionErrors::allowsClipboardFallback(TextInsertionError error) {
    // Text refused by a password field must not end up on the clipboard; any other error,
    // including one added later, allows the copy.
    return error != TextInsertionError::sensitiveField;
}

} // namespace quorvel
