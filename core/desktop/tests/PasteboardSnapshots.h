// A pasteboard's snapshot as a paste takes it: asked for, then waited for while the event loop runs.
// It must come later, from the event loop, never inside the call.
#pragma once

#include "WaitUntil.h"
#include "quorvel/core/desktop/Pasteboard.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel::test {

inline PasteboardSnapshot snapshotOf(Pasteboard& pasteboard, int deadlineMs = 60'000) {
    std::optional<PasteboardSnapshot> saved;
    pasteboard.snapshot([&saved](PasteboardSnapshot formats) { saved = std::move(formats); });
    EXPECT_FALSE(saved) << "the snapshot came inside the call";
    EXPECT_TRUE(waitUntil([&] { return saved.has_value(); }, deadlineMs)) << "no snapshot came";
    return saved.value_or(PasteboardSnapshot{});
}

} // namespace quorvel::test
