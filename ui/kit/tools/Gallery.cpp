// qv-gallery: renders every control of the kit in each of its states to PNG files, at device pixel
// ratios 1 and 2, for looking at them side by side (make gallery).
//
//   qv-gallery [output folder]      (default: ./gallery)
//
// Each sheet is one file per ratio, <sheet>@1x.png and <sheet>@2x.png. States are set the way the
// user sets them (pointer enter and press events, keyboard focus), with the animation clock on manual
// time and moved on until everything has settled.
#include "GallerySheet.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/DownloadBar.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/Overlays.h"
#include "quorvel/kit/QVTextField.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/SegControl.h"
#include "quorvel/kit/SelChip.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

namespace quorvel {
namespace {

using namespace gallery;

// Shows the palette as filled swatches, seven to a row, and then one text sample for each type
// role. Nothing here has an input state, so the Later list goes unused; the parameter stays
// because kitSheet takes builders of this one signature.
std::unique_ptr<QWidget> themeSheet(Later&) {
    Sheet s(QStringLiteral("Theme"));
    struct Swatch {
        const char* name;
        QColor color;
    };
    const Swatch swatches[] = {{"bg", Theme::bg},
                               {"card", Theme::card},
                               {"alt", Theme::alt},
                               {"ink", Theme::ink},
                               {"muted", Theme::muted},
                               {"accent", Theme::accent},
                               {"yellow", Theme::yellow},
                               {"yellowSoft", Theme::yellowSoft},
                               {"greenSoft", Theme::greenSoft},
                               {"line", Theme::line},
                               {"ok", Theme::ok},
                               {"bad", Theme::bad},
                               {"onAccent", Theme::onAccent},
                               {"groupLabel", Theme::groupLabel},
                               {"gold", Theme::gold},
                               {"dim", Theme::dim},
                               {"dropHover", Theme::dropHover},
                               {"chipTint", Theme::chipTint},
                               {"stickyNote", Theme::stickyNote},
                               {"stickyBar", Theme::stickyBar}};
    int i = 0;
    for (const Swatch& sw : swatches) {
        // The test reads i before the increment and the block reads it after: rows start at
        // swatches 0, 7 and 14, where i is already 1, 8 and 15. So the first row has no earlier
        // row to end and alone gets the caption. The empty captions still take their fixed width,
        // which keeps the swatches of all rows in line.
        if (i++ % 7 == 0) {
            if (i > 1) s.endRow();
            s.row(i == 1 ? QStringLiteral("colours") : QString());
        }
        auto* chip = new QWidget();
        chip->setFixedSize(56, 36);
        // A plain QWidget does not paint its palette's window colour unless this is on; without it
        // the sheet's background would show through.
        chip->setAutoFillBackground(true);
        QPalette p;
        p.setColor(QPalette::Window, sw.color);
        chip->setPalette(p);
        s.add(chip, QString::fromLatin1(sw.name));
    }
    // Ends the last colour row, which the loop leaves open because it ends a row only when it
    // starts the next.
    s.endRow();
    struct Type {
        FontFamily family;
        qreal size;
        FontWeight weight;
        const char* use;
    };
    const Type types[] = {{FontFamily::display, 24, FontWeight::heavy, "pane title 24 heavy"},
                          {FontFamily::display, 15, FontWeight::heavy, "card title 15 heavy"},
                          {FontFamily::display, 12.5, FontWeight::bold, "button 12.5 bold"},
                          {FontFamily::interface, 13.5, FontWeight::semibold, "row label 13.5 semibold"},
                          {FontFamily::interface, 13, FontWeight::regular, "body 13 regular"},
                          {FontFamily::mono, 9, FontWeight::bold, "meta 9 bold"}};
    s.row(QStringLiteral("type"));
    for (const Type& t : types) {
        // Fonts::display chooses the tracking from the size by itself. The other families are
        // given it here: 0.2 from 11 up, so for 13.5 and 13, and none for the 9 of the meta text.
        const QFont font = t.family == FontFamily::display
                               ? Fonts::display(t.size, t.weight)
                               : Fonts::font(t.family, t.size, t.weight, t.size >= 11 ? 0.2 : 0);
        s.add(new KitLabel(QStringLiteral("Dictate 123"), font, Theme::ink), QString::fromLatin1(t.use));
    }
    s.endRow();
    return s.take();
}

// Draws the icons at three sizes, then a few in other colours, then the mark. The rows run over
// QVIcons::allCases, so an icon added to that list appears here without a change.
std::unique_ptr<QWidget> iconSheet(Later&) {
    Sheet s(QStringLiteral("Icons and mark"));
    for (const int size : {16, 24, 32}) {
        s.row(QStringLiteral("%1 px").arg(size));
        // The names stand under the 32 px row alone; the smaller rows pass an empty note, for
        // which add() makes no caption.
        for (const QVIcon icon : QVIcons::allCases)
            s.add(new QVIconView(icon, size, Theme::ink), size == 32 ? QVIcons::name(icon) : QString());
        s.endRow();
    }
    s.row(QStringLiteral("colours"));
    for (const QColor& c : {Theme::accent, Theme::muted, Theme::bad})
        for (const QVIcon icon : {QVIcon::advanced, QVIcon::sparkle, QVIcon::copy})
            s.add(new QVIconView(icon, 24, c));
    s.endRow();
    s.row(QStringLiteral("mark"));
    s.add(new QVMark(40), QStringLiteral("40"));
    s.add(new QVMark(96), QStringLiteral("96"));
    s.endRow();
    return s.take();
}

// Shows each button kind at rest, hovered, pressed and with keyboard focus, then the icon button's
// variants. The buttons are built at rest and their states are queued in `later`, because put()
// works out the pointer position from the widget's geometry, which is not final until the sheet
// has been laid out.
std::unique_ptr<QWidget> buttonSheet(Later& later) {
    Sheet s(QStringLiteral("Buttons"));
    const std::pair<ToyButtonKind, const char*> kinds[] = {{ToyButtonKind::primary, "primary"},
                                                           {ToyButtonKind::lite, "lite"},
                                                           {ToyButtonKind::danger, "danger"},
                                                           {ToyButtonKind::yellow, "yellow"}};
    const State states[] = {State::rest, State::hover, State::pressed, State::focus};
    for (const auto& [kind, name] : kinds) {
        s.row(QString::fromLatin1(name));
        for (const State st : states) {
            auto* b = s.add(new ToyButton(QStringLiteral("Download"), kind), stateName(st));
            // Captured by value, since the step runs after this function has returned. The pointer
            // is still good then: the sheet owns the button and outlives the steps in main. For
            // State::rest, put() sends nothing.
            later.push_back([b, st] { put(b, st); });
        }
        s.endRow();
    }
    s.row(QStringLiteral("icon button"));
    for (const State st : states) {
        auto* b = s.add(new IconButton(QVIcon::copy, 14, 29.0), stateName(st));
        later.push_back([b, st] { put(b, st); });
    }
    auto* wide = s.add(new IconButton(QVIcon::undo, 14), QStringLiteral("no width"));
    Q_UNUSED(wide);
    auto* text = s.add(new IconButton(QStringLiteral("Raw")), QStringLiteral("text, hover"));
    later.push_back([text] { put(text, State::hover); });
    auto* own = s.add(new IconButton(QVIcon::sparkle, 14, 29.0), QStringLiteral("own colour"));
    own->setIconColor(Theme::accent);
    auto* both =
        s.add(new IconButton(QVIcon::undo, 11, QStringLiteral("AI")), QStringLiteral("icon and text"));
    both->setFont(Fonts::font(FontFamily::mono, 9.5, FontWeight::bold, 0.5));
    auto* lit = s.add(new IconButton(QVIcon::sparkle, 11, QStringLiteral("AI")), QStringLiteral("own face"));
    // Takes over the font set on the neighbour, so the two specimens share their lettering and
    // differ in icon and face colour.
    lit->setFont(both->font());
    lit->setFaceColor(Theme::yellow);
    s.endRow();
    return s.take();
}

// Shows switches and text fields, with two ways of focusing them: the switch is merely sent a
// focus event, while the text field takes the real keyboard focus.
std::unique_ptr<QWidget> inputSheet(Later& later) {
    Sheet s(QStringLiteral("Switches and text fields"));
    s.row(QStringLiteral("switch"));
    s.add(new QVToggle(false), QStringLiteral("off"));
    s.add(new QVToggle(true), QStringLiteral("on"));
    auto* focused = s.add(new QVToggle(true), QStringLiteral("on, keyboard focus"));
    later.push_back([focused] { put(focused, State::focus); });
    s.endRow();
    s.row(QStringLiteral("text field"));
    auto* empty = s.add(new QVTextField(QStringLiteral("Add a word")), QStringLiteral("empty"));
    auto* filled = s.add(new QVTextField(QStringLiteral("Email")), QStringLiteral("filled"));
    filled->setText(QStringLiteral("ada@example.org"));
    auto* focus = s.add(new QVTextField(QStringLiteral("Your message")), QStringLiteral("focused"));
    // One width for all three, so that the empty, filled and focused fields can be compared
    // directly.
    for (QVTextField* f : {empty, filled, focus})
        f->setFixedWidth(220);
    // setFocus on the inner line edit moves the real focus, which Qt grants only inside the active
    // window. That is why main activates the sheet before it runs these steps. Just one widget can
    // hold this focus at a time; a second specimen focused this way would take it from this one.
    later.push_back([focus] { focus->lineEdit()->setFocus(Qt::TabFocusReason); });
    s.endRow();
    return s.take();
}

// Gathers the small choice and label controls, including inputs at and beyond their limits: a
// selection index with no segment, a control with a single item and a download fraction above 1.
std::unique_ptr<QWidget> choiceSheet(Later& later) {
    Sheet s(QStringLiteral("Segmented controls, chips, key caps, download bars"));
    const QStringList retention{QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Forever")};
    s.row(QStringLiteral("segmented"));
    for (int sel : {0, 1, 2})
        s.add(new SegControl(retention, sel), QStringLiteral("selection %1").arg(sel));
    // The three items have the indices 0 to 2, so 7 names none of them.
    s.add(new SegControl(retention, 7), QStringLiteral("out of range"));
    s.add(new SegControl({QStringLiteral("Only")}, 0), QStringLiteral("one item"));
    auto* focused = s.add(new SegControl({QStringLiteral("Paste"), QStringLiteral("Type")}, 0),
                          QStringLiteral("focus on 2nd"));
    // The focus event goes to the second segment and not to the control as a whole, which was
    // built with its first segment selected.
    later.push_back([focused] { put(focused->segment(1), State::focus); });
    s.endRow();
    s.row(QStringLiteral("chips"));
    s.add(new SelChip(QStringLiteral("General")), QStringLiteral("text"));
    // Built without text and then filled with widgets of its own, a key cap followed by a label.
    auto* keyChip = s.add(new SelChip(), QStringLiteral("key cap inside"));
    keyChip->addContent(new KbdChip(QStringLiteral("fn")));
    keyChip->addContent(new KitLabel(QStringLiteral("Change"),
                                     Fonts::font(FontFamily::interface, 12.5, FontWeight::bold, 0.2),
                                     Theme::ink));
    auto* chipFocus = s.add(new SelChip(QStringLiteral("Formal")), QStringLiteral("keyboard focus"));
    later.push_back([chipFocus] { put(chipFocus, State::focus); });
    s.endRow();
    s.row(QStringLiteral("labels"));
    s.add(new DateChip(QStringLiteral("TODAY")), QStringLiteral("date chip"));
    s.add(new DateChip(QStringLiteral("WEDNESDAY 14 MAY")), QStringLiteral("long date chip"));
    s.add(new ActiveTag(QStringLiteral("ACTIVE")), QStringLiteral("active tag"));
    s.add(new KbdChip(QStringLiteral("fn")), QStringLiteral("key cap"));
    s.add(new KbdChip(QStringLiteral("Space")), QStringLiteral("key cap"));
    s.add(new KbdChip(QStringLiteral("Right Ctrl")), QStringLiteral("key cap"));
    s.endRow();
    s.row(QStringLiteral("download bar"));
    s.add(new DownloadBar(0, QStringLiteral("WAITING")), QStringLiteral("0"));
    // The text is passed separately and not worked out from the fraction, so the two have to be
    // kept in step by hand: 312 / 890 is about 0.35.
    s.add(new DownloadBar(0.35, QStringLiteral("312 OF 890 MB")), QStringLiteral("0.35"));
    s.add(new DownloadBar(1, QStringLiteral("INSTALLED ✓")), QStringLiteral("1"));
    s.add(new DownloadBar(1.4, QStringLiteral("1.4 (FULL)")), QStringLiteral("1.4"));
    s.endRow();
    return s.take();
}

ConfirmRequest confirm(const QString& title, const QString& message, const QString& label,
                       ToyButtonKind kind) {
    // Gives each request a fresh id and an action that does nothing, since the gallery draws these
    // dialogs and does not press their buttons.
    return {QUuid::createUuid(), title, message, label, kind, [] {}};
}

// A window-sized backdrop with a dialog over it.
QWidget* dialogFrame(const ConfirmRequest& request) {
    auto* frame = new QWidget();
    frame->setFixedSize(460, 300);
    frame->setAutoFillBackground(true);
    QPalette p;
    p.setColor(QPalette::Window, Theme::bg);
    frame->setPalette(p);
    auto* note =
        new KitLabel(QStringLiteral("Behind the scrim: the page stays visible."),
                     Fonts::font(FontFamily::interface, 13, FontWeight::bold, 0.2), Theme::ink, false, frame);
    // The frame has no layout, so the note is placed by hand.
    note->move(16, 14);
    // Created after the note because Qt stacks a later sibling above an earlier one; in the other
    // order the note would lie on top of the scrim. The frame is its parent and deletes it, so no
    // pointer is kept.
    new ConfirmDialogView(
        request, [] {}, frame);
    return frame;
}

// Shows toasts, confirmation dialogs and the more menu. Each dialog gets a backdrop from
// dialogFrame, so that the scrim has something to cover; toasts and menus stand directly on the
// sheet.
std::unique_ptr<QWidget> overlaySheet(Later& later) {
    Sheet s(QStringLiteral("Toast, confirmation, more menu"));
    s.row(QStringLiteral("toast"));
    s.add(new ToastView(QStringLiteral("Copied")));
    s.add(new ToastView(QStringLiteral("Copied, couldn't paste into Text Editor")));
    s.endRow();
    s.row(QStringLiteral("confirm"));
    s.add(
        dialogFrame(confirm(QStringLiteral("Delete this dictation?"), QStringLiteral("This can't be undone."),
                            QStringLiteral("Delete"), ToyButtonKind::danger)),
        QStringLiteral("danger"));
    s.add(dialogFrame(confirm(
              QStringLiteral("Turn polish off?"),
              QStringLiteral("Dictations will be inserted exactly as heard, without clean-up, and the "
                             "model's memory is released until you turn polish back on."),
              QStringLiteral("Turn off"), ToyButtonKind::primary)),
          QStringLiteral("primary, long message"));
    s.add(dialogFrame(confirm(QString(), QStringLiteral("An empty title keeps its gap."),
                              QStringLiteral("OK"), ToyButtonKind::yellow)),
          QStringLiteral("empty title"));
    s.endRow();
    s.row(QStringLiteral("more menu"));
    // Builds a menu row with a fresh id and an empty action. The label goes through fromLatin1, so
    // it has to stay within Latin-1.
    const auto item = [](const char* label, bool destructive) {
        return MoreMenuItem{QUuid::createUuid(), QString::fromLatin1(label), destructive, [] {}};
    };
    auto* menu = s.add(new MoreMenuView({QUuid::createUuid(),
                                         {},
                                         {item("Copy raw text", false), item("Retry", false),
                                          item("Extract audio", false), item("Delete", true)}},
                                        [] {}),
                       QStringLiteral("second row hovered"));
    // Rows count from 0, so this hovers "Retry". The menu needs at least two rows for the index to
    // be valid.
    later.push_back([menu] { put(menu->rows()[1], State::hover); });
    s.add(new MoreMenuView(
              {QUuid::createUuid(), {}, {item("Delete", true), item("Delete all from today", true)}}, [] {}),
          QStringLiteral("all destructive"));
    s.endRow();
    return s.take();
}

// Stacks headers, cards and rows in one 640-wide column, as on a page, instead of in captioned
// cells. The whole pane is then added with addWide, which needs no open row.
std::unique_ptr<QWidget> cardSheet(Later&) {
    Sheet s(QStringLiteral("Cards, headers and rows"));
    auto* pane = new QWidget();
    pane->setFixedWidth(640);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 6, 0);
    // The column adds no gaps of its own, so space seen between the parts comes from the parts
    // themselves.
    column->setSpacing(0);
    column->addWidget(
        new PaneHeader(QStringLiteral("Advanced"),
                       QStringLiteral("How dictation is inserted, the app's language, and what is kept "
                                      "on this computer. Changes apply at once.")));
    column->addWidget(new StatBand({{QStringLiteral("12,408"), QStringLiteral("WORDS"), false},
                                    {QStringLiteral("312"), QStringLiteral("DICTATIONS"), true},
                                    {QStringLiteral("146"), QStringLiteral("WPM"), false}}));
    auto* card = new ToyCard();
    card->body()->addWidget(new CardTitle(QStringLiteral("Insertion")));
    // addSpacing takes whole pixels, so the cast drops any fraction of the metric.
    card->body()->addSpacing(int(Theme::Metrics::cardTitleGap));
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Insert with"),
                        QStringLiteral("Paste is fastest; typing works where pasting is blocked."), false,
                        new SegControl({QStringLiteral("Paste"), QStringLiteral("Type")}, 0)));
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Sounds"), std::nullopt, false, new QVToggle(true)));
    // The third argument is true for this row alone, the last of the three in the card.
    card->body()->addWidget(new SettingsRow(QStringLiteral("Push-to-talk key"), std::nullopt, true,
                                            new SelChip(QStringLiteral("fn"))));
    column->addWidget(card);
    auto* note = new ToyCard();
    note->body()->addWidget(
        new CardNote(QStringLiteral("Recordings stay on this computer and are removed after "
                                    "the period you choose.")));
    column->addWidget(note);
    auto* grid = new UCardsGrid();
    // One tuple for each branch below: the active model shows a tag and leaves its fraction
    // unused, the other shows a bar at 0.42, which matches its text, as 380 / 900 is about 0.42.
    for (const auto& [name, active, fraction] :
         {std::tuple{"Light", true, 1.0}, std::tuple{"Flash", false, 0.42}}) {
        auto* model = new ToyCard(QMarginsF(Theme::Metrics::cardPadH, Theme::Metrics::cardPadV,
                                            Theme::Metrics::cardPadH, Theme::Metrics::cardPadV),
                                  0);
        model->body()->addWidget(new CardTitle(QString::fromLatin1(name)));
        model->body()->addSpacing(int(Theme::Metrics::cardTitleGap));
        // Left alignment keeps the tag at its own width. The bar is added without an alignment, so
        // the layout may stretch it across the card.
        if (active)
            model->body()->addWidget(new ActiveTag(QStringLiteral("ACTIVE")), 0, Qt::AlignLeft);
        else
            model->body()->addWidget(new DownloadBar(fraction, QStringLiteral("380 OF 900 MB")));
        grid->addCard(model);
    }
    column->addWidget(grid);
    // The two group headers show the optional second text present and absent.
    column->addWidget(new GroupHeader(QStringLiteral("TODAY"), QStringLiteral("4 ENTRIES")));
    column->addWidget(new GroupHeader(QStringLiteral("YESTERDAY"), std::nullopt));
    s.addWide(pane);
    return s.take();
}

// Draws an already laid out and settled sheet once for each pixel ratio and saves it as
// <folder>/<name>@<ratio>x.png. The widget keeps its size; only the image grows.
void render(QWidget& sheet, const QString& folder, const QString& name) {
    for (const int ratio : {1, 2}) {
        // The image is sized in device pixels and then told its ratio, so the widget paints in
        // logical units on a finer grid: a 900 by 600 sheet fills 1800 by 1200 pixels at ratio 2.
        // Without the ratio it would cover just the top left quarter.
        QImage image(sheet.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage holds uninitialised memory, so it has to be cleared before anything is
        // painted on it.
        image.fill(Qt::transparent);
        sheet.render(&image);
        const QString path = QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(ratio);
        // A failed write is reported on stderr and the loop goes on with the next ratio; main's
        // exit code does not depend on it.
        if (!image.save(path))
            std::fprintf(stderr, "qv-gallery: could not write %s\n", qPrintable(path));
        else
            std::printf("%s\n", qPrintable(path));
    }
}

} // namespace
} // namespace quorvel

// Sets up the application, clock and fonts, then takes the sheets one at a time through the same
// steps: build, show, apply states, settle, render. It returns 1 if the output folder cannot be
// created and 0 once the sheets have been gone through.
int main(int argc, char** argv) {
    // Has to come before QApplication, whose constructor chooses the platform plugin. Offscreen
    // lets the tool run without a display; a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace quorvel;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    // mkpath creates missing parent folders too and succeeds if the folder already exists, so a
    // repeated run writes into the same place.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "qv-gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // Set before the first sheet is built, so that animations depend on the advance below and not
    // on how fast the machine is.
    AnimationClock::shared().setManual(true);
    // Loads the fonts before any sheet asks for one. A missing family is only a warning: the
    // sheets are still drawn, with the substitute named here.
    for (const auto& check : Fonts::load())
        if (!check.available)
            std::fprintf(stderr, "qv-gallery: %s stands in for %s\n", qPrintable(check.resolved),
                         qPrintable(check.wanted));

    // Fits a kit builder, which takes one list of steps, to SheetBuilder, which is called with
    // two. The second list is ignored, so the kit's own sheets leave `settled` empty.
    const auto kitSheet = [](std::unique_ptr<QWidget> (*build)(Later&)) -> SheetBuilder {
        return [build](Later& later, Later&) { return build(later); };
    };
    // The names become the file names, so they have to be unique: two sheets with one name would
    // overwrite each other's images.
    std::vector<ExtraSheet> sheets = {
        {"theme", kitSheet(themeSheet)},    {"icons", kitSheet(iconSheet)},
        {"buttons", kitSheet(buttonSheet)}, {"switches-fields", kitSheet(inputSheet)},
        {"choices", kitSheet(choiceSheet)}, {"overlays", kitSheet(overlaySheet)},
        {"cards", kitSheet(cardSheet)}};
    // Registered sheets were added by static constructors, which have run by the time main does
    // this, so the list is complete. They follow the kit's own sheets.
    sheets.insert(sheets.end(), extraSheets().begin(), extraSheets().end());
    for (const auto& [name, build] : sheets) {
        // New lists for each sheet, because the steps hold plain pointers to its widgets and must
        // not run once it is gone. The sheet is destroyed at the end of its turn, before the next
        // is built.
        Later later;
        Later settled;
        std::unique_ptr<QWidget> sheet = build(later, settled);
        // The sheet is a window without a parent, so nothing else gives it a size; this takes the
        // one its layout asks for.
        sheet->adjustSize();
        sheet->show();
        // Delivers the pending show and layout events, so that the widgets have their final
        // geometry when the steps below work out positions from it.
        QApplication::processEvents();
        sheet->activateWindow();
        // Makes the sheet the active window at once; without one, the setFocus step in inputSheet
        // would not give its field the focus.
        QApplication::setActiveWindow(sheet.get());
        for (auto& step : later)
            step();
        // Comes after the steps, since they are what starts the hover, press and focus animations.
        // One jump of 3 s carries those shorter than that to their end.
        AnimationClock::shared().advance(3);
        QApplication::processEvents();
        // These run after the jump because it would also finish whatever they start; here an
        // animation can still be caught part of the way. The events they cause are handled before
        // the sheet is drawn.
        for (auto& step : settled)
            step();
        QApplication::processEvents();
        render(*sheet, folder, QString::fromLatin1(name));
    }
    return 0;
}
