// A take's pipeline: the stages it reports, the text that lands, the history entry and the archive
// record, and what happens when a step fails. The recorder, the stores and text insertion are real;
// the models and the desktop are scripted (DictationRig.h).
#include "DictationRig.h"
#include "LogCapture.h"
#include "WaitUntil.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace quorvel;
using quorvel::test::DictationRig;
using quorvel::test::LogCapture;
using quorvel::test::ScriptedPolisher;
using Stage = DictationStage;

namespace {

using Stages = std::vector<Stage>;

// Parses without exceptions, so a damaged line gives no throw. The result is optional, and callers
// have to check it before reading fields.
std::optional<DictationRecord> recordOf(const QString& line) {
    return DictationRecord::fromJson(nlohmann::json::parse(line.toStdString(), nullptr, false));
}

// Keeps the information and error lines of these two sources. The pattern is tied to the start of
// the line, so one that merely mentions the pipeline further on is left out of the counts.
QStringList pipelineLines(const QStringList& lines) {
    return lines.filter(QRegularExpression(u"^(I|E) (pipeline|debug-inject):"_s));
}

// No log line may hold what was said.
void expectNothingSaidIn(const QStringList& lines, const QStringList& words) {
    // Looks for parts of words, in any case: "pin" would also be found in "typing". The words
    // given must therefore not occur in the log's own wording.
    for (const QString& line : lines)
        for (const QString& word : words)
            EXPECT_FALSE(line.contains(word, Qt::CaseInsensitive)) << line.toStdString();
}

TEST(DictationPipelineTest, ATakeGoesFromKeyDownToTheFieldTheHistoryAndTheArchive) {
    LogCapture log;
    DictationRig rig;
    // 24'000 samples at 16'000 a second are the 1.5 seconds that the history, the archive and the
    // log all give below.
    rig.dictate(7, 24'000);
    ASSERT_TRUE(rig.runUntilEnded(7));

    EXPECT_EQ(rig.stagesOf(7), (Stages{Stage::transcribing, Stage::warming, Stage::polishing, Stage::done}));
    EXPECT_EQ(rig.desktop.field->value, u"Ship it on friday."_s);
    EXPECT_EQ(rig.speechModel.transcribed, std::vector<std::size_t>{24'000});
    ASSERT_EQ(rig.polisher.calls.size(), 1u);
    const ScriptedPolisher::Call& call = rig.polisher.calls[0];
    // A text editor is in no category: the default style, general.
    EXPECT_EQ(call.raw, u"ship it on friday"_s);
    EXPECT_EQ(call.category, TextCategory::other);
    EXPECT_EQ(call.style, TextStyle::formal);
    EXPECT_EQ(call.cleanup, CleanupLevel::light);
    EXPECT_TRUE(call.enabled);
    EXPECT_EQ(call.language, u"en"_s);
    EXPECT_EQ(rig.polisher.warmUps, 1);
    EXPECT_GE(rig.speechModel.warmUps, 2); // at the start of the take and before transcribing
    EXPECT_TRUE(rig.toasts.empty());

    ASSERT_EQ(rig.state->sessions().entries().size(), 1u);
    const DictationEntry& entry = rig.state->sessions().entries()[0];
    EXPECT_EQ(entry.polished, u"Ship it on friday."_s);
    EXPECT_EQ(entry.raw, u"ship it on friday"_s);
    EXPECT_DOUBLE_EQ(entry.durationSec, 1.5);
    // The model ran on this text, so it does not count as raw; the failing cases further down
    // expect the opposite.
    EXPECT_FALSE(entry.isRawBorn);
    EXPECT_EQ(entry.wordCountStored, 4);
    // Counts the inserted text, not the transcript: "Ship it on friday." has 18 characters, the
    // transcript 17.
    EXPECT_EQ(rig.state->sessions().keystrokesSaved(), 18);

    const auto lines = rig.activityLines();
    ASSERT_EQ(lines.size(), 1u);
    const auto record = recordOf(lines[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->appBundleID, rig.context.bundleID);
    EXPECT_EQ(record->appName, rig.context.appName);
    EXPECT_EQ(record->windowTitle, rig.context.windowTitle);
    EXPECT_DOUBLE_EQ(record->durationSec, 1.5);
    EXPECT_EQ(record->mode, u"other"_s);
    EXPECT_EQ(record->style, u"formal"_s);
    EXPECT_EQ(record->cleanup, u"light"_s);
    EXPECT_TRUE(record->polishEnabled);
    // The style came from the defaults and was not picked in the menu.
    EXPECT_FALSE(record->modeOverrideActive);
    EXPECT_EQ(record->detectedLanguage, u"en"_s);
    EXPECT_TRUE(record->modelRan);
    EXPECT_EQ(record->polishPath, u"modelRan"_s);
    EXPECT_EQ(record->tier, u"flash"_s);
    EXPECT_TRUE(record->loadWasCold);
    // The two times come from the scripted result with their fractions. The log line below prints
    // them as whole numbers, 12 and 34.
    EXPECT_DOUBLE_EQ(record->loadMs, 12.5);
    EXPECT_DOUBLE_EQ(record->generateMs, 34.5);
    // The real time differs from run to run, so it only has to be above zero.
    EXPECT_GT(record->transcribeMs, 0.0);
    EXPECT_EQ(record->raw, u"ship it on friday"_s);
    EXPECT_EQ(record->polished, u"Ship it on friday."_s);
    ASSERT_TRUE(record->wavFile);
    // A WAV header of 44 bytes, then two bytes for each sample: 44 + 48'000 = 48'044 bytes.
    EXPECT_EQ(QFileInfo(rig.dir.path() + u"/data/recordings/"_s + *record->wavFile).size(), 44 + 2 * 24'000);

    const QStringList said = pipelineLines(log.take());
    // The exact number matters: an extra line from the pipeline fails the test even if the six
    // expected ones are there.
    ASSERT_EQ(said.size(), 6) << said.join(u'\n').toStdString();
    EXPECT_EQ(said[0], u"I pipeline: transcribing 24000 samples (1.5s)"_s);
    EXPECT_TRUE(said[1].startsWith(u"I pipeline: transcribed 17 chars in "_s)) << said[1].toStdString();
    EXPECT_TRUE(said[1].endsWith(u"ms"_s));
    EXPECT_EQ(said[2], u"I pipeline: polish begin tier=flash cat=other style=formal cleanup=light lang=en"_s);
    EXPECT_EQ(said[3], u"I pipeline: polish end path=modelRan modelRan=true loadMs=12 genMs=34"_s);
    // The log gives the length and the application, not the text itself.
    EXPECT_EQ(said[4], u"I pipeline: inserting 18 chars into Text Editor"_s);
    EXPECT_EQ(said[5], u"I pipeline: done"_s);
}

TEST(DictationPipelineTest, NothingThatWasSaidReachesTheLog) {
    LogCapture log;
    DictationRig rig;
    rig.speechModel.answer = [](std::size_t) {
        // The first value is the error, absent here, and the second the transcript.
        return quorvel::SpeechTranscriber::Outcome{std::nullopt, u"my pin is secret"_s};
    };
    rig.dictate(1, 16'000);
    ASSERT_TRUE(rig.runUntilEnded(1));
    rig.activityLines(); // the archive's summary line too
    expectNothingSaidIn(log.take(), {u"pin"_s, u"secret"_s});
}

// What reaches the field, the history and the archive when polish does not give a polished text.
TEST(DictationPipelineTest, WhenPolishFailsOrNeverAnswersTheTranscriptIsInsertedAndTheReasonRecorded) {
    // path and modelRan are what the archive has to record about the failure. The text that lands
    // is the plain transcript in all three cases.
    struct Case {
        const char* name;
        std::function<PolishResult(const ScriptedPolisher::Call&)> result; // none: never answers
        QString path;
        bool modelRan;
    };
    const Case cases[] = {
        {"the model failed",
         [](const auto& call) {
             return PolishResult{call.raw, false, u"generateFailed"_s, u"flash"_s, true, 9, 3};
         },
         u"generateFailed"_s, false},
        {"the model ran and answered nothing",
         [](const auto&) { return PolishResult{QString(), true, u"modelRan"_s, u"flash"_s, false, 0, 3}; },
         u"modelRan"_s, true},
        {"the model never answers", {}, u"timedOut"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DictationRig rig;
        // Without a scripted result the polisher holds its answer, which is how "never answers" is
        // played.
        rig.polisher.hold = !c.result;
        // Assigned only when there is one, since an empty function would replace the rig's own.
        if (c.result) rig.polisher.result = c.result;
        rig.dictate(1, 32'000);
        if (!c.result) {
            // Waits until polish has been asked. If the clock moved before that, the time would
            // not count against the deadline.
            ASSERT_TRUE(rig.runUntil([&] { return rig.polisher.calls.size() == 1; }));
            // The deadline depends on the length of the take: 32'000 samples are 2.0 seconds. One
            // millisecond short of it nothing may be inserted, and the next one brings the
            // transcript.
            rig.desktop.clock.advance(DictationCoordinator::polishDeadline(2.0) - 1ms);
            QCoreApplication::processEvents();
            EXPECT_TRUE(rig.desktop.field->value.isEmpty()) << "not before the deadline";
            rig.desktop.clock.advance(1ms);
        }
        ASSERT_TRUE(rig.runUntilEnded(1));
        EXPECT_EQ(rig.stagesOf(1).back(), Stage::done);
        EXPECT_EQ(rig.desktop.field->value, u"ship it on friday"_s);
        ASSERT_EQ(rig.state->sessions().entries().size(), 1u);
        EXPECT_EQ(rig.state->sessions().entries()[0].polished, u"ship it on friday"_s);
        // This goes by whether the model ran, not by which text was used. An answer of nothing
        // still counts as a run, so that entry is not marked raw although it holds the transcript.
        EXPECT_EQ(rig.state->sessions().entries()[0].isRawBorn, !c.modelRan);
        // "ship it on friday" has 17 characters, one less than the polished text, as there is no
        // full stop.
        EXPECT_EQ(rig.state->sessions().keystrokesSaved(), 17);
        const auto record = recordOf(rig.activityLines().at(0));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->polishPath, c.path);
        EXPECT_EQ(record->polished, u"ship it on friday"_s);
        EXPECT_TRUE(rig.toasts.empty());

        if (!c.result) {
            const QStringList said = pipelineLines(log.take());
            EXPECT_EQ(said.filter(u"E pipeline: polish timed out after "_s).size(), 1);
            // The end line is logged for a timeout as well, so each begin keeps its end. The time
            // is left open because it is measured.
            EXPECT_EQ(
                said.filter(u"I pipeline: polish end path=timedOut modelRan=false loadMs=0 genMs="_s).size(),
                1);
            // The answer that comes after all is dropped: nothing more is typed or kept.
            rig.polisher.answer(0);
            // Gives the late answer time to do damage before the field, the history and the stages
            // are looked at again.
            rig.settle();
            EXPECT_EQ(rig.desktop.field->value, u"ship it on friday"_s);
            EXPECT_EQ(rig.state->sessions().entries().size(), 1u);
            EXPECT_EQ(rig.stagesOf(1).back(), Stage::done);
        }
    }
}

// What fails to go in is kept (the history, the archive and the clipboard have it), except what was
// said for a password field: that is a secret, and no trace of it stays, neither its text nor its audio.
TEST(DictationPipelineTest, WhenInsertionFailsTheTextGoesToTheClipboardExceptForAPasswordField) {
    struct Case {
        const char* name;
        std::function<void(DictationRig&)> setUp;
        bool copied;
        QString toast;
        Stage last;
    };
    // The first case loses nothing, so it ends as done with a message that the text was copied.
    // The second has nowhere to put the text and ends as failed.
    const Case cases[] = {
        {"the desktop takes no keystrokes", [](DictationRig& rig) { rig.desktop.available = false; }, true,
         u"Copied, couldn't paste into Text Editor"_s, Stage::done},
        {"a password field", [](DictationRig& rig) { rig.desktop.field->secure = true; }, false,
         u"Cannot paste into a sensitive field."_s, Stage::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DictationRig rig;
        // Puts something of the user's on the clipboard first. In the password case it has to be
        // there unchanged afterwards.
        rig.desktop.pasteboard.content = {{u"text/plain"_s, "the user's own"}};
        c.setUp(rig);
        rig.dictate(1, 16'000);
        ASSERT_TRUE(rig.runUntilEnded(1));
        EXPECT_EQ(rig.stagesOf(1).back(), c.last);
        EXPECT_EQ(rig.desktop.pasteboard.text(), c.copied ? u"Ship it on friday."_s : u"the user's own"_s);
        EXPECT_EQ(rig.toasts, std::vector<QString>{c.toast});
        // One number for the history, the archive and the audio files: a take is kept in all three
        // or in none.
        const std::size_t kept = c.copied ? 1 : 0;
        EXPECT_EQ(rig.state->sessions().entries().size(), kept);
        EXPECT_EQ(rig.state->sessions().keystrokesSaved(), c.copied ? 18 : 0);
        EXPECT_EQ(rig.activityLines().size(), kept);
        // Saving of audio has to be on; otherwise the missing file in the password case would
        // prove nothing.
        ASSERT_TRUE(rig.state->saveRecordings());
        EXPECT_EQ(QDir(rig.dir.path() + u"/data/recordings/audio"_s).entryList(QDir::Files).size(),
                  qsizetype(kept));
        const QStringList said = pipelineLines(log.take());
        // Both cases log the failure once, including the one that is shown as done.
        EXPECT_TRUE(said.filter(u"E pipeline: insert failed ("_s).size() == 1)
            << said.join(u'\n').toStdString();
    }
}

TEST(DictationPipelineTest, TheTakeKeepsTheApplicationItStartedInAndItsStyle) {
    DictationRig rig;
    rig.desktop.front = {u"org.telegram.desktop"_s, u"Telegram"_s, u"Saved Messages"_s};
    rig.coordinator.start(1);
    ASSERT_TRUE(rig.capturing());
    rig.source->feed(std::vector<float>(16'000, 0.1f));
    // The user changes windows before the key comes up. Telegram, in front at the start, must
    // decide the style and stand in the record, not Files.
    rig.desktop.front = {u"org.gnome.Nautilus"_s, u"Files"_s, u"Home"_s};
    rig.coordinator.finish();
    ASSERT_TRUE(rig.runUntilEnded(1));

    // Worked out from the state instead of written down, so the test follows a change of the
    // default style for messaging.
    const PipelineParams expected = pipelineParams(rig.state->resolvedStyle(AppCategory::messaging));
    ASSERT_EQ(rig.polisher.calls.size(), 1u);
    EXPECT_EQ(rig.polisher.calls[0].category, expected.category);
    EXPECT_EQ(rig.polisher.calls[0].style, expected.style);
    EXPECT_EQ(rig.polisher.calls[0].cleanup, expected.cleanup);
    // What polish starts with under those settings ran ahead, from the start of the take.
    using Settings = ScriptedPolisher::Settings;
    // One preparation, with the same three settings that the polish call used later. With others
    // the work done ahead would not fit the call.
    EXPECT_EQ(rig.polisher.prepared,
              (std::vector<Settings>{{expected.category, expected.style, expected.cleanup}}));
    const auto record = recordOf(rig.activityLines().at(0));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->appName, u"Telegram"_s);
    EXPECT_EQ(record->windowTitle, u"Saved Messages"_s);

    // A style picked in the menu wins over the category, and the record says so.
    rig.state->setActiveStyleOverride(WritingStyle::excited);
    rig.dictate(2, 16'000);
    ASSERT_TRUE(rig.runUntilEnded(2));
    EXPECT_EQ(rig.polisher.calls[1].style, TextStyle::excited);
    EXPECT_TRUE(recordOf(rig.activityLines().at(1))->modeOverrideActive);
}

TEST(DictationPipelineTest, ATakeStartedWhileTheLastOnePolishesRunsItsOwnPipeline) {
    DictationRig rig;
    // The length tells the takes apart: 16'000 samples give "first", the 20'000 of take 2 give
    // "second".
    rig.speechModel.answer = [](std::size_t n) {
        return quorvel::SpeechTranscriber::Outcome{std::nullopt, n == 16'000 ? u"first"_s : u"second"_s};
    };
    // Keeps take 1 in its polishing stage, so that take 2 really overlaps it.
    rig.polisher.hold = true;
    rig.dictate(1, 16'000);
    ASSERT_TRUE(rig.runUntil([&] { return rig.polisher.calls.size() == 1; }));
    rig.dictate(2, 20'000);
    ASSERT_TRUE(rig.runUntil([&] { return rig.polisher.calls.size() == 2; }));
    // Answers the second call first. Take 2 must end by itself, without waiting for the older
    // take.
    rig.polisher.answer(1);
    ASSERT_TRUE(rig.runUntilEnded(2));
    EXPECT_FALSE(rig.ended(1));
    rig.polisher.answer(0);
    ASSERT_TRUE(rig.runUntilEnded(1));

    EXPECT_EQ(rig.stagesOf(1), (Stages{Stage::transcribing, Stage::warming, Stage::polishing, Stage::done}));
    EXPECT_EQ(rig.stagesOf(2), (Stages{Stage::transcribing, Stage::warming, Stage::polishing, Stage::done}));
    // Each report names its take; they come in the order they happen.
    const auto doneAt = [&](TakeId take) {
        // Gives the position of the take's done report in the list of all reports. If it were
        // missing, the result would be the length of the list, but the checks above rule that out.
        return std::find(rig.stages.begin(), rig.stages.end(), std::pair{take, Stage::done}) -
               rig.stages.begin();
    };
    EXPECT_LT(doneAt(2), doneAt(1));
    // The texts go in as they are finished, not as they were spoken, and nothing is put between
    // them.
    EXPECT_EQ(rig.desktop.field->value, u"Second.First."_s);
    EXPECT_EQ(rig.speechModel.transcribed, (std::vector<std::size_t>{16'000, 20'000}));
}

// The steps that end a take without text: each reports `failed`, and only a broken recogniser says so.
TEST(DictationPipelineTest, ATakeWithoutTextFailsQuietlyUnlessTheRecogniserBroke) {
    struct Case {
        const char* name;
        std::size_t samples;
        std::optional<QString> warmUpError;
        std::optional<QString> transcriptionError;
        QString logLine;
        std::vector<QString> toasts;
    };
    // A tenth of a second is 1'600 samples, so 1'599 falls just short. That take has audio but
    // gives an empty transcript, and its log line differs from that of a take with no samples.
    const Case cases[] = {
        {"no samples", 0, {}, {}, u"I pipeline: empty take (0 samples) -> failed"_s, {}},
        {"under a tenth of a second", 1'599, {}, {}, u"I pipeline: empty transcript -> failed"_s, {}},
        {"the model does not load",
         16'000,
         u"The speech model could not be loaded: no file"_s,
         {},
         u"E pipeline: transcription threw: The speech model could not be loaded: no file"_s,
         {u"Transcription failed"_s}},
        {"the transcription fails",
         16'000,
         {},
         u"The speech model failed on this recording."_s,
         u"E pipeline: transcription threw: The speech model failed on this recording."_s,
         {u"Transcription failed"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DictationRig rig;
        // Fails the loading of the model, while the error set below fails the transcription
        // itself. Both reach the user as the same message, and the log keeps the exact reason.
        rig.speechModel.warmUpError = c.warmUpError;
        // Replaced only for the case that needs it; the others keep the rig's usual answer.
        if (c.transcriptionError)
            rig.speechModel.answer = [&](std::size_t) {
                return quorvel::SpeechTranscriber::Outcome{c.transcriptionError, {}};
            };
        rig.coordinator.start(1);
        ASSERT_TRUE(rig.capturing());
        // With zero samples nothing is fed at all, so the recorder hands over an empty take.
        if (c.samples) rig.source->feed(std::vector<float>(c.samples, 0.1f));
        rig.coordinator.finish();
        ASSERT_TRUE(rig.runUntilEnded(1));
        EXPECT_EQ(rig.stagesOf(1).back(), Stage::failed);
        EXPECT_EQ(rig.toasts, c.toasts);
        EXPECT_TRUE(pipelineLines(log.take()).contains(c.logLine));
        // All four cases end before polish, so nothing can reach the field, the history or the
        // archive.
        EXPECT_TRUE(rig.polisher.calls.empty());
        EXPECT_TRUE(rig.desktop.field->value.isEmpty());
        EXPECT_TRUE(rig.state->sessions().entries().empty());
        EXPECT_TRUE(rig.activityLines().empty());
        EXPECT_FALSE(rig.coordinator.isCapturing());
    }
}

// The history counts words between spaces, line feeds and tabs, and keystrokes as the characters a
// user sees.
TEST(DictationPipelineTest, TheHistoryCountsWordsAndCharactersAsTheUserSeesThem) {
    struct Case {
        QString text;
        qint64 words;
        qint64 characters;
    };
    // In the first text the double space makes no empty word, and the final line feed counts as a
    // character: 5 + 2 + 5 + 1 + 4 + 1 = 18. In the last, the e with its combining accent is one
    // character and so is the thumb with its skin tone: 4 + 1 + 4 + 1 + 1 = 11, although the
    // string holds 15 UTF-16 units.
    const Case cases[] = {
        {u"three  words\there\n"_s, 3, 18},
        {u"two\r\nlines"_s, 2, 9}, // CR LF is one character, and a line break between two words
        {u"caf\u00e9 cafe\u0301 \U0001F44D\U0001F3FD"_s, 3, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        DictationRig rig;
        // With polish off the text arrives unchanged, so the counts belong to exactly the string
        // in the table.
        rig.state->setPolishEnabled(false);
        rig.speechModel.answer = [&](std::size_t) {
            return quorvel::SpeechTranscriber::Outcome{std::nullopt, c.text};
        };
        rig.dictate(1, 16'000);
        ASSERT_TRUE(rig.runUntilEnded(1));
        ASSERT_EQ(rig.state->sessions().entries().size(), 1u);
        // The words are counted when the entry is made and stored with it, while the keystrokes
        // are a total over the history, here of one entry.
        EXPECT_EQ(rig.state->sessions().entries()[0].wordCountStored, c.words);
        EXPECT_EQ(rig.state->sessions().keystrokesSaved(), c.characters);
    }
}

} // namespace
