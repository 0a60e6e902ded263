// The focused element through AT-SPI, and the permission probe, on a private X desktop whose session
// bus has the accessibility bus switched on.
#include "AtSpiBus.h"
#include "CoreTestSupport.h"
#include "quorvel/platform/atspi/AtSpiFocusInspector.h"
#include "quorvel/platform/x11/X11Desktop.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibleProgram.h"
#include "support/TestField.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::AccessibleRef;
using quorvel::test::FakeAccessibleProgram;
using quorvel::test::runUntil;
using quorvel::test::TestField;

namespace {

std::optional<FocusedField> inspect(FocusInspector& inspector) {
    std::optional<std::optional<FocusedField>> answer;
    inspector.inspect([&](std::optional<FocusedField> field) { answer = field; });
    EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
    return answer.value_or(std::nullopt);
}

// Lengths, selection and caret in user-perceived characters, whatever the protocol counts in.
TEST(AtSpiFocusInspectorTest, ReadsTheFocusedFieldsTextSelectionAndCaret) {
    atspi::AtSpiFocusInspector inspector;
    TestField field;
    ASSERT_TRUE(field.isReady());
    ASSERT_TRUE(field.setText(u"Grüße 👍🏽 hello"_s));
    ASSERT_TRUE(field.select(9, 5)); // "hello", after an emoji of four UTF-16 units and two characters
    std::optional<FocusedField> focused;
    ASSERT_TRUE(runUntil([&] {
        focused = inspect(inspector);
        return focused && focused->value == u"Grüße 👍🏽 hello"_s;
    }));
    EXPECT_FALSE(focused->secure);
    EXPECT_FALSE(focused->terminal);
    EXPECT_EQ(focused->selectionLength, 5);
    EXPECT_EQ(focused->caret, 13);
}

// A field started before the inspector has sent no focus event it could have seen: it is found in
// the active window.
TEST(AtSpiFocusInspectorTest, FindsAFocusThatWasThereBeforeIt) {
    TestField field;
    ASSERT_TRUE(field.isReady());
    ASSERT_TRUE(field.setText(u"early"_s));
    atspi::AtSpiFocusInspector inspector;
    std::optional<FocusedField> focused;
    EXPECT_TRUE(runUntil([&] {
        focused = inspect(inspector);
        return focused && focused->value == u"early"_s;
    }));
}

TEST(AtSpiFocusInspectorTest, APasswordFieldIsSecureAndItsTextIsNotRead) {
    atspi::AtSpiFocusInspector inspector;
    TestField field({u"--password"_s});
    ASSERT_TRUE(field.isReady());
    ASSERT_TRUE(field.setText(u"hunter2"_s));
    std::optional<FocusedField> focused;
    ASSERT_TRUE(runUntil([&] {
        focused = inspect(inspector);
        return focused && focused->secure;
    }));
    EXPECT_FALSE(focused->value);
}

// Any program on the accessibility bus can answer in types of its own choosing: a reply that is not
// what the protocol says is no answer, and neither crashes nor stops the search.
TEST(AtSpiFocusInspectorTest, RepliesOfTheWrongTypeAreNoAnswer) {
    struct Case {
        const char* method;
        FakeAccessibleProgram::Answer answer;
    };
    const Case cases[] = {
        {"GetChildren",
         [](QDBusMessage& reply) {
             reply << QVariant::fromValue(QList<int>{1, 2});
         }},
        {"GetState",
         [](QDBusMessage& reply) {
             reply << QVariant::fromValue(QList<AccessibleRef>{{u"x"_s, QDBusObjectPath(u"/x"_s)}});
         }},
        {"GetState",
         [](QDBusMessage& reply) {
             reply << QVariant::fromValue(QList<QList<uint>>{{1u, 2u}});
         }},
    };
    const std::optional<QString> address = atspi::busAddress();
    ASSERT_TRUE(address);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        FakeAccessibleProgram program(*address);
        ASSERT_TRUE(program.isConnected());
        program.answer(QString::fromLatin1(c.method), c.answer);
        ASSERT_TRUE(program.isEmbedded());
        atspi::AtSpiFocusInspector inspector;
        EXPECT_TRUE(runUntil([&] {
            EXPECT_FALSE(inspect(inspector));
            return program.wasAsked(QString::fromLatin1(c.method));
        }));
    }
}

TEST(X11PermissionProbeTest, GrantedInAFullSessionAndFollowsTheAccessibilitySwitch) {
    x11::X11Desktop desktop;
    PermissionProbe& probe = desktop.permissions();
    EXPECT_TRUE(probe.isGranted(Permission::inputMonitoring));
    // The accessibility bus answers in its own time on a loaded machine: asked again until it has.
    EXPECT_TRUE(runUntil([&] { return probe.isGranted(Permission::accessibility); }));
    EXPECT_TRUE(probe.isGranted(Permission::microphone));
    for (Permission permission : Permissions::allCases)
        EXPECT_FALSE(probe.instructions(permission).isEmpty());

    const auto setEnabled = [](bool on) {
        return QProcess::execute(u"dbus-send"_s,
                                 {u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s,
                                  u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties.Set"_s,
                                  u"string:org.a11y.Status"_s, u"string:IsEnabled"_s,
                                  u"variant:boolean:%1"_s.arg(on ? u"true"_s : u"false"_s)});
    };
    ASSERT_EQ(setEnabled(false), 0);
    EXPECT_TRUE(runUntil([&] { return !probe.isGranted(Permission::accessibility); }));
    desktop.requestAccessibility(); // what granting it does here
    EXPECT_TRUE(runUntil([&] { return probe.isGranted(Permission::accessibility); }));
}

// The X server does not govern the microphone: the capture source answers, with its message.
TEST(X11PermissionProbeTest, TheMicrophoneIsAnsweredByTheCaptureSource) {
    MicrophoneAccess access = MicrophoneAccess::noMicrophone;
    x11::X11Desktop desktop({}, [&] { return access; });
    EXPECT_FALSE(desktop.permissions().isGranted(Permission::microphone));
    EXPECT_EQ(desktop.permissions().instructions(Permission::microphone),
              microphoneAccessMessage(MicrophoneAccess::noMicrophone));
    access = MicrophoneAccess::granted;
    EXPECT_TRUE(desktop.permissions().isGranted(Permission::microphone));
}

TEST(X11PermissionProbeTest, NoDisplayMeansNoKeysAndNoKeystrokes) {
    x11::X11Desktop desktop(u":99999"_s);
    EXPECT_FALSE(desktop.permissions().isGranted(Permission::inputMonitoring));
    EXPECT_FALSE(desktop.permissions().isGranted(Permission::accessibility));
    EXPECT_FALSE(desktop.keys().isAvailable());
    EXPECT_FALSE(desktop.keySource().start({}));
    EXPECT_EQ(desktop.frontmost().current(), AppContext::unknown());
}

} // namespace
