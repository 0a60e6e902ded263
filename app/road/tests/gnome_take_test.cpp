// A take on GNOME Shell in its default mode, where the shell keeps the focused window to itself: the
// service container on the real backends (the Wayland desktop, the accessibility bus, the sound server)
// records, for a take into a GTK 3, a GTK 4 and a Qt program's window, that program's desktop-file id,
// name and window title. The push-to-talk key cannot reach the application in the headless shell (it
// would come through the desktop's shortcuts portal or the kernel's keyboards), so each take is started
// and finished through the coordinator, while espeak-ng speaks into the virtual microphone.
#include "ActivityLog.h"
#include "CoreTestSupport.h"
#include "WaitUntil.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/desktop/DesktopIntegration.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/stores/DictationRecord.h"
#include "quorvel/road/SystemServices.h"
#include "support/GnomeSession.h"
#include "support/ListedPrograms.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::waitUntil;

namespace quorvel::test {
extern GnomeSession* gnomeSession;
} // namespace quorvel::test

namespace {

TEST(GnomeTakeTest, ATakeRecordsTheProgramTheAccessibilityBusNames) {
    test::GnomeSession& session = *test::gnomeSession;
    test::installDesktopEntries();
    if (HasFatalFailure()) return;
    AppState& state = AppState::shared();
    state.setPolishEnabled(false); // the road to the record; polish is another test's
    SystemServices services(state, state.vocabulary(),
                            {.speechModelFolder = QStringLiteral(QV_ASR_TEST_DATA "/models/mixed")});
    ASSERT_EQ(services.desktop().sessionName(), u"Wayland"_s);
    DictationCoordinator& dictation = services.dictation();
    dictation.setState(&state);
    std::map<TakeId, DictationStage> ended;
    dictation.onStage = [&](TakeId take, DictationStage stage) {
        if (stage == DictationStage::done || stage == DictationStage::failed) ended[take] = stage;
    };

    TakeId take = 0;
    for (const test::ListedProgram& listed : test::listedPrograms) {
        SCOPED_TRACE(listed.name);
        const QString title = QString::fromLatin1(listed.name) + u" — notes for Monday"_s;
        auto program = test::startListed(listed, u"Other window"_s, title, session.environment());
        ASSERT_TRUE(program->isReady());
        // The take starts once the program has said it is in front, as a person presses the key.
        ASSERT_TRUE(
            waitUntil([&] { return services.desktop().frontmost().current().windowTitle == title; }, 30'000));
        dictation.start(++take);
        ASSERT_EQ(QProcess::execute(QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/pulse-session"),
                                    {u"speak"_s, u"Thanks, see you on Monday."_s}),
                  0);
        dictation.finish();
        ASSERT_TRUE(waitUntil([&] { return ended.contains(take); }, 120'000));

        std::vector<std::optional<DictationRecord>> records;
        ASSERT_TRUE(waitUntil([&] { return (records = test::activityRecords()).size() == take; }));
        const std::optional<DictationRecord>& record = records.back();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->appBundleID, listed.desktopID);
        EXPECT_EQ(record->appName, listed.entryName);
        EXPECT_EQ(record->windowTitle, title);
    }
}

} // namespace
