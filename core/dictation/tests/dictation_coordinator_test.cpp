// Taking and ending takes: the start check, the recorder's order, the held take of a cancel and the
// reports that let the pill follow every take it started.
#include "DictationRig.h"
#include "LogCapture.h"

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::DictationRig;
using quorvel::test::LogCapture;
using Stage = DictationStage;
using Stages = std::vector<Stage>;

namespace {

// The stages of a take that succeeds with polish on, in the order they are reported. The list is
// compared as a whole, so a repeated or missing stage fails too.
const Stages pipelineDone{Stage::transcribing, Stage::warming, Stage::polishing, Stage::done};

TEST(DictationCoordinatorTest, WithPolishOnAStartNeedsTheActiveTierOnDiskAndReadsTheManifestEachTime) {
    struct Case {
        const char* name;
        std::function<void()> breakTier;
    };
    // Two ways for a tier to be unusable: nothing is listed at all, or the manifest still lists it
    // while the weights file is gone. Reading the list alone would miss the second.
    const Case cases[] = {
        {"no manifest", [] { QDir(ModelPaths::llm()).removeRecursively(); }},
        {"listed but its weights are gone",
         [] { QFile::remove(ModelPaths::llm() + u"/flash/model.safetensors"_s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DictationRig rig;
        // The rig comes up with a usable tier, so the damage has to follow its construction and
        // precede the start.
        c.breakTier();
        rig.coordinator.start(3);
        // The refusal is reported later, through the event loop, so the caller is not called back
        // while it is still inside start(). settle() then lets the report through.
        EXPECT_TRUE(rig.stagesOf(3).empty()) << "reported from inside the caller's start";
        rig.settle();
        EXPECT_FALSE(rig.coordinator.isCapturing());
        EXPECT_EQ(rig.toasts, std::vector<QString>{u"Download a model in Updates first."_s});
        // The pill shows the take from key-down on; it learns at once that there is none.
        EXPECT_EQ(rig.stagesOf(3), Stages{Stage::failed});
        // The tier check comes before everything that costs something: no level meter, no question
        // to the microphone and no loading of the speech model.
        EXPECT_EQ(rig.level.starts, 0);
        EXPECT_EQ(rig.source->accessChecks(), 0);
        EXPECT_EQ(rig.speechModel.warmUps, 0);
        EXPECT_TRUE(log.take().contains(u"I pipeline: start blocked — active tier not deployed"_s));

        // Installed since: the next start reads the manifest again and goes through.
        DictationRig::deployTier(u"flash"_s);
        // 16'000 samples are one second of audio.
        rig.dictate(4, 16'000);
        ASSERT_TRUE(rig.runUntilEnded(4));
        EXPECT_EQ(rig.stagesOf(4), pipelineDone);
        // One read for the refused start and one for the good one. A result remembered from the
        // first would keep the take blocked after the download.
        EXPECT_EQ(rig.polisher.manifestReads, 2);
    }
}

TEST(DictationCoordinatorTest, WithoutTheSpeechModelAStartSaysWhatIsWrongAndWhatHappensNext) {
    using M = SpeechModelStatus::Kind;
    struct Case {
        SpeechModelStatus model;
        // The message depends on the state of the model: the progress 0.42 is shown as 42%, and
        // the error of a failed download is quoted in brackets.
        QString message;
    } cases[] = {
        {{M::missing, 0, {}},
         u"The speech model isn't here yet. Downloading it now; try again when it's done."_s},
        {{M::downloading, 0.42, {}},
         u"The speech model is still downloading (42%). Try again when it's done."_s},
        {{M::failed, 0, u"The network connection was lost."_s},
         u"The speech model couldn't be downloaded (The network connection was lost.). Downloading it again now."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        DictationRig rig;
        rig.speechModel.status = c.model;
        rig.coordinator.start(3);
        rig.settle();
        EXPECT_FALSE(rig.coordinator.isCapturing());
        EXPECT_EQ(rig.toasts, std::vector<QString>{c.message});
        EXPECT_EQ(rig.stagesOf(3), Stages{Stage::failed});
        EXPECT_EQ(rig.level.starts, 0) << "nothing is recorded that could not be transcribed";
        // The start is refused, yet it still asks for the model once. That request stands behind
        // the message's promise that the download is under way.
        EXPECT_EQ(rig.speechModel.warmUps, 1) << "the model is asked for";

        // On disk since: the next take goes through.
        rig.speechModel.status = {};
        // A default status counts as a model that is present, so nothing else has to be reset
        // between the refused take and this one.
        rig.dictate(4, 16'000);
        ASSERT_TRUE(rig.runUntilEnded(4));
        EXPECT_EQ(rig.stagesOf(4), pipelineDone);
    }
}

// The tier is removed on purpose: a start that still looked for it would be refused here. The
// speech model is needed all the same.
TEST(DictationCoordinatorTest, WithPolishOffATakeNeedsNoTierAndWarmsNoPolishModel) {
    DictationRig rig;
    QDir(ModelPaths::llm()).removeRecursively();
    rig.state->setPolishEnabled(false);
    rig.dictate(5, 16'000);
    ASSERT_TRUE(rig.runUntilEnded(5));
    // The warming and polishing stages are left out, since there is no model to warm or to wait
    // for.
    EXPECT_EQ(rig.stagesOf(5), (Stages{Stage::transcribing, Stage::done}));
    EXPECT_EQ(rig.polisher.warmUps, 0);
    EXPECT_TRUE(rig.polisher.prepared.empty());
    EXPECT_EQ(rig.polisher.manifestReads, 0);
    // The polisher is still called, but with enabled false, and hands the transcript back as it
    // is: no capital and no full stop reach the field.
    ASSERT_EQ(rig.polisher.calls.size(), 1u);
    EXPECT_FALSE(rig.polisher.calls[0].enabled);
    EXPECT_EQ(rig.desktop.field->value, u"ship it on friday"_s);
}

TEST(DictationCoordinatorTest, CallsWithoutATakeDoNothingAndASecondStartIsIgnored) {
    DictationRig rig;
    // None of these four has a take to act on, so they must report no stage, show no message and
    // leave the microphone alone.
    rig.coordinator.finish();
    rig.coordinator.cancel();
    rig.coordinator.undo();
    rig.coordinator.discardHeld();
    rig.settle();
    EXPECT_TRUE(rig.stages.empty());
    EXPECT_TRUE(rig.toasts.empty());
    EXPECT_EQ(rig.source->accessChecks(), 0);

    rig.coordinator.start(1);
    ASSERT_TRUE(rig.capturing());
    // Ignored means silent: take 2 gets no stage, not even a failed one, and the level meter and
    // the device are not opened again.
    rig.coordinator.start(2);
    EXPECT_EQ(rig.level.starts, 1);
    rig.source->feed(std::vector<float>(16'000, 0.1f));
    rig.coordinator.finish();
    ASSERT_TRUE(rig.runUntilEnded(1));
    EXPECT_TRUE(rig.stagesOf(2).empty());
    EXPECT_EQ(rig.source->openedDevices().size(), 1u);
}

TEST(DictationCoordinatorTest, AKeyReleasedWhileTheMicrophoneWarmsUpStillEndsTheCapture) {
    DictationRig rig;
    // The audio server is slow to answer: the whole take happens before the capture has begun.
    rig.source->holdAccess(true);
    // Nothing is fed during this take, so the 4'800 samples transcribed below can come only from
    // this tail, delivered although the key came up first.
    rig.source->setTail(std::vector<float>(4'800, 0.2f));
    rig.coordinator.start(1);
    rig.coordinator.finish();
    // For the caller the capture is over as soon as finish() returns, even though the recorder has
    // not begun yet.
    EXPECT_FALSE(rig.coordinator.isCapturing());
    EXPECT_FALSE(rig.level.running);
    // Now the access answer gets through. The start and the stop that waited behind it must both
    // take effect, in that order, or the microphone would stay open.
    rig.source->holdAccess(false);
    ASSERT_TRUE(rig.runUntilEnded(1));
    EXPECT_EQ(rig.stagesOf(1), pipelineDone);
    EXPECT_EQ(rig.speechModel.transcribed, std::vector<std::size_t>{4'800});
    EXPECT_FALSE(rig.audio.isRecording()) << "nothing may be left capturing";
    EXPECT_FALSE(rig.source->running());

    // The next take records only its own samples.
    rig.source->setTail({});
    // The tail was emptied above, so exactly the 8'000 samples fed here may arrive. The list keeps
    // the counts of both takes.
    rig.dictate(2, 8'000);
    ASSERT_TRUE(rig.runUntilEnded(2));
    EXPECT_EQ(rig.speechModel.transcribed, (std::vector<std::size_t>{4'800, 8'000}));
}

TEST(DictationCoordinatorTest, ARecorderThatDoesNotStartEndsItsTakeOnce) {
    struct Case {
        const char* name;
        bool keyUpFirst; // the key comes up before the recorder has answered
        bool cancel;
    };
    const Case cases[] = {
        {"while the key is held", false, false},
        {"after the key came up", true, false},
        {"after the take was cancelled", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DictationRig rig;
        rig.source->setAccess(MicrophoneAccess::noMicrophone);
        // Must be set before start(): a held answer makes the failure arrive after the key-up or
        // the cancel, an open one while the key is still down.
        rig.source->holdAccess(c.keyUpFirst);
        rig.coordinator.start(1);
        // Tested first, because the cancelled case has keyUpFirst set as well. The undo asks for
        // the take back before its samples are there, so the failure has to end that waiting undo.
        if (c.cancel) {
            rig.coordinator.cancel();
            rig.coordinator.undo();
        } else if (c.keyUpFirst) {
            rig.coordinator.finish();
        }
        rig.source->holdAccess(false);
        ASSERT_TRUE(rig.runUntilEnded(1));
        rig.settle();
        // The take fails before there is anything to transcribe, so `failed` is its one stage.
        // Reporting it from both the recorder's error and the key-up would make two.
        EXPECT_EQ(rig.stagesOf(1), Stages{Stage::failed});
        EXPECT_EQ(rig.toasts, std::vector<QString>{u"Couldn't start recording"_s});
        EXPECT_FALSE(rig.coordinator.isCapturing());
        EXPECT_FALSE(rig.level.running);
        EXPECT_EQ(log.take()
                      .filter(u"E pipeline: recording did not start (The sound server has no microphone."_s)
                      .size(),
                  1);
        // A later key-up finds no take.
        rig.coordinator.finish();
        rig.settle();
        // Counts the reports of all takes, so a stage sent under another id would show up too.
        EXPECT_EQ(rig.stages.size(), 1u);
    }
}

TEST(DictationCoordinatorTest, AMicrophoneLostDuringATakeEndsItWithWhatWasCaptured) {
    DictationRig rig;
    rig.coordinator.start(1);
    ASSERT_TRUE(rig.capturing());
    rig.source->feed(std::vector<float>(12'000, 0.1f));
    // No finish() comes before the wait below: the lost device ends the take by itself, and the
    // 12'000 samples fed so far run through the whole pipeline.
    rig.source->fail(RecorderError::deviceLost(u"unplugged"_s));
    ASSERT_TRUE(rig.runUntilEnded(1));
    EXPECT_EQ(rig.stagesOf(1), pipelineDone);
    EXPECT_EQ(rig.speechModel.transcribed, std::vector<std::size_t>{12'000});
    // The user still learns why the recording stopped early, although its text goes in.
    EXPECT_EQ(rig.toasts.at(0), u"The microphone went away during the recording: unplugged"_s);
    rig.coordinator.finish(); // the key comes up later: nothing more
    rig.settle();
    EXPECT_EQ(rig.stagesOf(1).size(), pipelineDone.size());
}

// The held take of a cancel, through the events that reach it. The audio server answers slowly
// where a case needs the samples to be still on their way.
TEST(DictationCoordinatorTest, TheHeldTakeFollowsItsTable) {
    // The stages are the full lists expected for take 1 and take 2. The last two fields say how
    // many samples are still held at the end and for which take, with 0 for none.
    struct Case {
        const char* name;
        std::function<void(DictationRig&)> events;
        Stages take1, take2;
        std::size_t heldAfter;
        TakeId heldTakeAfter;
    };
    // A quick take waits for the capture and feeds 8'000 samples times its id, so 8'000 for take 1
    // and 16'000 for take 2. A slow one leaves the access unanswered and feeds nothing; its
    // samples come from the tail.
    const auto take = [](DictationRig& rig, TakeId id, bool slow) {
        rig.source->holdAccess(slow);
        rig.coordinator.start(id);
        if (!slow) {
            ASSERT_TRUE(rig.capturing());
            rig.source->feed(std::vector<float>(8'000 * id, 0.1f));
        }
    };
    // Lets a held access answer go and waits until the cancelled samples have come in. For a quick
    // take there is nothing to release, just the wait.
    const auto arrive = [](DictationRig& rig) {
        rig.source->holdAccess(false);
        rig.runUntil([&] { return !rig.coordinator.isAwaitingHeld(); });
    };
    const Case cases[] = {
        {"cancel, samples arrive, undo: the take runs",
         [&](DictationRig& r) {
             take(r, 1, false);
             r.coordinator.cancel();
             arrive(r);
             EXPECT_EQ(r.coordinator.heldSampleCount(), 8'000u);
             EXPECT_EQ(r.coordinator.heldTake(), 1u);
             // A cancel reports no stage by itself; the first one comes after the undo.
             EXPECT_TRUE(r.stages.empty());
             r.coordinator.undo();
         },
         pipelineDone,
         {},
         0,
         0},
        {"undo while the samples are on their way: it runs when they arrive",
         [&](DictationRig& r) {
             r.source->setTail(std::vector<float>(6'000, 0.1f));
             take(r, 1, true);
             r.coordinator.cancel();
             r.coordinator.undo();
             // There are no samples to run yet, so the undo is remembered and acted on when they
             // arrive.
             EXPECT_TRUE(r.coordinator.isUndoPending());
             arrive(r);
         },
         pipelineDone,
         {},
         0,
         0},
        {"discard after the samples arrived: undo does nothing",
         [&](DictationRig& r) {
             take(r, 1, false);
             r.coordinator.cancel();
             arrive(r);
             // Drops the samples already held, which leaves the following undo nothing to run.
             r.coordinator.discardHeld();
             r.coordinator.undo();
         },
         {},
         {},
         0,
         0},
        {"discard while they are on their way: they are held when they arrive",
         [&](DictationRig& r) {
             r.source->setTail(std::vector<float>(6'000, 0.1f));
             take(r, 1, true);
             r.coordinator.cancel();
             // At this moment nothing is held yet, so there is nothing to drop, and the call does
             // not mark the samples to come. All 6'000 end up held for take 1.
             r.coordinator.discardHeld();
             arrive(r);
         },
         {},
         {},
         6'000,
         1},
        {"a later cancel replaces the held take, and undo runs the later one",
         [&](DictationRig& r) {
             take(r, 1, false);
             r.coordinator.cancel();
             arrive(r);
             // Starting take 2 is possible while take 1 is held. Its cancel then puts its own
             // samples in their place, and take 1 ends without any stage.
             take(r, 2, false);
             r.coordinator.cancel();
             arrive(r);
             r.coordinator.undo();
         },
         {},
         pipelineDone,
         0,
         0},
        {"a cancel while an undo waits drops the undo",
         [&](DictationRig& r) {
             r.source->setTail(std::vector<float>(6'000, 0.1f));
             take(r, 1, true);
             r.coordinator.cancel();
             r.coordinator.undo();
             // Take 2 starts while take 1 still waits for its samples. Cancelling it makes it the
             // one to be held, and the undo meant for take 1 must not run it.
             r.coordinator.start(2);
             r.coordinator.cancel();
             EXPECT_FALSE(r.coordinator.isUndoPending());
             arrive(r);
         },
         {},
         {},
         6'000,
         2},
        {"undo of a cancelled take that captured nothing ends it",
         [&](DictationRig& r) {
             // The capture is open but nothing is fed, so the undo has an empty take to run. That
             // ends as failed, without a message.
             r.coordinator.start(1);
             ASSERT_TRUE(r.capturing());
             r.coordinator.cancel();
             arrive(r);
             r.coordinator.undo();
         },
         {Stage::failed},
         {},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationRig rig;
        c.events(rig);
        // The result is not checked, because three of the cases expect no stage at all and so
        // never end a take. settle() then gives late reports time to show up.
        rig.runUntil([&] { return rig.ended(1) || rig.ended(2); });
        rig.settle();
        EXPECT_EQ(rig.stagesOf(1), c.take1);
        EXPECT_EQ(rig.stagesOf(2), c.take2);
        EXPECT_EQ(rig.coordinator.heldSampleCount(), c.heldAfter);
        EXPECT_EQ(rig.coordinator.heldTake(), c.heldTakeAfter);
        EXPECT_FALSE(rig.audio.isRecording());
        EXPECT_TRUE(rig.toasts.empty());
    }
}

// While the screen is locked the keyboard is the locker's: a take it comes upon, wherever it is, ends
// without typing anything into the locker's prompt or keeping anything, the microphone closed; a start
// is refused. Unlocked, the next take goes through.
TEST(DictationCoordinatorTest, TheScreenLockingDropsATakeWhereverItIs) {
    struct Case {
        const char* name;
        // Runs take 1 up to where the screen locks.
        std::function<void(DictationRig&)> before;
        QString typed; // what reached the field before the lock
    };
    // Leaves take 1 recording with one second of audio fed, so the cases can go on from there to
    // the point they need.
    const auto speak = [](DictationRig& r) {
        r.coordinator.start(1);
        ASSERT_TRUE(r.capturing());
        ASSERT_TRUE(r.source->feed(std::vector<float>(16'000, 0.1f)));
    };
    const Case cases[] = {
        {"before the take", [](DictationRig& r) { r.coordinator.setScreenLocked(true); }, {}},
        {"while it records", [&](DictationRig& r) { speak(r); }, {}},
        {"its samples on their way",
         [&](DictationRig& r) {
             speak(r);
             r.coordinator.finish();
         },
         {}},
        {"while it is transcribed",
         [&](DictationRig& r) {
             speak(r);
             r.coordinator.finish();
             // The lock comes as soon as the recogniser has been given the samples, so its answer
             // has to be dropped.
             ASSERT_TRUE(r.runUntil([&] { return !r.speechModel.transcribed.empty(); }));
         },
         {}},
        {"while it is polished",
         [&](DictationRig& r) {
             // Without the hold, polish could answer and the text could be typed before the screen
             // locks.
             r.polisher.hold = true;
             speak(r);
             r.coordinator.finish();
             ASSERT_TRUE(r.runUntil([&] { return !r.polisher.calls.empty(); }));
         },
         {}},
        {"while its text is typed",
         [&](DictationRig& r) {
             // This method sends the text in steps, and the lock comes after the first. Of "Ship
             // it on friday." just the "S" has reached the field, and it stays there.
             r.state->setInsertMethod(InsertMethod::type);
             r.desktop.afterType = [&] {
                 r.desktop.afterType = nullptr;
                 r.coordinator.setScreenLocked(true);
             };
             speak(r);
             r.coordinator.finish();
             ASSERT_TRUE(r.runUntil([&] { return r.coordinator.isScreenLocked(); }));
         },
         u"S"_s},
        {"its cancelled samples held",
         [&](DictationRig& r) {
             speak(r);
             r.coordinator.cancel();
             ASSERT_TRUE(r.runUntil([&] { return !r.coordinator.isAwaitingHeld(); }));
         },
         {}},
        {"its cancelled samples on their way, undo asked",
         [&](DictationRig& r) {
             speak(r);
             r.coordinator.cancel();
             r.coordinator.undo();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DictationRig rig;
        c.before(rig);
        // The first case and the typing case are locked already by now, so for them this also
        // checks that locking twice does no harm.
        rig.coordinator.setScreenLocked(true);
        // The polish answers are let out after the lock, so that a late one would show itself by
        // typing or keeping something.
        rig.polisher.hold = false;
        for (std::size_t i = 0; i < rig.polisher.calls.size(); ++i)
            rig.polisher.answer(i);
        // Nothing may be held any more, whether the cancelled samples had arrived or were still on
        // their way.
        rig.coordinator.undo();
        rig.coordinator.start(2);
        rig.settle();
        // The key of the refused take 2 comes up. There is no take to end, and its one `failed`
        // stage must stay the only one.
        rig.coordinator.finish();
        rig.settle();

        EXPECT_FALSE(rig.source->running()) << "the microphone is open";
        EXPECT_FALSE(rig.level.running);
        EXPECT_EQ(rig.desktop.field->value, c.typed);
        EXPECT_TRUE(rig.state->sessions().entries().empty());
        EXPECT_TRUE(rig.activityLines().empty());
        EXPECT_EQ(rig.coordinator.heldSampleCount(), 0u);
        EXPECT_TRUE(rig.toasts.empty());
        const Stages take1 = rig.stagesOf(1);
        // A take that was shown ends once, as failed.
        EXPECT_EQ(std::count(take1.begin(), take1.end(), Stage::failed), take1.empty() ? 0 : 1);
        EXPECT_TRUE(take1.empty() || take1.back() == Stage::failed);
        EXPECT_EQ(rig.stagesOf(2), Stages{Stage::failed}) << "a start while locked is refused";
        EXPECT_TRUE(log.take().contains(u"I pipeline: start blocked — screen locked"_s));

        // Unlocked: the next take is typed and kept.
        rig.coordinator.setScreenLocked(false);
        rig.dictate(3, 16'000);
        ASSERT_TRUE(rig.runUntilEnded(3));
        EXPECT_EQ(rig.stagesOf(3).back(), Stage::done);
        // What was typed before the lock is still in the field, so in the typing case it now reads
        // "SShip it on friday."
        EXPECT_EQ(rig.desktop.field->value, c.typed + u"Ship it on friday."_s);
        // The one entry is take 3; the dropped take left none behind.
        EXPECT_EQ(rig.state->sessions().entries().size(), 1u);
    }
}

} // namespace
