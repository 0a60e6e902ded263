/*
 * Shows a value and an arrow on a chip and, in ChoiceChip, keeps a menu that matches the value.
 * setValue() changes the text and then rebuilds the menu, which moves the check. A pick only emits
 * chosen; the value stays until the owner calls setValue().
 */
#include "ChoiceChip.h"

#include "quorvel/kit/Decoration.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QMenu>

namespace quorvel {
namespace {

QFont chipFont() {
    return Fonts::font(FontFamily::interface, 12.5, FontWeight::bold, 0.2);
}

} // namespace

ArrowChip::ArrowChip(const QString& value, const QString& arrow, QWidget* parent)
    : SelChip(parent), value_(value), label_(new KitLabel(value, chipFont(), Theme::ink)) {
    addContent(label_);
    // The chip's name says what it does; read out, the arrow would be its mark's name.
    auto* mark = new KitLabel(arrow, chipFont(), Theme::ink);
    hideFromScreenReaders(mark);
    addContent(mark);
    setText(value);
}

void ArrowChip::setValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    label_->setText(value);
    // The button's own text is kept equal to the label, as the constructor does.
    setText(value);
    updateGeometry();
}

ChoiceChip::ChoiceChip(const QString& value, std::function<QStringList()> options, QWidget* parent)
    : ArrowChip(value, QStringLiteral("\u25BE"), parent), options_(std::move(options)),
      menu_(new QMenu(this)) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Asks for the options again, so the menu opens with the current list, 4 pixels below the
        // chip.
        rebuild();
        menu_->popup(mapToGlobal(QPoint(0, height() + 4)));
    });
    rebuild();
}

void ChoiceChip::setValue(const QString& value) {
    ArrowChip::setValue(value);
    rebuild();
}

void ChoiceChip::optionsChanged() {
    rebuild();
}

QString ChoiceChip::menuText(const QString& text) {
    QString escaped = text;
    // "Q&A" becomes "Q&&A", which the menu shows as "Q&A".
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void ChoiceChip::rebuild() {
    menu_->clear();
    for (const QString& option : options_()) {
        QAction* action = menu_->addAction(menuText(option));
        action->setCheckable(true);
        // A value that is not among the options leaves every entry unchecked.
        action->setChecked(option == value());
        // The option itself, not the menu's text of it, is what is reported.
        connect(action, &QAction::triggered, this, [this, option] { emit chosen(option); });
    }
}

} // namespace quorvel
