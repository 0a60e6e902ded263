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

} // namespace quorvel
