/*
 * Clears a layout and shows its new widgets, reaching the widgets that are its direct items and
 * not those in nested layouts.
 */
#include "LayoutItems.h"

#include <QLayout>
#include <QWidget>

namespace quorvel {

void discardItems(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* w = item->widget()) {
            if (w->hasFocus()) w->clearFocus();
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void showItems(QLayout& layout) {
    const QWidget* parent = layout.parentWidget();
    // Nothing to hurry under a hidden parent: its children appear along with it.
    if (!parent || !parent->isVisible()) return;
    for (int i = 0; i < layout.count(); ++i)
        // A widget hidden on purpose stays so.
        if (QWidget* w = layout.itemAt(i)->widget(); w && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
}

} // namespace quorvel
