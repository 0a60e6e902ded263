// The feedback form against a real backend (qv-backend serve on 127.0.0.1): what is sent, the four
// phases as the form shows them, and which form the window keeps.
#include "BackendServerProcess.h"
#include "DrawnLines.h"
#include "FeedbackView.h"
#include "FeedbackWindowController.h"
#include "ShellTestSupport.h"
#include "WaitUntil.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/QVTextField.h"
#include "quorvel/kit/SegControl.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using Phase = FeedbackModel::Phase;

class FeedbackTest : public ::testing::Test {
protected:
    explicit FeedbackTest(QStringList faults = {}) : server(folder.path(), faults) {
        qputenv("QUORVEL_BACKEND_URL", server.url().toString().toUtf8());
    }
    ~FeedbackTest() override { qunsetenv("QUORVEL_BACKEND_URL"); }

    // What the backend has received, one object a form.
    std::vector<QJsonObject> received() {
        QFile file(folder.path() + u"/.feedback.jsonl"_s);
        std::vector<QJsonObject> forms;
        if (!file.open(QIODevice::ReadOnly)) return forms;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) forms.push_back(QJsonDocument::fromJson(line).object());
        return forms;
    }
    void type(FeedbackView& view, const QString& message, const QString& email = {}) {
        view.messageEditor()->setPlainText(message);
        view.emailField()->setText(email);
    }
    bool settled(const FeedbackModel& model) {
        return test::waitUntil([&] { return model.phase() != Phase::sending; });
    }
    static qreal buttonOpacity(FeedbackView& view) {
        return qobject_cast<KitEffect*>(view.sendButton()->graphicsEffect())->opacity();
    }

    QTemporaryDir folder;
    test::BackendServerProcess server;
    test::ManualClock clock;
};

TEST_F(FeedbackTest, TheFormGoesToTheBackendTrimmedAndShowsEachPhase) {
    FeedbackModel model({}, clock);
    test::Stage stage(new FeedbackView(model, FeedbackWindowController::placeholder()), 0);
    auto& view = static_cast<FeedbackView&>(stage.widget());
    stage.layout();

    // idle: nothing to send yet, whatever the e-mail field holds.
    type(view, u"  \n\n \t"_s, u"me@example.org"_s);
    EXPECT_FALSE(model.canSend());
    EXPECT_FALSE(view.sendButton()->isEnabled());
    EXPECT_DOUBLE_EQ(buttonOpacity(view), 0.55);
    EXPECT_FALSE(view.placeholder()->isVisible());
    type(view, {});
    EXPECT_TRUE(view.placeholder()->isVisibleTo(&view));
    test::keepScreenshot(stage.render(), u"feedback-empty"_s);
    type(view, u"\n\n  The pill hid my cursor.  \n"_s, u"   "_s);
    EXPECT_TRUE(view.sendButton()->isEnabled());
    EXPECT_DOUBLE_EQ(buttonOpacity(view), 1);
    test::keepScreenshot(stage.render(), u"feedback-idle"_s);

    // sending
    int sentCalls = 0;
    model.onSent = [&] { ++sentCalls; };
    QTest::mouseClick(view.sendButton(), Qt::LeftButton);
    EXPECT_EQ(model.phase(), Phase::sending);
    EXPECT_EQ(view.sendButton()->text(), u"Sending…"_s);
    EXPECT_FALSE(view.sendButton()->isEnabled());

    // sent: trimmed, no e-mail, kind "feedback"; the editor keeps what was typed.
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.phase(), Phase::sent);
    EXPECT_EQ(view.status()->text(), u"Sent — thank you! ✓"_s);
    EXPECT_FALSE(view.sendButton()->isEnabled());
    test::keepScreenshot(stage.render(), u"feedback-sent"_s);
    const auto forms = received();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0][u"kind"_s].toString(), u"feedback"_s);
    EXPECT_EQ(forms[0][u"message"_s].toString(), u"The pill hid my cursor."_s);
    EXPECT_FALSE(forms[0].contains(u"email"_s));
    EXPECT_EQ(view.messageEditor()->toPlainText(), u"\n\n  The pill hid my cursor.  \n"_s);

    // onSent once, 1.2 s later.
    clock.advance(std::chrono::milliseconds(1199));
    EXPECT_EQ(sentCalls, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(sentCalls, 1);
    model.send(); // a sent form stays sent
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(FeedbackTest, ABugReportWithAnAddress) {
    FeedbackModel model({}, clock);
    FeedbackView view(model, FeedbackWindowController::placeholder());
    QTest::mouseClick(view.kind()->segment(1), Qt::LeftButton);
    EXPECT_EQ(model.kindIndex(), 1);
    type(view, u"Crash on start"_s, u"  sam@example.org "_s);
    model.send();
    ASSERT_TRUE(settled(model));
    const auto forms = received();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0][u"kind"_s].toString(), u"bug"_s);
    EXPECT_EQ(forms[0][u"email"_s].toString(), u"sam@example.org"_s);
    EXPECT_FALSE(forms[0][u"os_version"_s].toString().isEmpty());
    // Any other segment is plain feedback.
    FeedbackModel other({}, clock);
    other.setKindIndex(7);
    other.setMessage(u"x"_s);
    other.send();
    ASSERT_TRUE(settled(other));
    EXPECT_EQ(received().back()[u"kind"_s].toString(), u"feedback"_s);
}

TEST_F(FeedbackTest, PastingMoreThan4000CharactersKeepsTheFirst4000) {
    FeedbackModel model({}, clock);
    FeedbackView view(model, FeedbackWindowController::placeholder());
    const QString pasted = QString(3999, u'a') + u"é🙂"_s + QString(999, u'b');
    QGuiApplication::clipboard()->setText(pasted);
    view.messageEditor()->paste();
    EXPECT_EQ(view.messageEditor()->toPlainText(), QString(3999, u'a') + u"é"_s);
    EXPECT_EQ(model.message(), view.messageEditor()->toPlainText());
}

class RefusingBackendTest : public FeedbackTest {
protected:
    RefusingBackendTest()
        : FeedbackTest({u"--status"_s, u"v1/feedback:500"_s, u"--status"_s, u"v1/feedback:503"_s}) {}

    // The form on its stage, "Hello" sent and the backend's answer in.
    FeedbackView& sendHello() {
        auto& view = static_cast<FeedbackView&>(stage.widget());
        stage.layout();
        type(view, u"Hello"_s);
        model.send();
        EXPECT_TRUE(settled(model));
        return view;
    }

    FeedbackModel model{{}, clock};
    test::Stage stage{new FeedbackView(model, FeedbackWindowController::placeholder()), 0};
};

TEST_F(RefusingBackendTest, ARefusedSendFailsAndCanBeSentAgain) {
    FeedbackView& view = sendHello();
    EXPECT_EQ(model.phase(), Phase::failed);
    EXPECT_EQ(view.status()->text(), u"Couldn't send — check your connection and try again."_s);
    EXPECT_TRUE(view.sendButton()->isEnabled());
    EXPECT_EQ(view.sendButton()->text(), u"Send"_s);
    EXPECT_EQ(view.messageEditor()->toPlainText(), u"Hello"_s);
    test::keepScreenshot(stage.render(), u"feedback-failed"_s);
    model.send();
    EXPECT_EQ(model.phase(), Phase::sending);
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.phase(), Phase::failed);
}

TEST_F(RefusingBackendTest, TheWindowAfterAFailureHasOneTitleAndTheFailureBesideTheButton) {
    FeedbackWindowController controller({}, clock);
    controller.show();
    QWidget* window = controller.window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The form's heading is the only title: the window manager is asked for no title bar.
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_NE(controller.closeButton(), nullptr);
    EXPECT_TRUE(controller.closeButton()->isVisible());

    type(*controller.view(), u"Hello"_s);
    QTest::mouseClick(controller.view()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(*controller.model()));
    ASSERT_EQ(controller.model()->phase(), Phase::failed);
    QCoreApplication::processEvents();
    test::keepScreenshot(window->grab().toImage(), u"feedback-window-failed"_s);

    // The line takes all the room beside the button, one gap from it: the row's width is the line's,
    // the gap and the button's face as its label makes it (the box rounds that up), to half a pixel.
    const KitLabel* status = controller.view()->status();
    const ToyButton* send = controller.view()->sendButton();
    EXPECT_NEAR(status->width() + Theme::s8 + send->naturalWidth(),
                send->geometry().right() + 1 - status->x(), 0.5);
    // The button, disabled while the form is sent, gave up the focus it had from the click: to the
    // form, not to the next control, whose keyboard ring would show.
    EXPECT_EQ(QApplication::focusWidget(), controller.view());
}

// Beside the button the failure's sentence has room enough for one line, and gets it at either pixel
// ratio; a longer text wraps onto a second line and the row grows to show it whole.
TEST_F(RefusingBackendTest, TheFailureLineUsesTheRoomBesideTheButton) {
    FeedbackView& view = sendHello();
    ASSERT_EQ(model.phase(), Phase::failed);
    KitLabel* status = view.status();
    const QString failure = status->text();

    const struct {
        QString text;
        qreal ratio;
        int lines;
    } cases[] = {
        {failure, 1, 1},
        {failure, 2, 1},
        {failure + u" Or later."_s, 1, 2},
        {failure + u" Or later."_s, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.toStdString() << " at ratio " << c.ratio);
        status->setText(c.text);
        stage.layout();
        const QImage image = stage.render(c.ratio);
        test::keepScreenshot(image, u"feedback-failure-line-%1-%2"_s.arg(c.lines).arg(c.ratio));
        const QRect box(status->mapTo(&stage.host(), QPoint()), status->size());
        EXPECT_EQ(test::drawnLines(image, box, Theme::bad, QFontMetricsF(status->font()).lineSpacing()),
                  c.lines);
        // Never cut: the box is at least as high as the lines it holds.
        EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    }
}

TEST(FeedbackOffline, NoServerMeansFailed) {
    // A port nothing listens on: the transport error fails the form.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("QUORVEL_BACKEND_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port) + '/');
    test::ManualClock clock;
    FeedbackModel model({}, clock);
    model.setMessage(u"Hello"_s);
    model.send();
    EXPECT_TRUE(test::waitUntil([&] { return model.phase() != Phase::sending; }));
    EXPECT_EQ(model.phase(), Phase::failed);
    qunsetenv("QUORVEL_BACKEND_URL");
}

TEST_F(FeedbackTest, TheWindowKeepsAnUnsentFormAndDropsOnlyTheOneSent) {
    FeedbackWindowController controller({}, clock);
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->width(), FeedbackView::formWidth);
    EXPECT_EQ(window->windowTitle(), u"Send feedback"_s);

    // Closed with a draft: the same draft comes back.
    FeedbackModel* first = controller.model();
    type(*controller.view(), u"draft"_s);
    window->close();
    controller.show();
    EXPECT_EQ(controller.model(), first);
    EXPECT_EQ(controller.view()->messageEditor()->toPlainText(), u"draft"_s);

    // Closed while sending: kept; once sent, the window closes 1.2 s later and the form goes.
    first->send();
    window->close();
    ASSERT_TRUE(settled(*first));
    EXPECT_EQ(first->phase(), Phase::sent);
    controller.show(); // reopened meanwhile: it shows the sent form, and closes with it
    EXPECT_EQ(controller.model(), first);
    clock.advance(FeedbackModel::sentPause);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller.model(), nullptr);
    controller.show();
    EXPECT_NE(controller.model(), nullptr);
    EXPECT_EQ(controller.view()->messageEditor()->toPlainText(), QString());

    // Sent, then closed at once and a new draft started before the pause ends: the late close must
    // leave the new draft alone.
    QPointer<FeedbackModel> second = controller.model();
    type(*controller.view(), u"second"_s);
    second->send();
    ASSERT_TRUE(settled(*second));
    window->close(); // a sent form goes with the window
    EXPECT_EQ(controller.model(), nullptr);
    controller.show();
    type(*controller.view(), u"third, not sent"_s);
    FeedbackModel* third = controller.model();
    clock.advance(FeedbackModel::sentPause);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller.model(), third);
    EXPECT_EQ(controller.view()->messageEditor()->toPlainText(), u"third, not sent"_s);
}

} // namespace
} // namespace quorvel
