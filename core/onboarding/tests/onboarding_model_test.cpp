// The first-start flow's rules on a scripted record of operations: navigation and its gates, the
// automatic advances and their deadlines, the speech model's captions, the tier rounds and which tier
// becomes active, the try-out's phases and the pill's preview.
#include "OnboardingRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::OnboardingRig;

namespace {

using Step = OnboardingStep;
using Kind = OnboardingEngine::TierProgress::Phase::Kind;
using Stage = OnboardingEngine::DownloadProgress::Stage;
using TryPhase = OnboardingModel::TryPhase;
using Outcome = OnboardingEngine::TryOutcome;

// Progress is the raw value plus one over the seven steps, so permissions, raw 1, gives 2/7. The
// sticker is the same raw value plus one, but the first and last steps have none.
TEST(OnboardingStepTest, RawValuesStickersAndProgress) {
    struct Case {
        Step step;
        int raw;
        std::optional<int> sticker;
        double progress;
    };
    const Case cases[] = {
        {Step::welcome, 0, std::nullopt, 1.0 / 7},
        {Step::permissions, 1, 2, 2.0 / 7},
        {Step::speechModel, 2, 3, 3.0 / 7},
        {Step::polishModels, 3, 4, 4.0 / 7},
        {Step::tryIt, 4, 5, 5.0 / 7},
        {Step::pillChoice, 5, 6, 6.0 / 7},
        {Step::done, 6, std::nullopt, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnboardingSteps::rawValue(c.step), c.raw);
        EXPECT_EQ(OnboardingSteps::fromRaw(c.raw), c.step);
        EXPECT_EQ(OnboardingSteps::stickerNumber(c.step), c.sticker) << c.raw;
        EXPECT_DOUBLE_EQ(OnboardingSteps::progress(c.step), c.progress);
    }
    // Raw values run from 0 to 6, and the numbers just outside on both sides give no step rather
    // than the nearest one.
    EXPECT_EQ(OnboardingSteps::fromRaw(-1), std::nullopt);
    EXPECT_EQ(OnboardingSteps::fromRaw(7), std::nullopt);
}

// Later tests build on these starting values: a round hands over both tiers unless one is toggled
// off first, and the first preview of the pill asks for it to be shown.
TEST(OnboardingModelTest, StartsAtWelcomeWithBothTiersPickedAndThePillShown) {
    OnboardingRig rig;
    const OnboardingModel& m = *rig.model;
    EXPECT_EQ(m.step(), Step::welcome);
    EXPECT_EQ(m.selectedTiers(), (std::set<QString>{u"light"_s, u"flash"_s}));
    EXPECT_EQ(OnboardingModel::pickableTiers(), (QStringList{u"light"_s, u"flash"_s}));
    EXPECT_TRUE(m.pillShown());
    EXPECT_FALSE(m.speechModelReady());
    EXPECT_EQ(m.speechCaption(), QString());
    EXPECT_EQ(m.tryPhase(), TryPhase::idle);
    EXPECT_TRUE(rig.engine.calls.isEmpty()) << "creating the model calls nothing";
}

// Forward and back through every step, with what each step's arrival and departure asks of the record.
TEST(OnboardingModelTest, NavigationForwardAndBackWithWhatEachStepCalls) {
    // Everything is granted, so the permissions step sets an automatic advance going. The clock
    // stands still in this test, so that advance cannot add a move of its own.
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    struct Move {
        bool forward;
        Step to;
        QStringList calls;
    };
    const Move moves[] = {
        {true, Step::permissions, {}},
        {true, Step::speechModel, {u"startParakeetDownload"_s}},
        {true, Step::polishModels, {u"fetchManifest"_s}},
        {true, Step::tryIt, {}},
        {true, Step::pillChoice, {u"previewPill(true)"_s}},
        {true, Step::done, {}},
        {true, Step::done, {}}, // the last step: nothing
        // The model itself goes back from done (only welcome refuses); the footer offers no Back there.
        {false, Step::pillChoice, {u"previewPill(true)"_s}},
    };
    for (const Move& move : moves) {
        move.forward ? m.advance() : m.goBack();
        EXPECT_EQ(m.step(), move.to);
        // Emptying the log after each move ties the expected calls to that move alone; a call made
        // one step too early or too late fails its row.
        EXPECT_EQ(rig.engine.takeCalls(), move.calls) << OnboardingSteps::rawValue(move.to);
    }

    OnboardingRig back;
    back.walkTo(Step::pillChoice);
    // Drops what the walk logged, the first previewPill(true) included, so that the next check
    // sees the call made on leaving.
    back.engine.takeCalls();
    back.model->goBack();
    EXPECT_EQ(back.model->step(), Step::tryIt);
    EXPECT_EQ(back.engine.takeCalls(), QStringList{u"previewPill(false)"_s})
        << "the preview goes with its step";
    // From try-it, raw 4, four moves reach welcome and the fifth is refused there. The manifest
    // request was never answered, so passing its step asks again, while the speech download still
    // counts as running and is not started twice.
    for (int i = 0; i < 5; ++i)
        back.model->goBack();
    EXPECT_EQ(back.model->step(), Step::welcome);
    // Returning to the download and manifest steps asks again only for what is not there yet.
    EXPECT_EQ(back.engine.takeCalls(), QStringList{u"fetchManifest"_s});
}

TEST(OnboardingModelTest, ContinueAndBackGates) {
    // A missing permission keeps the permissions gate closed. With everything granted, its row
    // would read true on arrival.
    OnboardingRig rig({Permission::accessibility});
    OnboardingModel& m = *rig.model;
    struct Case {
        Step step;
        // The gate's value on arrival, before anything has been downloaded, granted or tried. Pill
        // choice starts open because showing the pill is already a valid choice.
        bool canContinueAtFirst;
        bool canGoBack;
    };
    const Case cases[] = {
        {Step::welcome, true, false},      {Step::permissions, false, true}, {Step::speechModel, false, true},
        {Step::polishModels, false, true}, {Step::tryIt, false, true},       {Step::pillChoice, true, true},
        {Step::done, true, false},
    };
    // The rows must follow the order of the flow, since walkTo goes forward only and one rig
    // serves them all.
    for (const Case& c : cases) {
        rig.walkTo(c.step);
        EXPECT_EQ(m.canContinue(), c.canContinueAtFirst) << OnboardingSteps::rawValue(c.step);
        EXPECT_EQ(m.canGoBack(), c.canGoBack) << OnboardingSteps::rawValue(c.step);
    }

    // Each gate opens on its own condition.
    OnboardingRig gates({Permission::accessibility});
    OnboardingModel& g = *gates.model;
    gates.walkTo(Step::permissions);
    gates.probe.missing.clear();
    // Reads the probe at once. Without it the monitor would notice the grant at a later poll, and
    // the clock is not moved here.
    g.permissions().refresh();
    EXPECT_TRUE(g.canContinue());
    g.advance();
    gates.engine.speechDone(OnboardingEngine::DownloadResult::success());
    EXPECT_TRUE(g.canContinue());
    g.advance();
    // A round has to be started first, because the engine's report callback, used next, exists
    // only from then on.
    g.downloadSelectedTiers();
    gates.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::ready));
    EXPECT_FALSE(g.canContinue()) << "flash is still picked and not ready";
    gates.engine.tierReport(u"flash"_s, OnboardingRig::tier(Kind::ready));
    EXPECT_TRUE(g.canContinue());
    g.advance();
    g.beginTryRecording();
    g.endTryRecording();
    // One take answers through the same callback twice, first with the raw text and then with the
    // polished one.
    gates.engine.takes.back()(Outcome::transcribed(u"hi"_s));
    EXPECT_FALSE(g.canContinue()) << "a take counts once it comes back polished";
    gates.engine.takes.back()(Outcome::polished(u"Hi."_s));
    EXPECT_TRUE(g.canContinue());
}

// ---- automatic advances

TEST(OnboardingModelTest, PermissionsAllGrantedAdvanceAfterExactly800Milliseconds) {
    OnboardingRig rig; // everything granted
    rig.walkTo(Step::permissions);
    // Nothing is missing on arrival, so the wait starts with the step itself and needs no notice
    // from the monitor.
    EXPECT_EQ(rig.model->pendingAutoAdvance(), Step::permissions);
    rig.clock.advance(799ms);
    EXPECT_EQ(rig.model->step(), Step::permissions);
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.model->step(), Step::speechModel);
}

TEST(OnboardingModelTest, AGrantSeenByThePollAdvancesOnce) {
    OnboardingRig rig({Permission::microphone, Permission::accessibility});
    rig.walkTo(Step::permissions);
    EXPECT_EQ(rig.model->pendingAutoAdvance(), std::nullopt);
    rig.probe.missing = {Permission::accessibility};
    rig.clock.advance(1s); // the monitor sees it; still one missing
    EXPECT_EQ(rig.model->pendingAutoAdvance(), std::nullopt);
    rig.probe.missing.clear();
    // Small ticks stop the loop close to the notice. One jump of 330 ms could hide it: a grant
    // seen at 300 ms would already have used 30 ms of the wait, and the 799 ms check below would
    // then come too late.
    for (int i = 0; i < 33 && !rig.model->pendingAutoAdvance(); ++i)
        rig.clock.advance(10ms); // the monitor's quick poll notices within 330 ms
    ASSERT_EQ(rig.model->pendingAutoAdvance(), Step::permissions);
    // Were the deadline to start again with each notice, frequent polling could keep pushing the
    // advance away.
    rig.model->permissions().refresh(); // more notices keep the first deadline
    rig.clock.advance(799ms);
    EXPECT_EQ(rig.model->step(), Step::permissions);
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.model->step(), Step::speechModel);
    // Time enough for another advance, if one were left over. The speech download has not been
    // answered, so the speech step has no reason of its own to move on.
    rig.clock.advance(5s);
    EXPECT_EQ(rig.model->step(), Step::speechModel) << "one advance only";
}

TEST(OnboardingModelTest, ContinueOrBackDuringTheWaitCancelsIt) {
    for (bool forward : {true, false}) {
        OnboardingRig rig;
        rig.walkTo(Step::permissions);
        // Half of the 800 ms wait, so the advance is still pending when the user moves.
        rig.clock.advance(400ms);
        forward ? rig.model->advance() : rig.model->goBack();
        const Step moved = rig.model->step();
        EXPECT_EQ(rig.model->pendingAutoAdvance(), std::nullopt);
        // Runs well past the old deadline. An advance left pending would show as a second move: on
        // from the speech model after Continue, or away from welcome after Back.
        rig.clock.advance(2s);
        EXPECT_EQ(rig.model->step(), moved) << (forward ? "Continue" : "Back") << " leaves one move";
    }
}

TEST(OnboardingModelTest, ASecondRequestKeepsTheFirstDeadlineAndAnotherStepsRequestReplacesIt) {
    // The missing microphone keeps the step from asking for an advance itself, so the requests
    // made by hand are the only ones.
    OnboardingRig rig({Permission::microphone});
    rig.walkTo(Step::permissions);
    rig.model->autoAdvance(800ms, Step::permissions);
    rig.clock.advance(500ms);
    // Made at 500 ms, this request would fall due at 1300 ms if it restarted the wait. The step
    // moves at 500 + 300 = 800 ms, so the first deadline held.
    rig.model->autoAdvance(800ms, Step::permissions);
    rig.clock.advance(300ms);
    EXPECT_EQ(rig.model->step(), Step::speechModel) << "800 ms after the first request";

    OnboardingRig other({Permission::microphone});
    other.walkTo(Step::permissions);
    other.model->autoAdvance(800ms, Step::permissions);
    other.model->autoAdvance(100ms, Step::speechModel); // for a step not shown: replaces, never fires
    // Covers both deadlines. The one at 800 ms was dropped with its request, and the one at 100 ms
    // belongs to a step that is not on screen, so neither moves the flow.
    other.clock.advance(2s);
    EXPECT_EQ(other.model->step(), Step::permissions);
}

TEST(OnboardingModelTest, SpeechReadyAdvancesAfter800AndTiersReadyAfter1000Milliseconds) {
    OnboardingRig rig({Permission::microphone});
    rig.walkTo(Step::speechModel);
    // Success reported while the speech step is shown starts its wait. Nothing else has to happen
    // before the flow moves on.
    rig.engine.speechDone(OnboardingEngine::DownloadResult::success());
    rig.clock.advance(799ms);
    EXPECT_EQ(rig.model->step(), Step::speechModel);
    rig.clock.advance(1ms);
    ASSERT_EQ(rig.model->step(), Step::polishModels);

    rig.model->downloadSelectedTiers();
    rig.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::ready));
    // The wait starts once the last picked tier is ready. Both reports come at the same moment of
    // the clock, so the 1000 ms count from here.
    rig.engine.tierReport(u"flash"_s, OnboardingRig::tier(Kind::ready));
    rig.clock.advance(999ms);
    EXPECT_EQ(rig.model->step(), Step::polishModels);
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.model->step(), Step::tryIt);
}

TEST(OnboardingModelTest, AnAdvanceDueAfterTheModelIsGoneDoesNothing) {
    OnboardingRig rig;
    rig.walkTo(Step::permissions);
    // The advance is still pending on the clock, which outlives the model. A callback that used
    // the model without checking that it still exists would touch freed memory when the clock
    // moves.
    rig.model.reset();
    rig.clock.advance(2s); // nothing to call
    SUCCEED();
}

// ---- the speech model

TEST(OnboardingModelTest, SpeechCaptions) {
    // Sizes are in megabytes and turn to gigabytes from 1,024 on, with one decimal: 1229 / 1024
    // gives 1.2 GB. Sizes are rounded but the share is cut down: 512 of 1229 is 41.7 % and reads
    // 41%. Preparing and converting win over the numbers, so 2400 of 2392 while converting does
    // not read as verifying.
    struct Case {
        double received, total;
        Stage stage;
        QString caption;
    };
    // A share cannot be formed from NaN, so the caption falls back to the plain text used when the
    // total is not known.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {120.4, 460.87, Stage::downloading, u"120 MB of 461 MB · 26%"_s},
        {512, 1229, Stage::downloading, u"512 MB of 1.2 GB · 41%"_s},
        {12, 460.87, Stage::downloading, u"12 MB of 461 MB · 2%"_s},
        {300, 1228.8, Stage::downloading, u"300 MB of 1.2 GB · 24%"_s},
        {0.5, 10, Stage::downloading, u"1 MB of 10 MB · 5%"_s},       // halves away from zero
        {2.5, 1023.5, Stage::downloading, u"3 MB of 1024 MB · 0%"_s}, // below 1,024: megabytes
        {0, 1024, Stage::downloading, u"0 MB of 1.0 GB · 0%"_s},
        {-3, 100, Stage::downloading, u"-3 MB of 100 MB · 0%"_s}, // no negative share
        {5, 0, Stage::downloading, u"Downloading…"_s},            // no total yet
        {5, -1, Stage::downloading, u"Downloading…"_s},
        {nan, 100, Stage::downloading, u"Downloading…"_s},
        {460.87, 460.87, Stage::downloading, u"Verifying…"_s},
        {500, 460.87, Stage::downloading, u"Verifying…"_s},
        {10, 100, Stage::preparing, u"Preparing…"_s},
        {2400, 2392, Stage::converting, u"Converting…"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnboardingModel::speechCaption({c.received, c.total, c.stage, std::nullopt}), c.caption)
            << c.received << " of " << c.total;
}

// The fill is received over total, held between 0 and 1, unless the report brings its own
// fraction, which then goes first and is held to the same range. An infinite fraction counts as no
// progress: it fills nothing, where 1.7 fills the bar.
TEST(OnboardingModelTest, SpeechBarFill) {
    struct Case {
        double received, total;
        std::optional<double> fraction;
        double fill;
    };
    const Case cases[] = {
        {50, 100, std::nullopt, 0.5},
        {150, 100, std::nullopt, 1},
        {-5, 100, std::nullopt, 0},
        // An unknown total fills nothing (not everything).
        {5000, 0, std::nullopt, 0},
        {50, 100, 0.45, 0.45}, // the whole job's share, conversion included, when given
        {50, 100, 1.7, 1},
        {50, 100, std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(
            OnboardingModel::speechFraction({c.received, c.total, Stage::downloading, c.fraction}), c.fill)
            << c.received << " of " << c.total;
}

TEST(OnboardingModelTest, SpeechDownloadStartsOnceFailsWithAMessageAndTriesAgain) {
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    // Arriving at the step already starts the first download, which is why the count below is one
    // after a further request.
    rig.walkTo(Step::speechModel);
    m.startSpeechDownloadIfNeeded(); // while one runs: ignored
    EXPECT_EQ(rig.engine.calls.count(u"startParakeetDownload"_s), 1);
    EXPECT_EQ(m.speechCaption(), u"Preparing…"_s);

    rig.engine.speechProgress({120.4, 460.87, Stage::downloading, std::nullopt});
    EXPECT_EQ(m.speechCaption(), u"120 MB of 461 MB · 26%"_s);
    EXPECT_NEAR(m.speechFraction(), 120.4 / 460.87, 1e-9);

    // An empty message is replaced by a general one, so the user is not shown a blank failure. The
    // text given with the second failure is passed on as it is.
    rig.engine.speechDone(OnboardingEngine::DownloadResult::failure({}));
    EXPECT_EQ(m.speechFailure(), u"Download failed. Check your connection."_s);
    EXPECT_EQ(m.speechCaption(), u"120 MB of 461 MB · 26%"_s) << "the last caption stays";
    EXPECT_FALSE(m.canContinue());

    // The failure ended the first attempt, so this request is let through. It clears the old
    // message and puts the caption back to the start, otherwise the new attempt would show the old
    // one's numbers.
    m.startSpeechDownloadIfNeeded(); // "Try again"
    EXPECT_EQ(rig.engine.calls.count(u"startParakeetDownload"_s), 2);
    EXPECT_EQ(m.speechFailure(), std::nullopt);
    EXPECT_EQ(m.speechCaption(), u"Preparing…"_s);
    rig.engine.speechDone(OnboardingEngine::DownloadResult::failure(u"Disk full"_s));
    EXPECT_EQ(m.speechFailure(), u"Disk full"_s);

    // Leaving and coming back starts a new attempt.
    m.goBack();
    // The second attempt failed as well, so nothing is running and arriving may start the third.
    m.advance();
    EXPECT_EQ(rig.engine.calls.count(u"startParakeetDownload"_s), 3);
    // Already on disk: progress and success in the same call.
    rig.engine.speechProgress({460.87, 460.87, Stage::downloading, 1.0});
    EXPECT_EQ(m.speechCaption(), u"Verifying…"_s);
    // Only this result makes the model ready. The full bar reported just before reads as
    // verifying, since all bytes being there does not yet mean installed.
    rig.engine.speechDone(OnboardingEngine::DownloadResult::success());
    EXPECT_TRUE(m.speechModelReady());
    EXPECT_EQ(m.speechCaption(), u"Installed ✓"_s);
    EXPECT_EQ(m.speechFraction(), 1.0);
    m.goBack();
    m.advance();
    m.startSpeechDownloadIfNeeded();
    EXPECT_EQ(rig.engine.calls.count(u"startParakeetDownload"_s), 3) << "installed: never again";
}

TEST(OnboardingModelTest, ReportsAfterTheModelIsGoneAreDropped) {
    OnboardingRig rig;
    rig.walkTo(Step::speechModel);
    // Copies of the callbacks a running download would still hold. Both are called after the model
    // is destroyed and must notice that instead of writing to it.
    auto progress = rig.engine.speechProgress;
    auto done = rig.engine.speechDone;
    rig.model.reset();
    progress({1, 2, Stage::downloading, std::nullopt});
    done(OnboardingEngine::DownloadResult::success());
    SUCCEED();
}

// ---- polish tiers

TEST(OnboardingModelTest, TogglingKeepsOneTierAndIsRefusedWhileARoundRuns) {
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    m.toggleTier(u"light"_s);
    EXPECT_EQ(m.selectedTiers(), std::set<QString>{u"flash"_s});
    // Removing it would leave nothing picked, and there would be no tier left to finish the set-up
    // with.
    m.toggleTier(u"flash"_s); // the last one stays
    EXPECT_EQ(m.selectedTiers(), std::set<QString>{u"flash"_s});
    m.toggleTier(u"light"_s);
    EXPECT_EQ(m.selectedTiers(), (std::set<QString>{u"light"_s, u"flash"_s}));
    // Starting the round marks both tiers as waiting, and that already counts as downloading, so
    // toggling is refused before the first report arrives.
    m.downloadSelectedTiers();
    m.toggleTier(u"light"_s);
    EXPECT_EQ(m.selectedTiers().size(), 2u) << "no toggling during a round";
}

TEST(OnboardingModelTest, ARoundMarksUnreadyTiersWaitingAndHandsAllPickedTiersInOrder) {
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    m.downloadSelectedTiers();
    // The engine gets the tiers in the order of pickableTiers(). A plain walk through the selected
    // set, which is sorted, would put flash first.
    EXPECT_EQ(rig.engine.calls.last(), u"startTierDownloads(light,flash)"_s);
    EXPECT_TRUE(m.tiersDownloading());
    for (const QString& t : {u"light"_s, u"flash"_s}) {
        EXPECT_EQ(m.tierProgress().at(t).phase.kind, Kind::waiting);
        EXPECT_EQ(m.tierProgress().at(t).caption, u"Waiting…"_s);
    }
    // Both tiers are waiting and none has failed, so there is nothing to retry and the call is
    // dropped.
    m.downloadSelectedTiers(); // one round at a time
    EXPECT_EQ(rig.engine.calls.count(u"startTierDownloads(light,flash)"_s), 1);

    rig.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::ready));
    rig.engine.tierReport(u"flash"_s, {OnboardingEngine::TierProgress::Phase::failed(u"Unavailable"_s), 0,
                                       u"Couldn't reach the server"_s});
    // A round ends when no tier is waiting or in progress, whether or not all succeeded. One ready
    // and one failed is an ended round.
    EXPECT_FALSE(m.tiersDownloading()) << "nothing in flight";
    EXPECT_TRUE(m.anyTierFailed());
    m.downloadSelectedTiers(); // Retry
    EXPECT_EQ(rig.engine.calls.count(u"startTierDownloads(light,flash)"_s), 2)
        << "ready tiers are handed over too";
    EXPECT_EQ(m.tierProgress().at(u"light"_s).phase.kind, Kind::ready) << "and keep their entry";
    EXPECT_EQ(m.tierProgress().at(u"flash"_s).phase.kind, Kind::waiting);
}

TEST(OnboardingModelTest, ARetryIsAllowedWhileAnotherTierIsInFlightOnceOneFailed) {
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    m.downloadSelectedTiers();
    rig.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::failed, u"Broken"_s));
    rig.engine.tierReport(u"flash"_s, OnboardingRig::tier(Kind::downloading));
    EXPECT_TRUE(m.tiersDownloading());
    // Flash is still downloading, so a round is running, yet the failed light tier lets a new one
    // start. The user need not wait for the slower tier before trying again.
    m.downloadSelectedTiers();
    EXPECT_EQ(rig.engine.calls.count(u"startTierDownloads(light,flash)"_s), 2);
}

// Which tier becomes active once every picked tier is ready: flash when its entry is ready.
TEST(OnboardingModelTest, TheModelSetUpPicksFlashWhenReadyElseLight) {
    struct Case {
        std::set<QString> deselect;
        std::vector<QString> readyInOrder;
        QString active;
    };
    // The first two rows differ only in which tier is ready first, which shows that the choice
    // does not follow the order of arrival. Light is made active only where flash was left out.
    const Case cases[] = {
        {{}, {u"light"_s, u"flash"_s}, u"flash"_s},
        {{}, {u"flash"_s, u"light"_s}, u"flash"_s},
        {{u"flash"_s}, {u"light"_s}, u"light"_s},
        {{u"light"_s}, {u"flash"_s}, u"flash"_s},
    };
    for (const Case& c : cases) {
        OnboardingRig rig;
        for (const QString& t : c.deselect)
            rig.model->toggleTier(t);
        rig.model->downloadSelectedTiers();
        for (const QString& t : c.readyInOrder)
            rig.engine.tierReport(t, OnboardingRig::tier(Kind::ready));
        // Comparing the whole filtered list also checks the count: a set-up finished after the
        // first of two tiers, or finished twice, would fail here.
        EXPECT_EQ(rig.engine.calls.filter(u"finishModelSetup"_s),
                  QStringList{u"finishModelSetup(%1)"_s.arg(c.active)});
    }

    // A flash ready from an earlier round but no longer picked is still the one activated.
    OnboardingRig rig;
    rig.model->downloadSelectedTiers();
    rig.engine.tierReport(u"flash"_s, OnboardingRig::tier(Kind::ready));
    rig.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::failed, u"x"_s));
    // Allowed because the failure of light ended the round. Light is now the only tier picked and
    // it has failed, so this toggle does not finish the set-up yet.
    rig.model->toggleTier(u"flash"_s); // only light picked now
    rig.model->downloadSelectedTiers();
    // Every picked tier is ready now. The choice looks at the progress entries and not at the
    // selection, so flash's entry from the first round still wins.
    rig.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::ready));
    EXPECT_EQ(rig.engine.calls.filter(u"finishModelSetup"_s), QStringList{u"finishModelSetup(flash)"_s});
}

TEST(OnboardingModelTest, TheModelSetUpRunsOnceAcrossRounds) {
    OnboardingRig rig;
    rig.model->downloadSelectedTiers();
    rig.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::ready));
    rig.engine.tierReport(u"flash"_s, OnboardingRig::tier(Kind::ready));
    // Nothing is left to download, but the round is started all the same and both tiers report
    // ready again. Finishing twice would make the model active a second time.
    rig.model->downloadSelectedTiers();
    rig.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::ready));
    rig.engine.tierReport(u"flash"_s, OnboardingRig::tier(Kind::ready));
    EXPECT_EQ(rig.engine.calls.filter(u"finishModelSetup"_s).size(), 1);
}

// Leaving out a tier that failed while the other is ready finishes the set-up as a last download does;
// before, Continue was offered with no model made active and no automatic advance.
TEST(OnboardingModelTest, DeselectingAFailedTierBesideAReadyOneFinishesTheSetUp) {
    OnboardingRig rig;
    rig.walkTo(Step::polishModels);
    rig.model->downloadSelectedTiers();
    rig.engine.tierReport(u"flash"_s, OnboardingRig::tier(Kind::ready));
    rig.engine.tierReport(u"light"_s, OnboardingRig::tier(Kind::failed, u"Unavailable"_s));
    EXPECT_TRUE(rig.engine.calls.filter(u"finishModelSetup"_s).isEmpty());
    // Flash is the only tier left and it is ready, so the toggle itself completes the set-up, with
    // no further report from the engine.
    rig.model->toggleTier(u"light"_s);
    EXPECT_TRUE(rig.model->canContinue());
    EXPECT_EQ(rig.engine.calls.filter(u"finishModelSetup"_s), QStringList{u"finishModelSetup(flash)"_s});
    // The same wait as after a last download, counted from the toggle, since the clock has not
    // moved before.
    rig.clock.advance(1000ms);
    EXPECT_EQ(rig.model->step(), Step::tryIt);
}

TEST(OnboardingModelTest, TheManifestIsFetchedUntilOneArrivesAndTheLaterAnswerWins) {
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    m.loadManifestIfNeeded();
    m.loadManifestIfNeeded(); // no guard while one runs
    ASSERT_EQ(rig.engine.manifestRequests.size(), 2u);
    RemoteManifest first, second;
    first.defaultTier = u"light"_s;
    second.defaultTier = u"flash"_s;
    // The second request is answered first, and the first request's answer then replaces it. The
    // later arrival counts, not the later request.
    rig.engine.manifestRequests[1](second);
    rig.engine.manifestRequests[0](first);
    EXPECT_EQ(m.remoteManifest(), first);
    m.loadManifestIfNeeded();
    EXPECT_EQ(rig.engine.manifestRequests.size(), 2u) << "one is there";

    OnboardingRig none;
    none.model->loadManifestIfNeeded();
    // No manifest stands for a failed fetch. It leaves the model without one, so the next call
    // asks again.
    none.engine.manifestRequests[0](std::nullopt);
    none.model->loadManifestIfNeeded();
    EXPECT_EQ(none.engine.manifestRequests.size(), 2u) << "a failed fetch is tried again";
}

// ---- the try-out

TEST(OnboardingModelTest, TryOutTransitions) {
    // The raw text is filled by transcribed, or by polished when that comes alone, so both texts
    // can be shown. A failure returns to idle and keeps a raw text already received. Only a
    // polished take counts as a sample.
    struct Case {
        const char* name;
        std::vector<Outcome> outcomes;
        TryPhase phase;
        QString raw, clean;
        std::optional<QString> failure;
        bool sample;
    };
    const Case cases[] = {
        {"transcribed", {Outcome::transcribed(u"um hi"_s)}, TryPhase::polishing, u"um hi"_s, {}, {}, false},
        {"polished",
         {Outcome::transcribed(u"um hi"_s), Outcome::polished(u"Hi."_s)},
         TryPhase::done,
         u"um hi"_s,
         u"Hi."_s,
         {},
         true},
        {"polished alone", {Outcome::polished(u"Hi."_s)}, TryPhase::done, u"Hi."_s, u"Hi."_s, {}, true},
        {"failed",
         {Outcome::failed(u"Didn't catch that — try again."_s)},
         TryPhase::idle,
         {},
         {},
         u"Didn't catch that — try again."_s,
         false},
        {"failed after transcribed",
         {Outcome::transcribed(u"um"_s), Outcome::failed(u"x"_s)},
         TryPhase::idle,
         u"um"_s,
         {},
         u"x"_s,
         false},
    };
    for (const Case& c : cases) {
        OnboardingRig rig;
        OnboardingModel& m = *rig.model;
        m.beginTryRecording();
        EXPECT_EQ(m.tryPhase(), TryPhase::recording);
        m.endTryRecording();
        EXPECT_EQ(m.tryPhase(), TryPhase::transcribing);
        // All outcomes of a case go to the one callback the take handed over, as the engine
        // reports a take in stages.
        for (const Outcome& o : c.outcomes)
            rig.engine.takes.back()(o);
        EXPECT_EQ(m.tryPhase(), c.phase) << c.name;
        EXPECT_EQ(m.rawText(), c.raw) << c.name;
        EXPECT_EQ(m.cleanText(), c.clean) << c.name;
        EXPECT_EQ(m.tryFailure(), c.failure) << c.name;
        EXPECT_EQ(m.didTrySample(), c.sample) << c.name;
    }
}

TEST(OnboardingModelTest, OneTakeAtATimeAndANewTakeClearsTheLast) {
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    // No take is running, so the engine must not be asked to stop one.
    m.endTryRecording(); // idle: nothing
    EXPECT_TRUE(rig.engine.calls.isEmpty());
    m.beginTryRecording();
    m.beginTryRecording();
    EXPECT_EQ(rig.engine.calls.count(u"startTryRecording"_s), 1);
    m.endTryRecording();
    m.beginTryRecording(); // transcribing: ignored
    rig.engine.takes.back()(Outcome::transcribed(u"um"_s));
    m.beginTryRecording(); // polishing: ignored
    EXPECT_EQ(rig.engine.calls.count(u"startTryRecording"_s), 1);
    rig.engine.takes.back()(Outcome::polished(u"Um."_s));
    // The texts are emptied at the press, so an old result cannot be taken for the new one. That a
    // sample was tried is kept, even when this take fails below.
    m.beginTryRecording(); // done: a new take
    EXPECT_EQ(m.rawText(), QString());
    EXPECT_EQ(m.cleanText(), QString());
    EXPECT_TRUE(m.didTrySample()) << "Continue stays enabled";
    m.endTryRecording();
    rig.engine.takes.back()(Outcome::failed(u"Nothing recorded — hold the button while you speak."_s));
    EXPECT_TRUE(m.didTrySample());
}

TEST(OnboardingModelTest, TheTryItStepPollsPermissionsAndLeavingItEndsARecordingTake) {
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    rig.walkTo(Step::tryIt);
    EXPECT_TRUE(m.permissions().isPolling());
    m.beginTryRecording();
    // Clears the walk's calls and startTryRecording, leaving only what the departure itself
    // causes.
    rig.engine.takeCalls();
    m.advance();
    EXPECT_FALSE(m.permissions().isPolling());
    // The recording is stopped before the next step's preview is asked for. Without the stop, a
    // user who moves on while holding the button would leave the take open.
    EXPECT_EQ(rig.engine.takeCalls(), (QStringList{u"stopTryRecording"_s, u"previewPill(true)"_s}));
    EXPECT_EQ(m.tryPhase(), TryPhase::transcribing);
    // The take's callback stays valid after its step is left, so the text is there if the user
    // goes back.
    rig.engine.takes.back()(Outcome::polished(u"Late."_s)); // still lands in the model
    EXPECT_EQ(m.cleanText(), u"Late."_s);
    m.goBack();
    // The take is done by now. Leaving asks for a stop only while one is recording.
    m.goBack(); // leaving try-it while idle stops nothing
    EXPECT_TRUE(rig.engine.calls.filter(u"stopTryRecording"_s).isEmpty());
}

TEST(OnboardingModelTest, ThePermissionsStepPollsOnlyWhileShown) {
    OnboardingRig rig({Permission::accessibility});
    OnboardingModel& m = *rig.model;
    EXPECT_FALSE(m.permissions().isPolling());
    // Arriving starts the polling and leaving by Back ends it, so the welcome step does not query
    // permissions in the background.
    m.advance();
    EXPECT_TRUE(m.permissions().isPolling());
    m.goBack();
    EXPECT_FALSE(m.permissions().isPolling());
}

// ---- the pill

TEST(OnboardingModelTest, PillChoiceIsPreviewedThenAppliedOnContinue) {
    OnboardingRig rig;
    OnboardingModel& m = *rig.model;
    rig.walkTo(Step::tryIt);
    rig.engine.takeCalls();
    m.advance();
    EXPECT_EQ(rig.engine.takeCalls(), QStringList{u"previewPill(true)"_s});
    // A choice only changes the preview. The setting waits for the confirmation, so a user who
    // changes their mind has written nothing.
    m.choosePill(false);
    EXPECT_FALSE(m.pillShown());
    EXPECT_EQ(rig.engine.takeCalls(), QStringList{u"previewPill(false)"_s}) << "no setting written";
    m.goBack();
    m.advance();
    // The two equal calls have different causes: leaving the step hides the preview, and returning
    // previews the choice made before, which is still hidden. Had the choice been lost on the way,
    // the second would be true.
    EXPECT_EQ(rig.engine.takeCalls(), (QStringList{u"previewPill(false)"_s, u"previewPill(false)"_s}));
    // Writes the choice and moves on in one call. No further preview call follows, as the check of
    // the whole log shows.
    m.confirmPillChoice();
    EXPECT_EQ(rig.engine.takeCalls(), QStringList{u"applyPillChoice(false)"_s});
    EXPECT_EQ(m.step(), Step::done);
}

} // namespace
