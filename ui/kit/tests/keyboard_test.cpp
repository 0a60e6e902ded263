// Keyboard users reach every control with Tab and hear a name for each.
#include "KitTestSupport.h"

#include "quorvel/kit/Cards.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/Overlays.h"
#include "quorvel/kit/QVTextField.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/SegControl.h"
#include "quorvel/kit/SelChip.h"
#include "quorvel/kit/ToyButton.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Keyboard, TabReachesEveryControlInOrderAndEachHasAName) {
    auto* pane = new QWidget();
    auto* column = new QVBoxLayout(pane);
    auto* toggle = new QVToggle(true);
    auto* segments = new SegControl({QStringLiteral("Paste"), QStringLiteral("Type")});
    auto* field = new QVTextField(QStringLiteral("Add a word"));
    auto* chip = new SelChip(QStringLiteral("Fn"));
    auto* copy = new IconButton(QVIcon::copy, 14);
    copy->setAccessibleName(QStringLiteral("Copy"));
    auto* save = new ToyButton(QStringLiteral("Save"), ToyButtonKind::primary);
    auto* card = new ToyCard();
    card->body()->addWidget(new SettingsRow(QStringLiteral("Sounds"), std::nullopt, false, toggle));
    card->body()->addWidget(new SettingsRow(QStringLiteral("Insert with"), std::nullopt, true, segments));
    column->addWidget(card);
    column->addWidget(field);
    column->addWidget(chip);
    column->addWidget(copy);
    column->addWidget(save);
    test::Stage stage(pane, 10);
    stage.showActive();

    const std::vector<QWidget*> expected{
        toggle, segments->segment(0), segments->segment(1), field->lineEdit(), chip, copy, save};
    toggle->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> reached{QApplication::focusWidget()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, expected);

    const std::vector<QString> names{QStringLiteral("Sounds"), QStringLiteral("Paste"),
                                     QStringLiteral("Type"),   QStringLiteral("Add a word"),
                                     QStringLiteral("Fn"),     QStringLiteral("Copy"),
                                     QStringLiteral("Save")};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(expected[i]);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), names[i]) << i;
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->role(), QAccessible::CheckBox);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(toggle)->state().checked);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(segments->segment(0))->state().checked);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(save)->role(), QAccessible::Button);

    // Space works the focused control; the keyboard focus shows as a ring, a mouse click does not
    QTest::keyClick(save, Qt::Key_Tab, Qt::ShiftModifier); // back to the icon button
    EXPECT_EQ(QApplication::focusWidget(), copy);
    AnimationClock::shared().advance(1);
    EXPECT_TRUE(copy->showsFocusRing());
    QTest::mouseClick(save, Qt::LeftButton);
    save->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(save->showsFocusRing());
    segments->segment(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(segments->segment(1), Qt::Key_Space);
    EXPECT_EQ(segments->selection(), 1);
}

TEST(Keyboard, ConfirmDialogPutsFocusOnCancel) {
    QWidget window;
    window.resize(600, 400);
    auto* dialog = new ConfirmDialogView(
        {QUuid::createUuid(), QStringLiteral("Turn polish off?"),
         QStringLiteral("Dictations are inserted as heard."), QStringLiteral("Turn off"),
         ToyButtonKind::primary, [] {}},
        [] {}, &window);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), dialog->cancelButton());
}

} // namespace
} // namespace quorvel
