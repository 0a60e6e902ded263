// The Updates pane against the real update controller, its package-manager updater and the tier
// download manager, with tiers served by `qv-backend serve`: what it says of the application, and a
// tier updated from its row.
#include "BackendServerProcess.h"
#include "TierPaneModel.h"
#include "TierPaneTest.h"
#include "UpdatesView.h"
#include "quorvel/kit/ToyButton.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::named;
using test::waitUntil;
using Kind = TrailingSpec::Kind;

TEST(UpdatesTexts, TheApplicationRowClaimsNoSearch) {
    EXPECT_EQ(UpdatesView::appLabel(u"0.9.1"_s), u"quorvel 0.9.1"_s);
    EXPECT_EQ(UpdatesView::appLabel(QString()), u"quorvel —"_s);
    const QString explanation = PackageManagerUpdater().explanation();
    EXPECT_EQ(UpdatesView::appSub(false, explanation), explanation);
    EXPECT_EQ(UpdatesView::appSub(true, explanation), u"Update available — install from the prompt"_s);
}

class UpdatesPaneTest : public test::TierPaneTest {
protected:
    void open() {
        view = new UpdatesView(services());
        page = std::make_unique<test::PaneStage>(view);
    }
    TrailingSpec shown(const QString& tier) const { return view->tierControl(tier)->spec(); }

    UpdatesView* view = nullptr;
};

// "light" 1.0 is installed and the backend offers 2.0; "flash" is offered and not installed. The row
// updates "light" and then reads its new version, up to date.
TEST_F(UpdatesPaneTest, AnInstalledTierIsUpdatedFromItsRow) {
    offer(u"light"_s, u"2.0"_s, 2);
    offer(u"flash"_s, u"1.0"_s, 3);
    install(u"light"_s, u"1.0"_s);
    test::BackendServerProcess server(served());
    qputenv("QUORVEL_BACKEND_URL", server.url().toString().toUtf8());
    open();

    ASSERT_TRUE(waitUntil([&] { return shown(u"light"_s).kind == Kind::update; }));
    EXPECT_NE(named(*view, u"Version 1.0 — new version available"_s), nullptr);
    EXPECT_EQ(shown(u"flash"_s), TrailingSpec::of(Kind::download));
    EXPECT_NE(named(*view, u"Not downloaded yet"_s), nullptr);
    // The application: its version and how it is updated; nothing to press, no search claimed.
    EXPECT_NE(named(*view, UpdatesView::appLabel(QCoreApplication::applicationVersion())), nullptr);
    EXPECT_NE(named(*view, PackageManagerUpdater().explanation()), nullptr);
    EXPECT_EQ(named(*view, u"Up to date"_s), nullptr);
    // A control the row replaced is hidden at once and deleted later: only those still there count.
    const auto buttons = view->findChildren<ToyButton*>();
    EXPECT_EQ(std::ranges::count_if(buttons, [](const ToyButton* button) { return !button->isHidden(); }), 2)
        << "Update and Download only";
    page->shot(u"updates-offered"_s);

    test::click(named(*view, u"Update Light"_s));
    ASSERT_TRUE(waitUntil([&] { return shown(u"light"_s).kind == Kind::upToDate; }));
    EXPECT_NE(named(*view, u"Version 2.0"_s), nullptr);
    EXPECT_EQ(TierManifest::load()->tiers.at(u"light"_s).version, u"2.0"_s);
    EXPECT_TRUE(updates->modelUpdatesAvailable().empty());
    page->shot(u"updates-current"_s);
    EXPECT_TRUE(log.calls.empty()) << "downloads go to the update controller, not the action table";
}

TEST_F(UpdatesPaneTest, WithoutTheBackendTheRowsSayWhatIsInstalled) {
    install(u"flash"_s, u"3.1"_s);
    // Polish off changes nothing here.
    rig.state->setPolishEnabled(false);
    open();
    EXPECT_EQ(shown(u"flash"_s), TrailingSpec::of(Kind::upToDate));
    EXPECT_EQ(shown(u"light"_s), TrailingSpec::of(Kind::download));
    EXPECT_NE(named(*view, u"Version 3.1"_s), nullptr);
    EXPECT_TRUE(named(*view, u"Download Light"_s)->isEnabled());
    page->shot(u"updates-offline"_s);
    test::click(named(*view, u"Download Light"_s));
    ASSERT_TRUE(waitUntil([&] { return rig.state->toast().has_value(); }));
    EXPECT_EQ(*rig.state->toast(), u"Couldn't reach the update server"_s);
}

} // namespace
} // namespace quorvel
