/*
 * Turns the state's map of styles per category into bars of choices and back. The bars are created
 * in the order of AppCategories::allCases, and bar() and refresh() find them by that position. A
 * pick runs through select(), which changes the map, saves it and tells the action table;
 * settingsChanged leads to refresh(), which sets the bars and the header again. A category missing
 * from the map uses the default style, written as std::nullopt in the choices.
 */
#include "AppStylesView.h"

#include "PaneText.h"
#include "StyleTexts.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/SegControl.h"
#include "quorvel/kit/Theme.h"

#include <QAbstractButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {

AppStylesView::AppStylesView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), column_(new QVBoxLayout(this)) {
    setObjectName(u"pane-apps"_s);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    auto* cards = new QVBoxLayout;
    cards->setSpacing(int(Theme::s12));
    for (AppCategory category : AppCategories::allCases)
        cards->addWidget(categoryCard(category));
    column_->addLayout(cards);
    column_->addStretch(1); // room the page gives beyond the pane's own height stays below it
    connect(&state_, &AppState::settingsChanged, this, &AppStylesView::refresh);
    // Needed for the first display: it creates the header, as the empty headerStyle_ differs from
    // any style, and selects a segment in the bars, which start with -1.
    refresh();
}

// An empty choice matches only the empty entry. A choice not in the list would give the list's
// size, one past the last segment.
int AppStylesView::indexOf(std::optional<WritingStyle> choice) {
    const auto& choices = StyleTexts::choices;
    return int(std::find(choices.begin(), choices.end(), choice) - choices.begin());
}

// Also appends the card's bar to bars_, so it must run once for each category, in the order of
// allCases.
QWidget* AppStylesView::categoryCard(AppCategory category) {
    // The pane card's face, without its shadow and margin: the cards stand 12 apart.
    auto* card = new ToyCard(QMarginsF(Theme::s16, Theme::s16, Theme::s16, Theme::s16), 0);
    card->face()->setGraphicsEffect(nullptr);
    card->setObjectName(u"category-"_s + AppCategories::rawValue(category));
    QVBoxLayout* column = card->body();
    column->setSpacing(int(Theme::s12));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new PaneText(AppCategories::rawValue(category),
                                  Fonts::font(FontFamily::display, 14, FontWeight::bold, 0.2), Theme::ink));
    // One line: a narrow window cuts the list rather than wrapping it.
    texts->addWidget(new PaneText(StyleTexts::examples(category),
                                  Fonts::font(FontFamily::interface, 11, FontWeight::regular, 0.2),
                                  Theme::muted, 1));
    column->addLayout(texts);

    QStringList labels;
    for (const auto& choice : StyleTexts::choices)
        labels << StyleTexts::choiceLabel(choice);
    auto* bar = new SegControl(labels, -1);
    bar->setFillsWidth(true);
    bar->setLabelSize(11);
    bar->setAccessibleName(AppCategories::rawValue(category));
    // Adds the category to each segment's name, because the same labels recur on every card and
    // would not tell them apart when read out.
    for (std::size_t i = 0; i < StyleTexts::choices.size(); ++i)
        bar->segment(int(i))->setAccessibleName(AppCategories::rawValue(category) + u": "_s + labels[int(i)]);
    connect(bar, &SegControl::onChange, this, [this, category](int index) {
        // Keeps an index outside the choices, such as the -1 of no selection, from reaching the
        // array.
        if (index >= 0 && index < int(StyleTexts::choices.size()))
            select(category, StyleTexts::choices[std::size_t(index)]);
    });
    column->addWidget(bar);
    bars_.push_back(bar);
    return card;
}

// Gives null for a category that is not in allCases.
SegControl* AppStylesView::bar(AppCategory category) const {
    for (std::size_t i = 0; i < AppCategories::allCases.size(); ++i)
        if (AppCategories::allCases[i] == category) return bars_[i];
    return nullptr;
}

void AppStylesView::select(AppCategory category, std::optional<WritingStyle> style) {
    // The same steps again for the choice already made.
    CategoryStyles styles = state_.categoryStyles();
    // Going back to the default removes the entry instead of storing today's default style, so the
    // category follows later changes of the default.
    if (style)
        styles[category] = *style;
    else
        styles.erase(category);
    state_.setCategoryStyles(std::move(styles));
    state_.persist();
    state_.actions().setCategoryStyle(category, style);
}

void AppStylesView::refresh() {
    // Other settings changes arrive here too; the header is replaced only when the default style
    // differs from the one it names.
    if (headerStyle_ != state_.defaultStyle()) {
        // The subtitle names the default style; a header's texts are fixed, so it is built again.
        headerStyle_ = state_.defaultStyle();
        auto* header = new PaneHeader(u"By app"_s, StyleTexts::byAppSubtitle(*headerStyle_));
        if (header_) {
            // replaceWidget() hands back the old layout item, which the caller must delete. The
            // old header is not deleted with it, so it is hidden at once and removed when control
            // returns to the event loop.
            delete column_->replaceWidget(header_, header);
            header_->hide();
            header_->deleteLater();
        } else {
            column_->insertWidget(0, header);
        }
        header_ = header;
    }
    const CategoryStyles& styles = state_.categoryStyles();
    for (std::size_t i = 0; i < AppCategories::allCases.size(); ++i) {
        const auto it = styles.find(AppCategories::allCases[i]);
        // No entry gives std::nullopt and so "Use default", segment 0; an entry with the first
        // style gives segment 1.
        bars_[i]->setSelection(indexOf(it == styles.end() ? std::nullopt : std::optional(it->second)));
    }
}

} // namespace quorvel
