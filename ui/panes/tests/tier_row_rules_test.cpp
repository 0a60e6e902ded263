// The trailing control of every model row in every download phase, and the rows' second texts.
#include "TierRowRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using Phase = LLMDownloadManager::Phase;
using State = LLMDownloadManager::TierDownloadState;
using Kind = TrailingSpec::Kind;
using Tag = TrailingSpec::Tag;

// Sets the three fields the rules are tested on; anything else in the state keeps its default.
State state(Phase phase, double progress, const QString& caption) {
    State s;
    s.phase = phase;
    s.progress = progress;
    s.caption = caption;
    return s;
}

// A compact form of a control, one case a line: "bar 0.4 Verifying…", "failed Checksum mismatch",
// "installed update:1 warming", "installed makeActive(off)", "update", "upToDate", "download".
std::string dump(const TrailingSpec& spec) {
    // No default branch, so a compiler can warn when a kind is added but not written out here. The
    // "?" at the end is left for values outside the list.
    switch (spec.kind) {
    case Kind::progress:
        // QString::number() drops trailing zeros, so the fractions read "0.25", "1" and "0" in the
        // expected strings.
        return "bar " + QString::number(spec.fraction).toStdString() + ' ' + spec.text.toStdString();
    case Kind::failed:
        return "failed " + spec.text.toStdString();
    case Kind::installed: {
        // The update mark comes before the tag and does not depend on it, so a row can read
        // "installed update ACTIVE" or "installed update makeActive".
        std::string out = std::string("installed") + (spec.offerUpdate ? " update" : "");
        switch (spec.tag) {
        case Tag::none:
            return out;
        case Tag::warming:
            return out + " warming";
        case Tag::active:
            return out + " ACTIVE";
        case Tag::makeActive:
            return out + (spec.makeActiveEnabled ? " makeActive" : " makeActive(off)");
        }
        return out;
    }
    case Kind::update:
        return "update";
    case Kind::upToDate:
        return "upToDate";
    case Kind::download:
        return "download";
    }
    return "?";
}

// Stands for a tier without any download state, which is a different input from a state that is
// idle.
const std::optional<State> none;

// The fields up to `activating` are the facts put in; the last two are the dumps expected from the
// Models and the Updates pane.
struct TierCase {
    const char* name;
    std::optional<State> download;
    bool deployed;
    bool updatable;
    bool active;
    // The tier being warmed, or nothing. The row under test is "light" in each case, so "light"
    // means this row and "flash" another one.
    std::optional<QString> activating;
    std::string models;
    std::string updates;
};

TEST(TierRowRules, EveryPhaseOnBothPanes) {
    // Order of precedence, as the rows show it: a bar or a failure hides everything else, even on
    // a tier that is deployed and active. An idle state counts as queued only through its caption,
    // and then its progress is ignored: 0.7 with "Waiting…" gives a bar at 0.
    const TierCase cases[] = {
        // A download under way shows its bar, whatever else holds.
        {"downloading",
         state(Phase::downloading, 0.25, u"150 MB of 600 MB"_s),
         true,
         true,
         true,
         {},
         "bar 0.25 150 MB of 600 MB",
         "bar 0.25 150 MB of 600 MB"},
        {"verifying",
         state(Phase::verifying, 1, u"Verifying…"_s),
         false,
         false,
         false,
         {},
         "bar 1 Verifying…",
         "bar 1 Verifying…"},
        {"unpacking",
         state(Phase::unpacking, 1, u"Unpacking…"_s),
         false,
         false,
         false,
         {},
         "bar 1 Unpacking…",
         "bar 1 Unpacking…"},
        {"queued",
         state(Phase::idle, 0.7, u"Waiting…"_s),
         false,
         false,
         false,
         {},
         "bar 0 Waiting…",
         "bar 0 Waiting…"},
        {"failed",
         state(Phase::failed, 0.5, u"Checksum mismatch"_s),
         true,
         false,
         true,
         {},
         "failed Checksum mismatch",
         "failed Checksum mismatch"},
        // Ready, idle without a caption and no state at all fall through to what is installed.
        {"ready, active",
         state(Phase::ready, 1, u"Ready"_s),
         true,
         false,
         true,
         {},
         "installed ACTIVE",
         "upToDate"},
        {"idle, no caption",
         state(Phase::idle, 0, QString()),
         false,
         false,
         false,
         {},
         "download",
         "download"},
        {"never asked", none, false, false, false, {}, "download", "download"},
        {"installed, inactive", none, true, false, false, {}, "installed makeActive", "upToDate"},
        {"installed, active, newer offered", none, true, true, true, {}, "installed update ACTIVE", "update"},
        {"installed, inactive, newer offered",
         none,
         true,
         true,
         false,
         {},
         "installed update makeActive",
         "update"},
        // The Updates pane offers an update the pane's manifest copy does not show; Models offers a
        // download.
        {"offered but not deployed here", none, false, true, false, {}, "download", "update"},
        // While a tier warms, it says so, and no other can be made active.
        {"warming this tier", none, true, false, true, u"light"_s, "installed warming", "upToDate"},
        {"warming another tier", none, true, false, false, u"flash"_s, "installed makeActive(off)",
         "upToDate"},
        {"warming another, this active", none, true, false, true, u"flash"_s, "installed ACTIVE", "upToDate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The version stays empty because it plays no part in the trailing control; it matters for
        // the second texts further down.
        TierFacts facts{c.deployed, c.updatable, c.download, std::nullopt};
        // Only the Models rule is told which tier is active or warming. Warming wins over active
        // on the same row, while a warming neighbour leaves an ACTIVE tag alone and merely
        // switches off the offer to make a row active.
        EXPECT_EQ(dump(TierRowRules::models(facts, u"light"_s, c.active, c.activating)), c.models);
        // The Updates rule works from the facts alone, so the active and warming columns cannot
        // change its result.
        EXPECT_EQ(dump(TierRowRules::updates(facts)), c.updates);
    }
}

// The speech model has no choice of active tier: once on disk it reads ACTIVE, or warming while it
// is being loaded.
TEST(TierRowRules, TheSpeechModelInEachState) {
    using K = SpeechFacts::Kind;
    using S = SpeechFacts::Stage;
    struct Case {
        const char* name;
        SpeechFacts facts;
        std::string shown;
    };
    // The facts are, in order: kind, error text, stage, fraction, bytes so far, bytes in total,
    // and whether the files are on disk. Sizes are in units of 10^9 with at most two decimals
    // shown, so 1'004'000'000 reads "1" and 2'510'000'000 reads "2.51". Converting has no byte
    // counts and shows its stage as a word beside the fraction.
    const Case cases[] = {
        {"not on disk", {K::unloaded, {}, {}, 0, 0, 0, false}, "download"},
        {"on disk, loads with the next take", {K::unloaded, {}, {}, 0, 0, 0, true}, "installed ACTIVE"},
        {"loaded", {K::ready, {}, {}, 1, 0, 0, true}, "installed ACTIVE"},
        {"listing the files", {K::loading, {}, S::preparing, 0, 0, 2'510'000'000, false}, "bar 0 Preparing…"},
        {"downloading",
         {K::loading, {}, S::downloading, 0.4, 1'004'000'000, 2'510'000'000, false},
         "bar 0.4 1\u00A0GB of 2.51\u00A0GB"},
        {"converting", {K::loading, {}, S::converting, 0.9, 0, 0, false}, "bar 0.9 Converting…"},
        {"reading it into memory", {K::loading, {}, S::preparing, 0, 0, 0, true}, "installed warming"},
        {"failed",
         {K::failed,
          u"Parakeet v3 could not be downloaded after 3 attempts: no network"_s,
          {},
          0,
          0,
          0,
          false},
         "failed Parakeet v3 could not be downloaded after 3 attempts: no network"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(TierRowRules::speech(c.facts)), c.shown);
    }
}

// The Models text has two lines, the description and then either the installed version or the
// download size. The Updates text is a single line and also mentions a newer version.
TEST(TierRowRules, SecondTextsSayVersionOrSize) {
    struct Case {
        const char* name;
        TierFacts facts;
        const char16_t* meta;
        const char16_t* sub;
    };
    // The deployed flag decides, not the version: the last row has a version and an update on
    // offer, yet reads exactly like the first one.
    const Case cases[] = {
        {"nothing installed",
         {false, false, {}, {}},
         u"Fastest, 1B\nDownload size 0.6\u00A0GB",
         u"Not downloaded yet"},
        {"installed", {true, false, {}, u"2025.1"_s}, u"Fastest, 1B\nVersion 2025.1", u"Version 2025.1"},
        {"installed, newer offered",
         {true, true, {}, u"2025.1"_s},
         u"Fastest, 1B\nVersion 2025.1",
         u"Version 2025.1 — new version available"},
        // Listed but its files gone: not installed, whatever the manifest says.
        {"listed, files missing",
         {false, true, {}, u"2025.1"_s},
         u"Fastest, 1B\nDownload size 0.6\u00A0GB",
         u"Not downloaded yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case passes the same description and 0.6 as the size, so the size shows up only
        // where no version takes its place.
        EXPECT_EQ(TierRowRules::modelsMeta(u"Fastest, 1B"_s, 0.6, c.facts), QString::fromUtf16(c.meta));
        EXPECT_EQ(TierRowRules::updatesSub(c.facts), QString::fromUtf16(c.sub));
    }
    // One decimal, rounded; the size never parted from its unit.
    EXPECT_EQ(TierRowRules::modelsMeta(u"B"_s, 1.24, {}), u"B\nDownload size 1.2\u00A0GB"_s);
    EXPECT_EQ(TierRowRules::modelsMeta(u"B"_s, 2.46, {}), u"B\nDownload size 2.5\u00A0GB"_s);
    // A whole size keeps its decimal here, "2.0", unlike the byte counts in the speech model's
    // bar, where 1.00 is cut to "1".
    EXPECT_EQ(TierRowRules::modelsMeta(u"B"_s, 2.0, {}), u"B\nDownload size 2.0\u00A0GB"_s);
}

} // namespace
} // namespace quorvel
