// The settings panes' chip buttons: a value followed by a small arrow ("Inter" 12.5 bold, ink, 7 apart)
// on the kit's selection chip. ArrowChip only runs its action; ChoiceChip opens a menu of options, the
// one equal to the current value checked, and reports the option chosen (also the current one again).
// Options and values are shown as plain text, whatever characters they hold.
#pragma once

#include "quorvel/kit/SelChip.h"

#include <QStringList>

#include <functional>

class QMenu;

namespace quorvel {

class KitLabel;

class ArrowChip : public SelChip {
    Q_OBJECT
public:
    ArrowChip(const QString& value, const QString& arrow, QWidget* parent = nullptr);
    QString value() const { return value_; }
    virtual void setValue(const QString& value);

private:
    QString value_;
    KitLabel* label_;
};

class ChoiceChip : public ArrowChip {
    Q_OBJECT
public:
    // `options` is asked each time the menu opens (and while it is open, when optionsChanged()).
    ChoiceChip(const QString& value, std::function<QStringList()> options, QWidget* parent = nullptr);

    // The menu as it is built now (for tests); it opens under the chip on a click.
    QMenu* menu() const { return menu_; }
    // Builds the menu's entries again from the options (the list changed while it may be open).
    void optionsChanged();

    // Also moves the menu's check to the new value.
    void setValue(const QString& value) override;

    // A menu entry's text that shows `text` as it is ('&' would otherwise mark a shortcut letter).
    static QString menuText(const QString& text);

signals:
    void chosen(const QString& option);

private:
    void rebuild();

    std::function<QStringList()> options_;
    QMenu* menu_;
};

} // namespace quorvel
