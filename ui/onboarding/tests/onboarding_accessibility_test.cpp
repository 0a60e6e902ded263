// What a screen reader is told of each step: the objects Qt hands the accessibility bus, as it hands
// them (the same interfaces, names and states). Decoration is passed over: no icon is read by its
// internal name, and a pick card's check box is not read at all (the card says whether it is picked).
#include "FlowRig.h"
#include "OnboardingControls.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::FlowRig;

namespace {

// The names a screen reader would read, in tree order; what is invisible is skipped with all it holds.
void collect(QAccessibleInterface* node, QStringList& names) {
    if (!node || node->state().invisible) return;
    if (const QString name = node->text(QAccessible::Name); !name.isEmpty()) names << name;
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), names);
}

QStringList spoken(QWidget* widget) {
    QStringList names;
    collect(QAccessible::queryAccessibleInterface(widget), names);
    return names;
}

TEST(OnboardingAccessibilityTest, StepsAreReadWithoutTheirDecoration) {
    const QStringList iconNames = {u"dictation"_s, u"keyboard"_s, u"replacements"_s, u"wave"_s};
    struct Case {
        OnboardingStep step;
        QStringList inOrder; // names read, in this order (others may come between)
    };
    const Case cases[] = {
        {OnboardingStep::permissions,
         {u"Microphone"_s, u"so Quorvel can hear you"_s, u"Accessibility"_s, u"so Quorvel can type for you"_s,
          u"Turn on"_s, u"Input Monitoring"_s}},
        {OnboardingStep::speechModel, {u"Parakeet v3"_s}},
        {OnboardingStep::polishModels, {u"Light"_s, u"Flash"_s, u"Download"_s}},
        {OnboardingStep::pillChoice, {u"Show pill"_s, u"Hidden"_s, u"Continue"_s}},
    };
    for (const Case& c : cases) {
        FlowRig rig({Permission::accessibility});
        rig.probe.requestable = {Permission::accessibility};
        rig.walkTo(c.step);
        rig.settle();
        const QStringList names = spoken(rig.step());
        const QString all = names.join(u" | "_s);
        qsizetype at = -1;
        for (const QString& name : c.inOrder) {
            const qsizetype next = names.indexOf(name, at + 1);
            EXPECT_GT(next, at) << name.toStdString() << " after the one before, in: " << all.toStdString();
            at = std::max(at, next);
        }
        for (const QString& icon : iconNames)
            EXPECT_FALSE(names.contains(icon)) << icon.toStdString() << " in: " << all.toStdString();
        // Each pick card is one object to the reader: what it holds is read under its name, and its
        // check box not at all.
        for (PickCard* card : rig.step()->findChildren<PickCard*>()) {
            auto* box = card->findChild<SelectCheckbox*>();
            ASSERT_TRUE(box);
            QAccessibleInterface* boxNode = QAccessible::queryAccessibleInterface(box);
            ASSERT_TRUE(boxNode);
            EXPECT_TRUE(boxNode->state().invisible) << card->accessibleName().toStdString();
            EXPECT_TRUE(boxNode->text(QAccessible::Name).isEmpty());
            QAccessibleInterface* cardNode = QAccessible::queryAccessibleInterface(card);
            EXPECT_TRUE(cardNode->state().checkable);
            EXPECT_EQ(cardNode->state().checked, card->isPicked()) << card->accessibleName().toStdString();
        }
    }
}

} // namespace
