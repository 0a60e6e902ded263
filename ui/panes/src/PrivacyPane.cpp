/*
 * Lays out the privacy pane as one column of headline, dark card, fact chips and an erase section,
 * using small painted widgets private to this code. Several of them wrap their content, so their
 * height depends on the width the column gives them and is reported through heightForWidth. The
 * pane deletes nothing by itself: the button places a confirmation request in the state, and the
 * deletion runs from that request's callback.
 */
#include "PrivacyPane.h"

#include "FlowLayout.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using namespace Theme::Metrics;

// Heavy display text whose every line is exactly `lineHeight` tall, the glyphs standing on the bottom
// of their line; it wraps to the width it gets.
class Headline : public QWidget {
public:
    // The accessible name has its line breaks replaced by spaces, so it reads as one sentence.
    Headline(const QString& text, qreal size, qreal lineHeight, QWidget* parent = nullptr)
        : QWidget(parent), text_(text), font_(Fonts::display(size, FontWeight::heavy)),
          lineHeight_(lineHeight) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(QString(text).replace(u'\n', u' '));
    }
    bool hasHeightForWidth() const override { return true; }
    // Counts the lines with the same function that paintEvent draws from, so the reserved height
    // and the painted text agree. Two lines at a line height of 40.5 give 81.
    int heightForWidth(int width) const override { return int(std::ceil(lines(width).size() * lineHeight_)); }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    // Once the widget has a width, the minimum height is that of the text wrapped at this width,
    // so no line is squeezed out. Before that it assumes the same 400 as sizeHint.
    QSize minimumSizeHint() const override { return {40, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Theme::ink);
        painter.setFont(font_);
        const QFontMetricsF metrics(font_);
        qreal top = 0;
        for (const QString& line : lines(width())) {
            // drawText takes a baseline, so the descent is subtracted from the bottom of the line.
            // With a line height of 40 and a descent of 8, the baselines fall at 32 and 72.
            painter.drawText(QPointF(0, top + lineHeight_ - metrics.descent()), line);
            top += lineHeight_;
        }
    }

private:
    // The text broken into lines for `width`: its own line breaks, then word wrapping.
    QStringList lines(int width) const {
        QStringList out;
        // QTextLayout does not break at a line feed, so each paragraph gets a layout of its own.
        for (const QString& paragraph : text_.split(u'\n')) {
            QTextLayout layout(paragraph, font_);
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Keeps the line width positive when the widget has no width yet.
                line.setLineWidth(std::max(1, width));
                // Wrapping leaves the space at the break on the end of the line; trimming removes
                // it.
                out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
        }
        return out;
    }

    QString text_;
    QFont font_;
    qreal lineHeight_;
};

// The dark card: "0 BYTES" in yellow beside two small lines, on ink, rounded, with a light hard shadow.
class ZeroBytesCard : public QWidget {
public:
    ZeroBytesCard() {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(int(Theme::s20), int(statPadV), int(Theme::s20), int(statPadV));
        row->setSpacing(int(Theme::s12));
        // Stretch 0 here and 1 for the small lines: the figure keeps its own width, and the
        // wrapping label takes what remains.
        row->addWidget(
            new KitLabel(u"0 BYTES"_s, Fonts::font(FontFamily::mono, 30, FontWeight::bold), Theme::yellow), 0,
            Qt::AlignVCenter);
        row->addWidget(new KitLabel(u"SENT ANYWHERE \u00B7 EVER\nNO ACCOUNT \u00B7 NO TELEMETRY"_s,
                                    Fonts::font(FontFamily::mono, 10, FontWeight::bold, 1.4), Theme::card,
                                    true),
                       1, Qt::AlignVCenter);
        auto* effect = new KitEffect(this);
        // Uses the same corner radius as the fill in paintEvent. Change the two together, or the
        // shadow stops following the card's outline.
        effect->setShadow(hardShadow(btnShadow, Theme::line, cardRadius));
        setGraphicsEffect(effect);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), cardRadius, Theme::ink);
        strokeInside(painter, rect(), cardRadius, Theme::ink, 2);
    }
};

// A fact chip: bold text on a card-coloured capsule with an ink border and a light hard shadow.
class FactChip : public QWidget {
public:
    explicit FactChip(const QString& text) : text_(text) {
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* effect = new KitEffect(this);
        effect->setShadow(hardShadow(2, Theme::line, 999));
        setGraphicsEffect(effect);
    }
    // Twice `s12` across and twice `s4` down, matching the offset at which paintEvent draws the
    // text, so the padding is equal on opposite sides. Rounding up, 120.3 to 121 for example,
    // avoids clipping the text by a fraction.
    QSize sizeHint() const override {
        const QSizeF t = textSize(font(), text_);
        return {qCeil(t.width() + 2 * Theme::s12), qCeil(t.height() + 2 * Theme::s4)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsule(rect()), Theme::card);
        strokeCapsuleInside(painter, rect(), Theme::ink, 1.5);
        drawTextLine(painter, QPointF(Theme::s12, Theme::s4), font(), Theme::ink, text_);
    }

private:
    // Hides QWidget::font(), so measuring and painting both use this font and not the one set on
    // the widget.
    static QFont font() { return Fonts::font(FontFamily::interface, 11.5, FontWeight::bold, 0.2); }
    QString text_;
};

// A rule 1.5 high in `line`, as wide as offered.
class Divider : public QWidget {
public:
    Divider() {
        // Widget heights are whole pixels, so the 1.5 rule gets 2 and the last half stays
        // unpainted.
        setFixedHeight(2);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(0, 0, width(), 1.5), Theme::line);
    }
};

// The column's width reaches the flow through heightForWidth; the wrapper keeps that for the layout.
class FlowBox : public QWidget {
public:
    FlowBox() {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Uses layout() without a null check, so the box needs its layout before anything measures it.
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }
};

} // namespace

// Keeps a reference to `state`, which must therefore outlive the pane.
PrivacyPane::PrivacyPane(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(u"Data & privacy"_s, u"Not a policy. An architecture."_s));
    column->addSpacing(int(Theme::s8));
    column->addWidget(new Headline(headline(), headlineSize, headlineLineHeight));
    column->addSpacing(int(Theme::s16));
    column->addWidget(new ZeroBytesCard());
    column->addSpacing(int(Theme::s16));

    chips_ = new FlowBox();
    // The flow is attached to the box before the box joins the column, which will ask for its
    // height.
    auto* flow = new FlowLayout(9, chips_);
    for (const QString& chip : chips())
        flow->addWidget(new FactChip(chip));
    column->addWidget(chips_);
    column->addSpacing(int(Theme::s32));

    column->addWidget(new Divider());
    column->addSpacing(int(Theme::s12));
    auto* erase = new QHBoxLayout();
    erase->setSpacing(int(Theme::s16));
    const QFont titleFont = Fonts::font(FontFamily::interface, 13.5, FontWeight::semibold, 0.2);
    // Made before the texts beside it, because their top margin is computed from its size hint and
    // font. It joins the row only after them.
    delete_ = new ToyButton(u"Delete everything"_s, ToyButtonKind::lite);
    delete_->setAccessibleName(u"Delete everything"_s);
    connect(delete_, &QAbstractButton::clicked, this, &PrivacyPane::requestDeleteAll);
    // The title and the button's label share their first baseline: the texts start lower by the
    // difference between the two.
    const qreal buttonBaseline =
        (delete_->sizeHint().height() - QFontMetricsF(delete_->font()).height()) / 2 +
        QFontMetricsF(delete_->font()).ascent();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(int(srowSubGap));
    // With a button 36 high and a font of height 16 and ascent 12, the label's baseline is (36 -
    // 16) / 2 + 12 = 22. A title ascent of 13 then gives a top margin of 9. A title whose ascent
    // exceeds the button's baseline gets 0 instead of a negative margin.
    texts->setContentsMargins(0, std::max(0, qRound(buttonBaseline - QFontMetricsF(titleFont).ascent())), 0,
                              0);
    texts->addWidget(new KitLabel(u"Erase everything on this computer"_s, titleFont, Theme::ink, true));
    texts->addWidget(new KitLabel(
        u"Every recording and your full history, gone in one click. There's no cloud copy to chase."_s,
        Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2), Theme::muted, true));
    erase->addLayout(texts, 1);
    // The top alignment is part of the baseline sum above, which measures from the top of the row
    // and assumes the button has its hinted height. Stretched or centred, the two baselines would
    // no longer meet.
    erase->addWidget(delete_, 0, Qt::AlignTop);
    column->addLayout(erase);
    column->addStretch(1);
}

QStringList PrivacyPane::chips() {
    return {u"\u2713 works in airplane mode"_s, u"\u2713 models run on this computer"_s,
            u"\u2713 history never syncs"_s, u"\u2713 delete everything in one click"_s};
}

// The line feed forces a break at that point at any width; Headline may wrap each half further
// when the pane is narrow.
QString PrivacyPane::headline() {
    return u"Everything you said today\nstayed on this computer."_s;
}

// Each click makes a request with an id of its own. The callback holds the state's address and not
// the pane's, so it does not need the pane to exist when the user confirms, but the state must.
void PrivacyPane::requestDeleteAll() {
    AppState* state = &state_;
    state_.setConfirm(ConfirmRequest{
        QUuid::createUuid(),
        u"Erase everything on this computer?"_s,
        u"Clears every saved recording and your entire history. This can't be undone, and since nothing "
        u"ever left this computer, it's the only copy."_s,
        u"Delete everything"_s,
        ToyButtonKind::danger,
        // The table is read when the user confirms, not when the dialog opens.
        [state] { state->actions().deleteAllData(); },
    });
}

} // namespace quorvel
