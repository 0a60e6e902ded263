// Why text could not be inserted; each error carries the description the user reads.
#pragma once

#include <QString>

namespace quorvel {

enum class TextInsertionError { noFocus, sensitiveField, pasteboardLost, accessibilityDenied, focusMoved };

namespace TextInsertionErrors {
QString description(TextInsertionError error);
// Whether the text may go to the clipboard instead. Never for a password field: what was dictated
// for one is a secret, and a clipboard keeps it for every program (and clipboard history) to read.
bool allowsClipboardFallback(TextInsertionError error);
} // namespace TextInsertionErrors

} // namespace quorvel
