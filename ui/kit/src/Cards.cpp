#include "quorvel/kit/Cards.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {
namespace {

QFont statValueFont() {
    return Fonts::display(27, FontWeight::heavy);
}
QFont statCaptionFont() {
    return Fonts::font(FontFamily::mono, 9, FontWeight::bold, 1.17);
}

QMargins rounded(QMarginsF m) {
    return {qRound(m.left()), qRound(m.top()), qRound(m.right()), qRound(m.bottom())};
}

// A rounded face with an inner ink border of 2: the card's and the band's surface.
class Face : public QWidget {
public:
    explicit Face(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), Theme::Metrics::cardRadius, Theme::card);
        strokeInside(painter, rect(), Theme::Metrics::cardRadius, Theme::ink, 2);
    }
};

void castCardShadow(QWidget* face) {
    auto* effect = new KitEffect(face);
    effect->setShadow(hardShadow(Theme::Metrics::btnShadow, Theme::line, Theme::Metrics::cardRadius));
    face->setGraphicsEffect(effect);
}

// The statistics band's face: cells painted in one pass, clipped to the band's outline.
class StatFace : public QWidget {
public:
    StatFace(const std::vector<StatCell>& stats, QWidget* parent) : QWidget(parent), stats_(stats) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QStringList spoken;
        for (const StatCell& cell : stats_)
            spoken << cell.value + u' ' + cell.label;
        setAccessibleName(spoken.join(QStringLiteral(", ")));
    }

    QSize sizeHint() const override {
        using namespace Theme::Metrics;
        qreal w = 0;
        for (const StatCell& cell : stats_)
            w += std::max(textSize(statValueFont(), cell.value).width(),
                          textSize(statCaptionFont(), cell.label).width()) +
                 2 * statPadH;
        const qreal h = QFontMetricsF(statValueFont()).height() + QFontMetricsF(statCaptionFont()).height() +
                        2 * statPadV;
        return {qCeil(w), qCeil(h)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        using namespace Theme::Metrics;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        const QPainterPath outline = continuousRect(bounds, cardRadius);
        painter.save();
        painter.setClipPath(outline);
        painter.fillRect(bounds, Theme::card);
        const qreal cellWidth = stats_.empty() ? 0 : bounds.width() / qreal(stats_.size());
        const qreal valueHeight = QFontMetricsF(statValueFont()).height();
        for (std::size_t i = 0; i < stats_.size(); ++i) {
            const StatCell& cell = stats_[i];
            const QRectF c(cellWidth * qreal(i), 0, cellWidth, bounds.height());
            const QPointF valueAt(c.left() + statPadH, statPadV);
            if (cell.highlighted) {
                // The marker reaches 8 past the figure at the sides and 1 above and below, without moving it.
                const QRectF marker =
                    QRectF(valueAt, textSize(statValueFont(), cell.value)).adjusted(-8, -1, 8, 1);
                fillRounded(painter, marker, 8, Theme::yellow);
                strokeInside(painter, marker, 8, Theme::ink, 1.5);
            }
            drawTextLine(painter, valueAt, statValueFont(), Theme::ink, cell.value);
            drawTextLine(painter, QPointF(c.left() + statPadH, statPadV + valueHeight), statCaptionFont(),
                         Theme::muted, cell.label);
            if (i + 1 < stats_.size())
                paintDashedVLine(painter, QRectF(c.right() - 2, 0, 2, c.height()), Theme::line);
        }
        painter.restore();
        strokeInside(painter, bounds, cardRadius, Theme::ink, 2);
    }

private:
    std::vector<StatCell> stats_;
};

// A 2-high rule in `line`, rounded at its ends, filling the width it gets.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent = nullptr) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsule(rect()), Theme::line);
    }
};

} // namespace

PaneHeader::PaneHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, int(Theme::Metrics::subBelow));
    column->setSpacing(int(Theme::Metrics::titleSubGap));
    column->addWidget(new KitLabel(title, Fonts::display(24, FontWeight::heavy), Theme::ink, true));
    column->addWidget(new KitLabel(subtitle, Fonts::font(FontFamily::interface, 13, FontWeight::regular, 0.2),
                                   Theme::muted, true));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

ToyCard::ToyCard(QWidget* parent)
    : ToyCard(QMarginsF(Theme::Metrics::cardPadH, Theme::Metrics::cardPadV, Theme::Metrics::cardPadH,
                        Theme::Metrics::cardPadV),
              Theme::s16, parent) {}

ToyCard::ToyCard(QMarginsF padding, qreal margin, QWidget* parent)
    : QWidget(parent), face_(new Face(this)), body_(new QVBoxLayout(face_)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, qRound(margin));
    outer->setSpacing(0);
    outer->addWidget(face_);
    body_->setContentsMargins(rounded(padding));
    body_->setSpacing(0);
    castCardShadow(face_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

CardTitle::CardTitle(const QString& text, QWidget* parent)
    : KitLabel(text, Fonts::display(15, FontWeight::heavy), Theme::ink, true, parent) {}

CardNote::CardNote(const QString& text, QWidget* parent)
    : KitLabel(text, Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2), Theme::muted, true,
               parent) {}

SettingsRow::SettingsRow(const QString& label, std::optional<QString> sub, bool isLast, QWidget* ctrl,
                         QWidget* parent)
    : QWidget(parent), isLast_(isLast) {
    using namespace Theme::Metrics;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, int(srowPadV), 0, int(srowPadV));
    row->setSpacing(int(srowGap));
    // The label column is centred against the control, whatever their heights.
    auto* labels = new QWidget();
    auto* texts = new QVBoxLayout(labels);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(int(srowSubGap));
    texts->addWidget(new KitLabel(label, Fonts::font(FontFamily::interface, 13.5, FontWeight::semibold, 0.2),
                                  Theme::ink, true));
    if (sub)
        texts->addWidget(new KitLabel(
            *sub, Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2), Theme::muted, true));
    row->addWidget(labels, 1, Qt::AlignVCenter);
    row->addSpacing(int(Theme::s8)); // the flexible spacer's minimum; the label column takes the rest
    if (ctrl) {
        if (ctrl->accessibleName().isEmpty()) ctrl->setAccessibleName(label);
        row->addWidget(ctrl, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsRow::paintEvent(QPaintEvent*) {
    if (isLast_) return;
    QPainter(this).fillRect(QRectF(0, height() - 1.5, width(), 1.5), Theme::line);
}

GroupHeader::GroupHeader(const QString& label, std::optional<QString> count, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, int(Theme::s24), 0, int(Theme::s4));
    row->setSpacing(int(Theme::s8));
    row->addWidget(new DateChip(label), 0, Qt::AlignVCenter);
    row->addWidget(new Rule(), 1, Qt::AlignVCenter);
    if (count)
        row->addWidget(
            new KitLabel(*count, Fonts::font(FontFamily::mono, 9, FontWeight::bold, 0.72), Theme::muted), 0,
            Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

StatBand::StatBand(std::vector<StatCell> stats, QWidget* parent)
    : QWidget(parent), stats_(std::move(stats)), face_(new StatFace(stats_, this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, int(Theme::s16));
    outer->addWidget(face_);
    castCardShadow(face_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void paintDashedVLine(QPainter& painter, const QRectF& rect, const QColor& color) {
    QPen pen(color, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({3 / 1.5, 3 / 1.5}); // Qt measures dashes in pen widths
    pen.setMiterLimit(10);
    painter.save();
    painter.setPen(pen);
    painter.drawLine(QPointF(rect.left() + 1, rect.top()), QPointF(rect.left() + 1, rect.bottom()));
    painter.restore();
}

DashedVLine::DashedVLine(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedWidth(2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void DashedVLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDashedVLine(painter, rect(), color_);
}

UCardsGrid::UCardsGrid(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(Theme::s12));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void UCardsGrid::addCard(QWidget* card) {
    // Without an alignment the layout gives a card the row's height, up to what its policy allows, from
    // the row's top.
    const bool fills = card->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
    static_cast<QHBoxLayout*>(layout())->addWidget(card, 1, fills ? Qt::Alignment() : Qt::AlignTop);
}

} // namespace quorvel
