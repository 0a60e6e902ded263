// What the gallery's sheets are made of: a sheet of labelled specimen rows, putting a control into a
// state the way the pointer or the keyboard would, and the steps that run once a sheet is on screen.
// Other parts of the interface add sheets of their own with GallerySheet (a static registration in a
// source file compiled into qv-gallery).
#pragma once

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel::gallery {

enum class State { rest, hover, pressed, focus };

inline QString stateName(State s) {
    switch (s) {
    case State::rest:
        return QStringLiteral("rest");
    case State::hover:
        return QStringLiteral("hover");
    case State::pressed:
        return QStringLiteral("pressed");
    case State::focus:
        return QStringLiteral("keyboard focus");
    }
    return {};
}

// Puts a control into a state as the pointer or the keyboard would.
inline void put(QWidget* w, State s) {
    const QPointF centre = QRectF(w->rect()).center();
    if (s == State::hover || s == State::pressed) {
        QEnterEvent enter(centre, centre, w->mapToGlobal(centre));
        QApplication::sendEvent(w, &enter);
    }
    if (s == State::pressed) {
        QMouseEvent press(QEvent::MouseButtonPress, centre, w->mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    if (s == State::focus) {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(w->focusProxy() ? w->focusProxy() : w, &in);
    }
}

inline QLabel* caption(const QString& text) {
    return new KitLabel(text, Fonts::font(FontFamily::mono, 9, FontWeight::bold, 0.6), Theme::muted);
}

// A page of specimens: rows of labelled cells.
class Sheet {
public:
    explicit Sheet(const QString& title, QColor background = Theme::card) : root_(new QWidget()) {
        root_->setAutoFillBackground(true);
        QPalette p = root_->palette();
        p.setColor(QPalette::Window, background);
        root_->setPalette(p);
        column_ = new QVBoxLayout(root_.get());
        column_->setContentsMargins(24, 20, 32, 28);
        column_->setSpacing(18);
        column_->addWidget(new KitLabel(title, Fonts::display(20, FontWeight::heavy), Theme::ink));
    }

    // Starts a row with a caption at its left.
    void row(const QString& name) {
        auto* line = new QHBoxLayout();
        line->setSpacing(28);
        auto* label = caption(name.toUpper());
        label->setFixedWidth(150);
        line->addWidget(label, 0, Qt::AlignTop);
        column_->addLayout(line);
        row_ = line;
    }
    // Adds a specimen to the current row with a caption under it; returns it.
    template <class W> W* add(W* widget, const QString& note = {}) {
        auto* cell = new QVBoxLayout();
        cell->setSpacing(8);
        cell->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignTop);
        if (!note.isEmpty()) cell->addWidget(caption(note), 0, Qt::AlignLeft);
        cell->addStretch(1);
        row_->addLayout(cell);
        return widget;
    }
    void endRow() { row_->addStretch(1); }
    void addWide(QWidget* w) { column_->addWidget(w); }

    std::unique_ptr<QWidget> take() {
        column_->addStretch(1);
        return std::move(root_);
    }

private:
    std::unique_ptr<QWidget> root_;
    QVBoxLayout* column_;
    QHBoxLayout* row_ = nullptr;
};

// Widgets whose state is set once the sheet is shown and laid out.
using Later = std::vector<std::function<void()>>;

// A sheet's builder. `later` runs once the sheet is shown and laid out; the gallery then lets every
// animation settle (3 s on the manual clock) and runs `settled` before it renders, for specimens caught
// in the middle of a timed animation.
using SheetBuilder = std::function<std::unique_ptr<QWidget>(Later& later, Later& settled)>;

struct ExtraSheet {
    const char* name;
    SheetBuilder build;
};

// The sheets registered from outside the kit, in registration order.
inline std::vector<ExtraSheet>& extraSheets() {
    static std::vector<ExtraSheet> sheets;
    return sheets;
}

// Registers a sheet when the gallery starts: `static GallerySheet sheet("name", build);`
struct GallerySheet {
    GallerySheet(const char* name, SheetBuilder build) { extraSheets().push_back({name, std::move(build)}); }
};

} // namespace quorvel::gallery
