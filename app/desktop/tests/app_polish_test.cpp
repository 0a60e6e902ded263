// Polish as a user sets it up in the running application (scripts/run-app on a private X desktop with a
// tray host, a private sound server whose microphone hears espeak-ng, the speech runtime's tiny model in
// place and no polish tier yet): in the Models pane the default tier, served by qv-backend on 127.0.0.1
// (the language-model runtime's tiny fixture, packed), downloads, verifies, unpacks and shows as active,
// and the next take is polished by it; a word added in the Vocabulary pane reaches the correction of the
// take after that.
//
// Where the controls sit, and what the window should show, is read from the same window laid out in this
// process over a copy of the application's files. The fixture models do not hear real words: the
// checks are what the history and the activity log record of each take, and the correction's own log
// line (it gives the number of words and whether the transcript changed, never the words).
#include "BackendServerProcess.h"
#include "ExpectedWindow.h"
#include "ManualClock.h"
#include "RunningApp.h"
#include "TierFixtures.h"
#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/core/stores/DictationRecord.h"
#include "quorvel/engine/DictionaryCorrector.h"

#include <QRegularExpression>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using namespace test; // the running application's helpers

// The activity log's last record: the take's texts and its polish.
std::optional<DictationRecord> lastRecord(const QString& data) {
    const QStringList lines = QString::fromUtf8(test::readAll(data + u"/recordings/activity.jsonl"_s))
                                  .split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) return std::nullopt;
    return DictationRecord::fromJson(nlohmann::json::parse(lines.last().toStdString(), nullptr, false));
}

// The newest history entry.
std::optional<nlohmann::json> newestEntry(const QString& data) {
    const auto sessions = test::jsonFile(data + u"/history/sessions.json"_s);
    if (!sessions || !sessions->is_array() || sessions->empty()) return std::nullopt;
    return sessions->front();
}

// The row that holds a control: its nearest container nearly as wide as the page.
QWidget* rowOf(QWidget* control) {
    QWidget* row = control;
    while (row->parentWidget() && row->width() < 500)
        row = row->parentWidget();
    return row;
}

// The longest word of letters in `text`, respelled as a user's vocabulary would hold it: the same
// letters in other capitals, so that the correction has something to change.
QString respelledWordOf(const QString& text) {
    QString longest;
    for (const QString& word : text.split(QRegularExpression(u"[^\\p{L}]+"_s), Qt::SkipEmptyParts))
        if (word.size() > longest.size()) longest = word;
    if (longest.isEmpty()) return {};
    return longest == longest.toUpper() ? longest.left(1) + longest.mid(1).toLower() : longest.toUpper();
}

TEST(AppPolishTest, ATierDownloadedInModelsPolishesTheNextTakeAndAWordAddedInVocabularyReachesTheOneAfter) {
    test::TakeDesktop desktop;
    ASSERT_TRUE(desktop.start(test::TierInPlace::none));
    test::PulseTestSession& sound = *desktop.sound;
    const QString data = ModelPaths::appSupport();

    // The server offers the default tier, Flash.
    QTemporaryDir served;
    const QString model = served.filePath(u"model"_s);
    ASSERT_TRUE(test::copyLmFixture("qwen3-f32", model));
    ASSERT_TRUE(test::writeAll(model + u"/tokenizer_config.json"_s,
                               R"({"tokenizer_class": "TokenizersBackend", "eos_token": "<|im_end|>"})"));
    test::packTier(model, u"flash"_s, u"2025.1"_s, served.filePath(u"site"_s));
    test::BackendServerProcess server(served.filePath(u"site"_s));

    // The window laid out here asks no server: only the application's requests reach this one.
    qputenv("QUORVEL_BACKEND_URL", "http://127.0.0.1:9/");
    const auto unset = qScopeGuard([] { qunsetenv("QUORVEL_BACKEND_URL"); });
    // Made before the application starts: a download manager clears what it finds half done.
    LLMDownloadManager downloads;
    test::ManualClock clock;
    UpdateController updates(UpdateControllerEnvironment{nullptr, &clock, &downloads});
    QProcessEnvironment backend;
    backend.insert(u"QUORVEL_BACKEND_URL"_s, server.url().toString());
    RunningApp app(QStringLiteral(QV_APP), backend);
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();

    const std::optional<test::Tray> tray = test::Tray::of(app);
    ASSERT_TRUE(tray);
    const std::optional<Window> main = tray->openMainWindow();
    ASSERT_TRUE(main);
    const auto click = [&](QPoint at) {
        ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, main->id}));
        ASSERT_TRUE(xdotool({u"mousemove"_s, u"--sync"_s, u"--window"_s, main->id, QString::number(at.x()),
                             QString::number(at.y())}));
        ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
    };
    // Waits until the application's window shows in `rect` what the window laid out here shows there;
    // both pictures are kept as `name` and `name`-expected.
    const auto shows = [&](ExpectedWindow& expected, const QRect& rect, const QString& name) {
        const QImage wanted = expected.shot();
        QImage shown;
        const bool same = waitFor(
            [&] {
                shown = capture(*main);
                return differing(shown, wanted, rect) < 0.01;
            },
            20000);
        keepScreenshot(shown, name);
        keepScreenshot(wanted, name + u"-expected"_s);
        return same;
    };

    // A click on the sidebar's item for `pane`, then the wait until the pane shows the row of the control
    // named `name`, as laid out here (`control`, in the window laid out here).
    const auto goTo = [&](ExpectedWindow& expected, Pane pane, const QString& name, const QString& shot,
                          QWidget*& control) {
        QWidget* item = expected.named(Panes::title(pane));
        ASSERT_NE(item, nullptr);
        const QPoint itemAt = expected.centreOf(item);
        expected.state->setPane(pane);
        control = expected.named(name);
        ASSERT_NE(control, nullptr);
        click(itemAt);
        ASSERT_TRUE(shows(expected, expected.rectOf(rowOf(control)), shot));
    };

    // The text lands in an xterm; each take is the same sentence.
    QTemporaryDir notesDir;
    QProcess xterm; // ends with its display
    const std::optional<Window> notes = test::startNotes(xterm, notesDir.filePath(u"typed.txt"_s));
    ASSERT_TRUE(notes);
    // A take of the same sentence each time, polished by Flash: the model ran on the tier, and the
    // history keeps the text as a polished one. `record` is its line in the activity log.
    int takes = 0;
    const auto polishedTake = [&](std::optional<DictationRecord>& record) {
        ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, notes->id}));
        ASSERT_TRUE(test::speakTake(sound, app, u"Please send the quarterly report to the whole team."_s))
            << app.log().constData();
        ++takes;
        ASSERT_TRUE(app.loggedTimes("pipeline: done", takes, 120000)) << app.log().constData();
        // The history and the activity log are written after the text is in.
        ASSERT_TRUE(waitFor([&] {
            const auto sessions = test::jsonFile(data + u"/history/sessions.json"_s);
            return sessions && sessions->is_array() && int(sessions->size()) == takes &&
                   test::readAll(data + u"/recordings/activity.jsonl"_s).count('\n') == takes;
        })) << app.log().constData();
        record = lastRecord(data);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->tier, u"flash"_s);
        EXPECT_EQ(record->polishPath, u"modelRan"_s) << app.log().constData();
        EXPECT_TRUE(record->modelRan);
        const auto entry = newestEntry(data);
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->value("isRawBorn", true));
        EXPECT_EQ(QString::fromStdString(entry->value("polished", std::string())), record->polished);
    };

    // Models: Flash is offered for download.
    {
        ExpectedWindow expected(data, &updates, &downloads);
        QWidget* download = nullptr;
        goTo(expected, Pane::models, u"Download Flash"_s, u"app-models-offered"_s, download);
        if (HasFatalFailure()) return;

        // Its download control: the archive comes from the server, and the tier is installed.
        click(expected.centreOf(download));
    }
    ASSERT_TRUE(waitFor(
        [] {
            const auto manifest = TierManifest::load();
            return manifest && manifest->isDeployed(u"flash"_s);
        },
        120000))
        << app.log().constData();
    EXPECT_EQ(TierManifest::load()->tiers.at(u"flash"_s).version, u"2025.1"_s);
    EXPECT_EQ(server.takeRequests().filter(u"GET /v1/model/flash"_s).size(), 1);

    // The row then shows Flash active, at the version served.
    {
        ExpectedWindow expected(data, &updates, &downloads);
        expected.state->setPane(Pane::models);
        QWidget* active = expected.named(u"Flash"_s);
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(expected.named(u"Download Flash"_s), nullptr);
        EXPECT_EQ(expected.named(u"Make Flash active"_s), nullptr);
        EXPECT_TRUE(shows(expected, expected.rectOf(rowOf(active)), u"app-models-active"_s));
    }

    // The next take is polished by it.
    std::optional<DictationRecord> polished;
    polishedTake(polished);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(app.log().contains("polish: vocabulary")) << "no vocabulary yet, nothing to correct";

    // Vocabulary: a word the recogniser hears in that sentence, in other capitals.
    const QString word = respelledWordOf(polished->raw);
    ASSERT_FALSE(word.isEmpty()) << "heard \"" << polished->raw.toStdString() << '"';
    {
        ExpectedWindow expected(data, &updates, &downloads);
        QWidget* field = nullptr;
        goTo(expected, Pane::vocabulary, u"Word or name to add"_s, u"app-vocabulary-empty"_s, field);
        if (HasFatalFailure()) return;
        click(expected.centreOf(field));
        ASSERT_TRUE(typeKeys({u"type"_s, u"--delay"_s, u"60"_s, word}));
        ASSERT_TRUE(typeKeys({u"key"_s, u"Return"_s}));
    }
    const bool saved = waitFor([&] {
        const auto words = test::jsonFile(data + u"/vocabulary.json"_s);
        return words && words->dump().find(word.toStdString()) != std::string::npos;
    });
    ASSERT_TRUE(saved) << "typed \"" << word.toStdString() << "\" (heard \"" << polished->raw.toStdString()
                       << "\"), saved:\n"
                       << test::readAll(data + u"/vocabulary.json"_s).constData();
    {
        // The page lists it as the window laid out here lists the saved word.
        ExpectedWindow expected(data, &updates, &downloads);
        expected.state->setPane(Pane::vocabulary);
        QWidget* remove = expected.named(u"Remove "_s + word);
        ASSERT_NE(remove, nullptr);
        EXPECT_TRUE(shows(expected, expected.rectOf(rowOf(remove)), u"app-vocabulary-word"_s));
    }

    // The take after: the correction reads the new word before the model does. The random-weight
    // recogniser need not hear the same letters twice, so whether the word changes this transcript is
    // the corrector's to say; the take's correction must have the word and agree with it.
    std::optional<DictationRecord> corrected;
    polishedTake(corrected);
    if (HasFatalFailure()) return;
    const std::string heard = corrected->raw.toStdString();
    const bool changes = DictionaryCorrector::correct(heard, {word.toStdString()}) != heard;
    EXPECT_TRUE(app.log().contains(changes ? "polish: vocabulary terms=1 changed=yes"
                                           : "polish: vocabulary terms=1 changed=no"))
        << "the word \"" << word.toStdString() << "\", heard \"" << heard << "\"\n"
        << app.log().constData();
}

} // namespace
} // namespace quorvel
