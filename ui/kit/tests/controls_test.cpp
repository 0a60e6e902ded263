#include "KitTestSupport.h"

#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/QVTextField.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::near;
using test::pixel;
using test::settle;

// Where a button's hard shadow ends to the right of its resting face, read from the picture: the
// last ink column at mid-height.
qreal shadowReach(test::Stage& stage) {
    const QImage image = stage.render(2);
    const QWidget& w = stage.widget();
    const qreal y = stage.origin().y() + w.height() / 2.0;
    const qreal right = stage.origin().x() + w.width();
    qreal reach = 0;
    for (qreal x = right; x < right + 8; x += 0.5)
        if (near(pixel(image, x, y), Theme::ink, 60)) reach = x + 0.5 - right;
    return reach;
}

TEST(ToyButton, ShadowIsThreeAtRestFourHoveredAndPressedSinksTowardsIt) {
    auto* button = new ToyButton(QStringLiteral("Save"), ToyButtonKind::primary);
    test::Stage stage(button, 12);
    const QRect frame = button->geometry();
    settle();
    EXPECT_EQ(button->shadowOffset(), 3);
    EXPECT_EQ(shadowReach(stage), 3);

    test::hover(*button, true);
    settle();
    EXPECT_EQ(button->shadowOffset(), 4);
    EXPECT_EQ(shadowReach(stage), 4);

    // pressed while hovered: the pressed look wins, shadow 1.5 and a travel of (1, 1), so the shadow's
    // far edge sits 2.5 past the resting face
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    settle();
    EXPECT_EQ(button->shadowOffset(), 1.5);
    EXPECT_EQ(button->travel(), 1);
    EXPECT_EQ(shadowReach(stage), 2.5);
    EXPECT_EQ(button->geometry(), frame); // nothing moves in the layout

    // released with the pointer still inside: back to the hovered shadow, not the resting one
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    settle();
    EXPECT_EQ(button->shadowOffset(), 4);
    EXPECT_EQ(button->travel(), 0);
    test::hover(*button, false);
    settle();
    EXPECT_EQ(button->shadowOffset(), 3);
}

TEST(ToyButton, PressSpringsAndHoverEasesFrameByFrame) {
    ToyButton button(QStringLiteral("Go"), ToyButtonKind::lite);
    settle();
    button.setDown(true);
    emit button.pressed();
    AnimationClock::shared().advance(0.05);
    EXPECT_GT(button.travel(), 0);
    double peak = 0;
    for (int i = 0; i < 30; ++i) {
        AnimationClock::shared().advance(1.0 / 60);
        peak = std::max(peak, button.travel());
    }
    EXPECT_GT(peak, 1.0); // the press spring (damping 0.62) overshoots before it settles
    settle();
    EXPECT_EQ(button.travel(), 1);
}

TEST(ToyButton, KindsPaintTheirFaceAndLabelColours) {
    struct Case {
        ToyButtonKind kind;
        QColor face;
    };
    for (const auto& [kind, face] :
         {Case{ToyButtonKind::primary, Theme::accent}, Case{ToyButtonKind::lite, Theme::card},
          Case{ToyButtonKind::danger, Theme::bad}, Case{ToyButtonKind::yellow, Theme::yellow}}) {
        auto* button = new ToyButton(QStringLiteral("Delete all"), kind);
        test::Stage stage(button);
        settle();
        const QImage image = stage.render();
        EXPECT_EQ(pixel(image, stage.origin().x() + 4, stage.origin().y() + button->height() / 2.0), face);
        EXPECT_EQ(pixel(image, stage.origin().x() + 0.5, stage.origin().y() + button->height() / 2.0),
                  Theme::ink);
        // the label's height fits the padding: 9 above and below in the display font at 12.5
        EXPECT_GE(button->height(), 2 * 9 + 12);
        EXPECT_LE(button->height(), 2 * 9 + 20);
    }
}

TEST(IconButton, WidthIsGivenOrLabelPlusPaddingHeightAlways29) {
    IconButton fixed(QVIcon::copy, 14, 40.0);
    EXPECT_EQ(fixed.sizeHint(), QSize(40, 29));
    IconButton hugging(QVIcon::copy, 14);
    EXPECT_EQ(hugging.sizeHint(), QSize(14 + 18, 29));
    IconButton text(QStringLiteral("Raw"));
    EXPECT_GT(text.sizeHint().width(), 18 + 15);
    EXPECT_EQ(text.sizeHint().height(), 29);
}

TEST(IconButton, TheWholeBoxTakesClicksAndHoverDarkensTheLabel) {
    auto* button = new IconButton(QVIcon::copy, 14, 40.0);
    test::Stage stage(button);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2)); // a corner, outside the glyph
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(button->labelColor(), Theme::muted);
    test::hover(*button, true);
    settle();
    EXPECT_EQ(button->labelColor(), Theme::ink);
    const QImage image = stage.render();
    EXPECT_EQ(pixel(image, stage.origin().x() + 4, stage.origin().y() + 14), Theme::alt);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 14));
    settle();
    EXPECT_EQ(button->travel(), 0.5); // sinks half a pixel, casts no shadow
    EXPECT_FALSE(button->graphicsEffect() && static_cast<KitEffect*>(button->graphicsEffect())->shadow());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 14));
    settle();
    EXPECT_EQ(button->travel(), 0);
}

TEST(IconButton, AnIconWithTextAndAFaceOfItsOwn) {
    auto* button = new IconButton(QVIcon::sparkle, 11, QStringLiteral("AI"));
    test::Stage stage(button);
    const qreal words = textSize(button->font(), QStringLiteral("AI")).width();
    EXPECT_EQ(button->sizeHint(), QSize(qCeil(11 + 4 + words + 18), 29));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("AI"));
    // The text starts 4 right of the icon, both centred as one label.
    const QImage plain = stage.render(2);
    const qreal left = stage.origin().x() + 9;
    bool textPainted = false;
    for (qreal x = left + 15; x < left + 15 + words; x += 0.5)
        textPainted = textPainted || near(pixel(plain, x, stage.origin().y() + 14.5), Theme::muted, 60);
    EXPECT_TRUE(textPainted);

    button->setFaceColor(Theme::yellow);
    test::hover(*button, true);
    settle();
    EXPECT_EQ(button->faceColor(), Theme::yellow); // hover leaves it
    EXPECT_EQ(pixel(stage.render(), stage.origin().x() + 4, stage.origin().y() + 14), Theme::yellow);
    button->setFaceColor(std::nullopt);
    EXPECT_EQ(button->faceColor(), Theme::alt);
}

TEST(QVToggle, KnobSitsAtThreeOffAndTwentyThreeOn) {
    auto* toggle = new QVToggle(false);
    test::Stage stage(toggle, 10);
    EXPECT_EQ(toggle->size(), QSize(46, 26));
    const qreal mid = 10 + 13;
    QImage off = stage.render(2);
    EXPECT_EQ(pixel(off, 10 + 3 + 7.5, mid), Theme::card); // knob's middle
    EXPECT_EQ(pixel(off, 10 + 3 + 0.5, mid), Theme::ink);  // its border starts at 3
    EXPECT_EQ(pixel(off, 10 + 2.5, mid), Theme::alt);      // track before it
    EXPECT_EQ(pixel(off, 10 + 40, mid), Theme::alt);

    toggle->setOn(true);
    settle();
    EXPECT_EQ(toggle->knobOffset(), 23);
    QImage on = stage.render(2);
    test::keep(on, QStringLiteral("toggle-on@2"));
    EXPECT_EQ(pixel(on, 10 + 23 + 7.5, mid), Theme::yellow);
    EXPECT_EQ(pixel(on, 10 + 23 + 0.5, mid), Theme::ink);
    EXPECT_EQ(pixel(on, 10 + 22.5, mid), Theme::accent);
    EXPECT_EQ(pixel(on, 10 + 40, mid), Theme::accent); // 8 from the trailing end, not 3
}

TEST(QVToggle, ClickFlipsThenCallsBackWithTheNewValue) {
    QVToggle toggle(false);
    std::vector<std::pair<bool, bool>> calls; // (argument, value held when called)
    QObject::connect(&toggle, &QVToggle::onChange, [&](bool on) { calls.emplace_back(on, toggle.isOn()); });
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(true, true));
    EXPECT_EQ(calls[1], std::make_pair(false, false));
    toggle.setOn(true); // a change made elsewhere: no callback, same animation
    EXPECT_EQ(calls.size(), 2u);
    double peak = 0;
    for (int i = 0; i < 12; ++i) {
        AnimationClock::shared().advance(1.0 / 60);
        peak = std::max(peak, toggle.knobOffset());
    }
    EXPECT_GT(peak, 23); // the curve overshoots, then settles
    settle();
    EXPECT_EQ(toggle.knobOffset(), 23);
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_FALSE(toggle.isOn());
}

TEST(QVTextField, ReturnSubmitsEvenWhenEmptyAndTheTextIsLeftAlone) {
    QVTextField field(QStringLiteral("Add a word"));
    QSignalSpy submits(&field, &QVTextField::onSubmit);
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submits.count(), 1);
    QTest::keyClicks(field.lineEdit(), QStringLiteral("Quorvel"));
    QTest::keyClick(field.lineEdit(), Qt::Key_Enter);
    EXPECT_EQ(submits.count(), 2);
    EXPECT_EQ(field.text(), QStringLiteral("Quorvel"));
}

TEST(QVTextField, FocusRingFadesInOutsideTheEdgeWithoutResizing) {
    auto* field = new QVTextField(QStringLiteral("Email"));
    auto* other = new QVTextField(QStringLiteral("Other"));
    test::Stage stage(field, 10);
    other->setParent(&stage.host());
    other->move(10, 200);
    stage.showActive();
    const QSize size = field->size();
    const qreal midY = 10 + field->height() / 2.0;
    EXPECT_EQ(pixel(stage.render(), 10 - 1.5, midY), QColor(Qt::white));

    field->lineEdit()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(field->isFocused());
    AnimationClock::shared().advance(0.02);
    EXPECT_GT(field->ringOpacity(), 0);
    EXPECT_LT(field->ringOpacity(), 1); // fading, not switched
    settle();
    const QImage focused = stage.render(2);
    test::keep(focused, QStringLiteral("textfield-focused@2"));
    EXPECT_EQ(pixel(focused, 10 - 1.5, midY), Theme::yellow);
    EXPECT_EQ(pixel(focused, 10 - 3.5, midY), QColor(Qt::white));
    EXPECT_EQ(field->size(), size);

    other->lineEdit()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(pixel(stage.render(), 10 - 1.5, midY), QColor(Qt::white));
}

} // namespace
} // namespace quorvel
