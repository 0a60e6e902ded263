/*
 * Draws one finished transcript with its header and buttons, and carries a picked format through
 * to a written file. Measuring and painting the text both run through layOut, so the height a
 * layout reserves and the lines drawn come from one computation. The export menu sits on a layer
 * that is made when the menu opens and dropped when it closes, and layer_ being non-null is what
 * counts as open. Picking a format closes the menu and then runs the export: ask for a path,
 * write, report in a toast. A resize places an open layer and its menu again.
 */
#include "TranscriptPanel.h"

#include "TranscribeParts.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

QFont bodyFont() {
    return Fonts::font(FontFamily::interface, 13.5, FontWeight::regular, 0.2);
}

// Lays `text` out at `width`, paragraph by paragraph, and hands each line with its paragraph and its
// top to `take`; returns the height of the whole.
using LineTaker = std::function<void(const QString& paragraph, const QTextLine& line, qreal top)>;
qreal layOut(const QString& text, qreal width, const LineTaker& take) {
    const QFont font = bodyFont();
    QTextOption option;
    // A word wider than the column breaks rather than being cut off.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    bool first = true;
    // The split keeps empty parts, so a blank line in the text is a paragraph of its own and still
    // takes up a line's height.
    for (QString paragraph : text.split(u'\n')) {
        // Splitting text with \r\n endings at \n leaves the \r on the paragraph, where it would be
        // laid out as a character.
        if (paragraph.endsWith(u'\r')) paragraph.chop(1);
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line needs its width before the next one is created, because the width decides
        // where the next line starts in the paragraph.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            // The line refers to `layout`, which ends with this paragraph, so a taker must use it
            // during the call and not keep it.
            const QTextLine line = layout.lineAt(i);
            if (!first) y += TranscriptText::lineSpacing;
            // An empty taker is allowed and makes this a pure measuring run, as heightForWidth
            // uses it.
            if (take) take(paragraph, line, y);
            y += line.height();
            first = false;
        }
    }
    return y;
}

// A label row on a face with a 1.5 ink border: the Export button.
class ExportButton : public KitButton {
public:
    ExportButton() {
        // Only the word is the button's text. The arrow is painted beside it, and labelSize counts
        // it in.
        setText(u"Export"_s);
        setAccessibleName(u"Export"_s);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        effect().setShadow(hardShadow(Theme::Metrics::btnShadow, Theme::ink, Theme::Metrics::btnRadius));
    }
    QSize sizeHint() const override {
        const QSizeF label = labelSize();
        return {qCeil(label.width() + 2 * Theme::Metrics::segPadH),
                qCeil(label.height() + 2 * Theme::Metrics::btnPadV)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), Theme::Metrics::btnRadius, Theme::accent);
        strokeInside(painter, rect(), Theme::Metrics::btnRadius, Theme::ink, 1.5);
        const QSizeF label = labelSize();
        // The word, the gap and the arrow are centred as one group; `at` then moves right past the
        // word and the gap to where the arrow starts.
        QPointF at((width() - label.width()) / 2, (height() - label.height()) / 2);
        drawTextLine(painter, at, labelFont(), Theme::onAccent, text());
        at.rx() += textSize(labelFont(), text()).width() + gap;
        drawTextLine(painter, at, labelFont(), Theme::onAccent, arrow);
    }
    qreal focusRingRadius() const override { return Theme::Metrics::btnRadius + 3; }

private:
    static constexpr qreal gap = 5;
    inline static const QString arrow = u"▾"_s;
    static QFont labelFont() { return Fonts::font(FontFamily::display, 11.5, FontWeight::bold); }
    QSizeF labelSize() const {
        const QSizeF word = textSize(labelFont(), text()), mark = textSize(labelFont(), arrow);
        return {word.width() + gap + mark.width(), std::max(word.height(), mark.height())};
    }
};

// The header: a 1.5 rule along the bottom of its 12 of padding.
class PanelHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(0, height() - 1.5, width(), 1.5), Theme::line);
    }
};

// The clear layer over the open panel: a click outside the menu closes it.
class ExportLayer : public QWidget {
public:
    ExportLayer(QWidget* parent, std::function<void()> close) : QWidget(parent), close_(std::move(close)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // An accepted press ends here instead of passing on to the panel below.
        event->accept();
        // This leads to setShowExport(false), which hides the layer but defers its deletion, so
        // the layer and close_ itself outlive this call.
        close_();
    }

private:
    std::function<void()> close_;
};

// Where the menu lies in the panel, and its shadow's offset.
constexpr int menuTop = 52, menuInset = 18, menuShadow = 4;

QFont itemFont() {
    return Fonts::font(FontFamily::mono, 11, FontWeight::bold);
}

} // namespace

// ---- TranscriptText

TranscriptText::TranscriptText(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text.isEmpty() ? u"—"_s : text) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Wrapping makes the height depend on the width, so layouts have to ask heightForWidth instead
    // of relying on the size hint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // text_ already holds the dash when the transcript is empty, so the accessible name, the
    // measured height and the drawn text agree.
    setAccessibleName(text_);
}

QStringList TranscriptText::lines(qreal width) const {
    QStringList lines;
    layOut(text_, std::min(width, bodyMeasure), [&](const QString& paragraph, const QTextLine& line, qreal) {
        // A line's start counts from the beginning of its paragraph, not of the whole text.
        // Trimming drops the space left where a line wrapped, and a blank paragraph gives an empty
        // string.
        lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    });
    return lines;
}

int TranscriptText::heightForWidth(int width) const {
    // The width is capped just as in paintEvent: a view 900 wide is measured at 620. Rounding up
    // keeps the last line whole, so 64.2 becomes 65.
    return qCeil(layOut(text_, std::min<qreal>(width, bodyMeasure), {}));
}

QSize TranscriptText::sizeHint() const {
    return {qCeil(bodyMeasure), heightForWidth(qCeil(bodyMeasure))};
}

QSize TranscriptText::minimumSizeHint() const {
    // With no minimum of its own the text can become narrower than its measure; it then wraps to
    // more lines.
    return {0, 0};
}

void TranscriptText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Theme::ink);
    // The lines are worked out anew at each paint, so there is no stored layout to keep in step
    // with the width.
    layOut(text_, std::min<qreal>(width(), bodyMeasure),
           [&](const QString&, const QTextLine& line, qreal top) { line.draw(&painter, QPointF(0, top)); });
}

// ---- Export menu

ExportMenuItem::ExportMenuItem(const QString& label, bool enabled, QWidget* parent)
    : KitButton(parent), enabled_(enabled) {
    // enabled_ only picks the label's colour. The widget itself stays enabled, since a disabled
    // button sends no click and runExport could then not say that the format is unavailable.
    setText(label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ExportMenuItem::sizeHint() const {
    const QSizeF label = textSize(itemFont(), text());
    // The 16 is also the x at which paintEvent starts the label, so the two have to change
    // together.
    return {qCeil(label.width() + 2 * 16), qCeil(label.height() + 2 * 5)};
}

void ExportMenuItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovering()) {
        fillRounded(painter, rect(), 8, Theme::dropHover);
        strokeInside(painter, rect(), 8, Theme::ink, 1.5);
    }
    const QSizeF label = textSize(itemFont(), text());
    drawTextLine(painter, QPointF(16, (height() - label.height()) / 2), itemFont(),
                 enabled_ ? Theme::ink : Theme::muted, text());
}

ExportMenu::ExportMenu(std::vector<TranscriptExportFormat> options,
                       std::function<void(TranscriptExportFormat)> onPick, QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(u"Export formats"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(3);
    for (const TranscriptExportFormat format : options) {
        // A format that is not written is drawn muted but still answers a click.
        auto* item = new ExportMenuItem(TranscriptExportFormats::rawValue(format),
                                        TranscriptExportFormats::isWritable(format));
        // Each row keeps its own copy of onPick and its format. An empty onPick suits only a menu
        // that is never clicked, like the one the panel builds to measure its height, because
        // calling an empty function throws.
        connect(item, &QAbstractButton::clicked, this, [onPick, format] { onPick(format); });
        // The layout makes the menu the row's parent, so items_ merely points at rows the menu
        // owns.
        column->addWidget(item);
        items_.push_back(item);
    }
    auto* effect = new KitEffect(this);
    effect->setShadow(hardShadow(menuShadow, Theme::ink, 12));
    setGraphicsEffect(effect);
}

void ExportMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 12, Theme::card);
    strokeInside(painter, rect(), 12, Theme::ink, 2);
}

// ---- The panel

const std::vector<TranscriptExportFormat>& TranscriptPanel::menuOrder() {
    using F = TranscriptExportFormat;
    // The menu that is shown and the one built to find the panel's minimum height both take this
    // list, which keeps their heights equal.
    static const std::vector<F> order{F::pdf, F::markdown, F::docx, F::text, F::srt};
    return order;
}

TranscriptPanel::TranscriptPanel(const TranscriptItem& item, AppState& state,
                                 std::function<std::optional<QString>(const QString&)> chooseExportPath,
                                 QWidget* parent)
    : QWidget(parent), item_(item), state_(state), chooseExportPath_(std::move(chooseExportPath)),
      copy_(new IconButton(QVIcon::copy, 13, Theme::Metrics::iconBtn)), export_(new ExportButton),
      text_(new TranscriptText(item.text)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    copy_->setIconColor(Theme::muted);
    copy_->setAccessibleName(u"Copy the transcript"_s);

    auto* header = new PanelHeader;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, int(Theme::s12));
    row->setSpacing(9);
    row->addWidget(
        new MiddleElidedLabel(item.name, Fonts::font(FontFamily::display, 13, FontWeight::heavy), Theme::ink),
        0, Qt::AlignVCenter);
    // The language's first two letters, upper-cased.
    row->addWidget(new OutlinedChip(item.language.left(2).toUpper(),
                                    {Fonts::font(FontFamily::mono, 9, FontWeight::bold), 1, 6, 5}),
                   0, Qt::AlignVCenter);
    auto* duration = new KitLabel(TranscriptItem::format(item.durationSec),
                                  Fonts::font(FontFamily::mono, 9, FontWeight::bold), Theme::muted);
    duration->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(duration, 0, Qt::AlignVCenter);
    // The row's spacing of 9 less 1 leaves 8 as the smallest gap between the duration and the
    // buttons; the stretch after it takes up the rest.
    row->addSpacing(8 - 9);
    row->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(7);
    buttons->addWidget(copy_, 0, Qt::AlignVCenter);
    buttons->addWidget(export_, 0, Qt::AlignVCenter);
    // The two buttons have no parent until this call, which gives them the header.
    row->addLayout(buttons);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(0);
    column->addWidget(header);
    column->addSpacing(int(Theme::s4) + 11);
    column->addWidget(text_);
    column->addSpacing(11);
    // Spare height, such as the minimum height set below forces on a short transcript, goes under
    // the text and leaves it at the top.
    column->addStretch(1);

    // The menu lies over the panel, which clips it: the panel is always tall enough to hold it whole.
    setMinimumHeight(menuTop + ExportMenu(menuOrder(), {}).sizeHint().height() + menuShadow + 2);

    // The full text, an empty one empty (not the dash that stands for it).
    connect(copy_, &QAbstractButton::clicked, this, [this] { state_.actions().copyText(item_.text); });
    // An open layer covers this button, so a mouse press there closes the menu through the layer.
    // The closing half of the toggle is for clicks from the keyboard or from code.
    connect(export_, &QAbstractButton::clicked, this, [this] { setShowExport(!showsExportMenu()); });
}

ExportMenu* TranscriptPanel::exportMenu() const {
    // After a close this gives null at once, even while the old layer still waits to be deleted.
    return layer_ ? layer_->findChild<ExportMenu*>() : nullptr;
}

void TranscriptPanel::setShowExport(bool show) {
    // This check also guards both branches: closing can rely on layer_ being set, and opening
    // can't put a second layer over the first.
    if (show == showsExportMenu()) return;
    if (!show) {
        // The layer may hold the row whose click is being handled.
        layer_->hide();
        // Deletion waits until control is back in the event loop, after the click's handlers have
        // returned.
        layer_->deleteLater();
        // Clearing the pointer now makes showsExportMenu false straight away, and a new opening
        // builds a fresh layer.
        layer_ = nullptr;
        return;
    }
    layer_ = new ExportLayer(this, [this] { setShowExport(false); });
    // The layer is the menu's parent and owns it. No pointer is stored; exportMenu looks it up
    // there.
    new ExportMenu(
        menuOrder(),
        [this](TranscriptExportFormat format) {
            // The menu goes first, so it does not stay open while the save path is being chosen,
            // and a cancel leaves it closed.
            setShowExport(false);
            runExport(format);
        },
        layer_);
    // The layer gets its geometry before it is shown. It needs its own show call, because a child
    // added to a visible parent starts hidden.
    placeLayer();
    layer_->show();
    layer_->raise();
}

void TranscriptPanel::placeLayer() {
    // Resizes also arrive while the menu is closed, and then there is nothing to place.
    if (!layer_) return;
    layer_->setGeometry(rect());
    ExportMenu* menu = exportMenu();
    const QSize size = menu->sizeHint();
    // The menu keeps its distance from the right edge: in a panel 600 wide, a menu 110 wide starts
    // at 600 - 18 - 110 = 472.
    menu->setGeometry(width() - menuInset - size.width(), menuTop, size.width(), size.height());
}

void TranscriptPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLayer();
}

void TranscriptPanel::runExport(TranscriptExportFormat format) {
    const QString raw = TranscriptExportFormats::rawValue(format);
    // A format that can't be written stops here, before the user is asked for a path.
    if (!TranscriptExportFormats::isWritable(format)) {
        state_.showToast(raw + u" export isn't available yet"_s);
        return;
    }
    // Without a chooser the result is the same as a cancel: nothing is written and no toast
    // appears.
    const std::optional<QString> path =
        chooseExportPath_ ? chooseExportPath_(TranscriptExporter::proposedFileName(item_.name, format))
                          : std::nullopt;
    if (!path) return;
    // A value here means failure. The item's own text is handed over, not the dash shown for an
    // empty one.
    if (const auto error = TranscriptExporter::write(*path, item_.name, item_.text, format)) {
        // The detailed description goes to the log only; the toast stays general.
        qCWarning(lcStores).noquote() << u"export:"_s << error->description();
        // A planted link is the one failure the user can act on without the log: it is said.
        state_.showToast(
            error->kind == TranscriptExportError::Kind::linkRefused
                ? u"Couldn't export that file: it's a link another user placed in a shared folder"_s
                : u"Couldn't export that file"_s);
        return;
    }
    state_.showToast(u"Exported as "_s + raw);
}

void TranscriptPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), Theme::Metrics::cardRadius, Theme::card);
    strokeInside(painter, rect(), Theme::Metrics::cardRadius, Theme::ink, 2);
}

} // namespace quorvel
