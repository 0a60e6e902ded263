#include "quorvel/kit/Decoration.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace quorvel {
namespace {

const char* const decorationKey = "quorvelDecoration";

class DecorationAccessible : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
    // What a decoration holds is decoration too.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* decorationFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType() || !object->property(decorationKey).toBool()) return nullptr;
    return new DecorationAccessible(static_cast<QWidget*>(object));
}

} // namespace

void hideFromScreenReaders(QWidget* widget) {
    static const bool installed = [] {
        QAccessible::installFactory(decorationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setAccessibleName({});
    widget->setProperty(decorationKey, true);
    // A widget made while a screen reader listens already has its interface (naming it makes one);
    // dropping it lets the next query come to the factory.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        made && !dynamic_cast<DecorationAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace quorvel
