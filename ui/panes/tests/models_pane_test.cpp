// The Models pane against the real tier download manager and update controller, with tier archives
// served by `qv-backend serve` on 127.0.0.1 (a dropped connection and a stalled one among them), and
// against the real speech recogniser service with a scripted installer standing in for the network.
#include "BackendServerProcess.h"
#include "ModelRowParts.h"
#include "ModelsView.h"
#include "PaneText.h"
#include "ScriptedInstaller.h"
#include "TierPaneModel.h"
#include "TierPaneTest.h"
#include "TrailingControl.h"
#include "quorvel/core/speech/ModelDownloadManager.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/kit/DownloadBar.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/QVToggle.h"

#include <QRegularExpression>
#include <QTextLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::named;
using test::waitUntil;
using Kind = TrailingSpec::Kind;
using Tag = TrailingSpec::Tag;

class ModelsPaneTest : public test::TierPaneTest {
protected:
    // Both tiers packed from small random models, "light" 1.0 and "flash" 1.0.
    void serve() {
        offered[u"light"_s] = offer(u"light"_s, u"1.0"_s, 1);
        offered[u"flash"_s] = offer(u"flash"_s, u"1.0"_s, 2);
    }
    void open(ParakeetTranscriber* speech = nullptr, ModelDownloadManager* speechDownload = nullptr) {
        view = new ModelsView(services(speech, speechDownload));
        page = std::make_unique<test::PaneStage>(view);
    }
    TrailingSpec shown(const QString& tier) const { return view->tierControl(tier)->spec(); }
    QWidget* button(const QString& name) const { return named<QWidget>(*view, name); }

    std::map<QString, RemoteTier> offered;
    ModelsView* view = nullptr;
};

TEST_F(ModelsPaneTest, WithNothingInstalledEveryTierOffersItsDownload) {
    open();
    page->shot(u"models-nothing-installed"_s);
    for (const PolishTier& tier : rig.state->polishTiers()) {
        EXPECT_EQ(shown(tier.id), TrailingSpec::of(Kind::download)) << tier.id.toStdString();
        EXPECT_NE(button(u"Download "_s + tier.name), nullptr);
    }
    EXPECT_NE(named(*view, u"Fastest, 1B\nDownload size 0.6\u00A0GB"_s), nullptr);
    EXPECT_NE(named(*view, u"Best, the default\nDownload size 1.0\u00A0GB"_s), nullptr);
    // The backend cannot be reached: the press says so, and the row keeps its button.
    test::click(button(u"Download Light"_s));
    ASSERT_TRUE(waitUntil([&] { return rig.state->toast().has_value(); }));
    EXPECT_EQ(*rig.state->toast(), u"Couldn't reach the update server"_s);
    EXPECT_EQ(shown(u"light"_s), TrailingSpec::of(Kind::download));
}

// At the main window's default size each row's text has the width beside its control, and its lines
// stay whole there; a size, wherever a line breaks, never leaves its unit behind.
TEST_F(ModelsPaneTest, AtTheDefaultSizeTheRowsTextsKeepTheirLinesAndSizesWhole) {
    open();
    for (int ratio : {1, 2})
        page->shot(u"models-default-size"_s, ratio);
    for (ModelRow* row : view->findChildren<ModelRow*>()) {
        // The control ends where the card's content does; only its button's shadow reaches further.
        const auto* control = row->findChild<TrailingControl*>();
        ASSERT_NE(control, nullptr);
        for (auto* button : control->findChildren<QAbstractButton*>())
            EXPECT_EQ(button->mapTo(row, QPoint(button->width(), 0)).x(), row->width() - ModelRow::overhang);
        for (PaneText* text : row->findChildren<PaneText*>(Qt::FindDirectChildrenOnly))
            EXPECT_GE(text->width(), text->sizeHint().width()) << text->text().toStdString();
    }
    const QRegularExpression size(u"[0-9.]+[ \\x{00A0}][MG]B"_s);
    int metas = 0;
    for (ModelRow* row : view->findChildren<ModelRow*>()) {
        EXPECT_FALSE(row->isTrailingBelow());
        for (PaneText* text : row->findChildren<PaneText*>()) {
            if (!text->text().contains(u" size "_s)) continue;
            ++metas;
            // The lines as the text lays itself out at its width.
            QTextLayout layout(QString(text->text()).replace(u'\n', QChar::LineSeparator),
                               Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2));
            QTextOption wrapping;
            wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(wrapping);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(text->width());
                lines << layout.text().mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            EXPECT_TRUE(lines.last().contains(size)) << lines.join(u" | "_s).toStdString();
        }
    }
    EXPECT_EQ(metas, 3) << "the speech model and both tiers";
}

// From the row: a download that breaks off shows its message and "Retry"; the retry resumes, verifies,
// unpacks and installs, and the row offers "Make active". Meanwhile another tier's download shows its
// bar.
TEST_F(ModelsPaneTest, ADownloadFailsIsRetriedAndInstallsThenMakeActive) {
    serve();
    const qint64 half = offered[u"light"_s].bytes / 2;
    test::BackendServerProcess server(served(), {u"--drop"_s, u"v1/model/light:%1"_s.arg(half), u"--stall"_s,
                                                 u"v1/model/flash:%1"_s.arg(offered[u"flash"_s].bytes / 2)});
    qputenv("QUORVEL_BACKEND_URL", server.url().toString().toUtf8());
    open();

    test::click(button(u"Download Light"_s));
    ASSERT_TRUE(waitUntil([&] { return shown(u"light"_s).kind == Kind::failed; }));
    EXPECT_FALSE(shown(u"light"_s).text.isEmpty());
    page->shot(u"models-failed"_s);

    test::click(button(u"Retry Light"_s));
    ASSERT_TRUE(waitUntil([&] { return shown(u"light"_s).kind == Kind::installed; }));
    EXPECT_EQ(shown(u"light"_s), TrailingSpec::installed(false, Tag::makeActive));
    EXPECT_NE(named(*view, u"Fastest, 1B\nVersion 1.0"_s), nullptr) << "the meta gives the installed version";
    EXPECT_TRUE(view->tiers().manifest()->isDeployed(u"light"_s));

    // The other tier's download stalls half way: its bar stays there.
    test::click(button(u"Download Flash"_s));
    ASSERT_TRUE(waitUntil([&] {
        const TrailingSpec s = shown(u"flash"_s);
        return s.kind == Kind::progress && s.fraction >= 0.45; // half of an archive of any length
    }));
    ASSERT_NE(view->tierControl(u"flash"_s)->bar(), nullptr);
    page->shot(u"models-downloading"_s);
    // Beside the tier's name a bar would leave the text a sliver of the half-width card: it goes under.
    auto* flashRow = qobject_cast<ModelRow*>(view->tierControl(u"flash"_s)->parentWidget());
    ASSERT_NE(flashRow, nullptr);
    EXPECT_TRUE(flashRow->isTrailingBelow());
    auto* lightRow = qobject_cast<ModelRow*>(view->tierControl(u"light"_s)->parentWidget());
    EXPECT_FALSE(lightRow->isTrailingBelow()) << "a button fits beside the text";

    test::click(button(u"Make Light active"_s));
    EXPECT_EQ(log.calls, QStringList{u"makePolishModelActive(light)"_s});
}

TEST_F(ModelsPaneTest, WhileATierWarmsNoOtherCanBeMadeActive) {
    // Both installed, "flash" active.
    install(u"light"_s, u"1.0"_s);
    install(u"flash"_s, u"1.0"_s);
    open();
    EXPECT_EQ(shown(u"flash"_s), TrailingSpec::installed(false, Tag::active));
    EXPECT_EQ(shown(u"light"_s), TrailingSpec::installed(false, Tag::makeActive));
    page->shot(u"models-installed"_s);

    rig.state->setActivatingTierID(u"flash"_s);
    EXPECT_EQ(shown(u"flash"_s), TrailingSpec::installed(false, Tag::warming));
    EXPECT_EQ(shown(u"light"_s), TrailingSpec::installed(false, Tag::makeActive, false));
    EXPECT_FALSE(button(u"Make Light active"_s)->isEnabled());
    test::click(button(u"Make Light active"_s));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_NE(named(*view, u"Warming up…"_s), nullptr);
    page->shot(u"models-warming"_s);

    rig.state->setActivatingTierID(std::nullopt);
    EXPECT_TRUE(button(u"Make Light active"_s)->isEnabled());
}

// A manifest naming a folder that is not a plain name inside models/llm never makes its tier
// installed, however complete that folder is: nothing outside models/llm is ever read as a model.
TEST_F(ModelsPaneTest, ATierWhoseFolderIsNotAPlainNameIsNotInstalled) {
    const QString outside = ModelPaths::appSupport() + u"/models/outside"_s;
    test::writeModelFolder(outside, 1000);
    test::writeModelFolder(ModelPaths::llm() + u"/flash"_s, 1000);
    ASSERT_TRUE(test::writeAll(TierManifest::path(), R"({"schema": 1, "defaultTier": "flash", "tiers": {
        "light": {"displayName": "Light", "folder": "../outside", "version": "1", "blurb": ""},
        "flash": {"displayName": "Flash", "folder": "flash", "version": "1", "blurb": ""},
        "../outside": {"displayName": "X", "folder": "flash", "version": "1", "blurb": ""}}})"));
    open();
    EXPECT_EQ(shown(u"light"_s), TrailingSpec::of(Kind::download));
    EXPECT_EQ(shown(u"flash"_s), TrailingSpec::installed(false, Tag::active));
    EXPECT_FALSE(view->tiers().facts(u"../outside"_s).deployed);
    EXPECT_EQ(button(u"Make Light active"_s), nullptr);
}

TEST_F(ModelsPaneTest, PolishGoesOffOnlyWhenConfirmedAndOnAtOnce) {
    open();
    const QString settings = rig.folder.path() + u"/config/settings.json"_s;
    QVToggle* polish = view->polishSwitch();
    EXPECT_TRUE(polish->isOn());
    EXPECT_DOUBLE_EQ(view->tierOpacity(), 1);

    test::click(polish);
    EXPECT_TRUE(polish->isOn()) << "still on until confirmed";
    EXPECT_TRUE(rig.state->polishEnabled());
    ASSERT_TRUE(rig.state->confirm());
    EXPECT_EQ(rig.state->confirm()->title, u"Turn off polish?"_s);
    EXPECT_EQ(rig.state->confirm()->confirmLabel, u"Turn off"_s);
    EXPECT_EQ(rig.state->confirm()->confirmKind, ToyButtonKind::primary);
    rig.state->setConfirm(std::nullopt); // cancelled
    EXPECT_TRUE(rig.state->polishEnabled());
    EXPECT_TRUE(log.calls.empty());

    test::click(polish);
    const auto confirm = *rig.state->confirm();
    rig.state->setConfirm(std::nullopt);
    confirm.action();
    EXPECT_FALSE(rig.state->polishEnabled());
    EXPECT_FALSE(polish->isOn());
    EXPECT_EQ(nlohmann::json::parse(test::readAll(settings).toStdString()).value("qv.polishEnabled", true),
              false);
    EXPECT_EQ(log.calls, QStringList{u"setPolishEnabled(false)"_s});
    test::settle();
    EXPECT_NEAR(view->tierOpacity(), 0.45, 1e-9);
    EXPECT_NE(named(*view, ModelsView::polishNote(false)), nullptr);
    EXPECT_FALSE(button(u"Download Light"_s)->isEnabled()) << "no tier button reacts";
    page->shot(u"models-polish-off"_s);

    test::click(polish);
    EXPECT_TRUE(rig.state->polishEnabled());
    EXPECT_FALSE(rig.state->confirm());
    EXPECT_EQ(nlohmann::json::parse(test::readAll(settings).toStdString()).value("qv.polishEnabled", false),
              true);
    EXPECT_EQ(log.calls.back(), u"setPolishEnabled(true)"_s);
    test::settle();
    EXPECT_DOUBLE_EQ(view->tierOpacity(), 1);
}

// The speech row follows the recogniser: not on disk, downloading, converting, ready; a fetch that
// fails every attempt shows its reason and "Retry".
TEST_F(ModelsPaneTest, TheSpeechRowFollowsTheRecognisersModel) {
    auto installer = std::make_shared<test::ScriptedInstaller>(2'000'000);
    QTemporaryDir bundle;
    auto transcriber = std::make_shared<ParakeetTranscriber>(installer, bundle.path());
    ModelDownloadManager speechDownload(transcriber);
    open(transcriber.get(), &speechDownload);
    const auto speech = [&] { return view->speechControl()->spec(); };
    EXPECT_EQ(speech(), TrailingSpec::of(Kind::download));

    using Phase = SpeechModelInstaller::Phase;
    installer->script(
        {std::nullopt, QStringLiteral(QV_TINY_SPEECH_MODEL), true, {{0.4, Phase::downloading}}});
    test::click(button(u"Download Parakeet v3"_s));
    ASSERT_TRUE(waitUntil([&] { return speech().kind == Kind::progress && speech().fraction >= 0.4; }));
    EXPECT_TRUE(speech().text.endsWith(u" of 2\u00A0MB"_s)) << speech().text.toStdString();
    page->shot(u"models-speech-downloading"_s);
    installer->release();
    ASSERT_TRUE(waitUntil([&] { return speech() == TrailingSpec::installed(false, Tag::active); }));
    EXPECT_EQ(installer->calls(), 1);
}

TEST_F(ModelsPaneTest, ASpeechModelThatCannotBeFetchedShowsWhyAndRetries) {
    auto installer = std::make_shared<test::ScriptedInstaller>();
    QTemporaryDir bundle;
    auto transcriber = std::make_shared<ParakeetTranscriber>(installer, bundle.path());
    ModelDownloadManager speechDownload(transcriber);
    using Phase = SpeechModelInstaller::Phase;
    installer->script({std::nullopt, {}, true, {{0.9, Phase::compiling}}});
    open(transcriber.get(), &speechDownload);
    test::click(button(u"Download Parakeet v3"_s));
    const auto speech = [&] { return view->speechControl()->spec(); };
    ASSERT_TRUE(waitUntil([&] { return speech() == TrailingSpec::progress(0.9, u"Converting…"_s); }));
    for (int i = 1; i < ParakeetTranscriber::attempts; ++i)
        installer->script({u"The server did not answer."_s, {}, false, {}});
    installer->release(); // this attempt gives no model to load, the next ones an error each
    ASSERT_TRUE(waitUntil([&] { return speech().kind == Kind::failed; }, 30'000));
    EXPECT_EQ(speech().text, u"The server did not answer."_s);
    page->shot(u"models-speech-failed"_s);
    const int calls = installer->calls();
    installer->script({std::nullopt, QStringLiteral(QV_TINY_SPEECH_MODEL), false, {}});
    test::click(button(u"Retry Parakeet v3"_s));
    ASSERT_TRUE(waitUntil([&] { return speech() == TrailingSpec::installed(false, Tag::active); }));
    EXPECT_EQ(installer->calls(), calls + 1);
}

} // namespace
} // namespace quorvel
