// The permissions step: one row each for the microphone, Accessibility and Input Monitoring, live, in
// this order; the two after the microphone wait for it. A row's button asks the desktop where it can
// (switching the accessibility bus on, the portals' dialogs) and shows what to do on this desktop, in
// text that can be copied, since Linux has no settings page to open.
#include "OnboardingControls.h"
#include "OnboardingSteps.h"
#include "StepChrome.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// "✓ On" on a yellow capsule with an ink border and a solid ink shadow of 2.
class GrantedPill : public QWidget {
public:
    explicit GrantedPill(QWidget* parent = nullptr) : QWidget(parent) {
        // Fixed both ways, so a layout gives the pill exactly its sizeHint() and never stretches
        // the capsule.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The text is painted by hand, so no label carries it for a screen reader; the name stands
        // in, without the check mark.
        setAccessibleName(u"On"_s);
        OnboardingLook::effectOf(this).setShadow(HardShadow{2, 2, Theme::ink, 999});
    }
    // The 30 and 14 are twice the offset of 15 and 7 at which paintEvent() draws the text, so
    // change them together. A text of 40.2 × 16.5 gives a pill of 71 × 31, rounded up so that
    // nothing is cut off.
    QSize sizeHint() const override {
        const QSizeF text = textSize(font(), label());
        return {qCeil(text.width() + 30), qCeil(text.height() + 14)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill goes first, so the ink border lies on top of the yellow.
        painter.fillPath(capsule(rect()), Theme::yellow);
        strokeCapsuleInside(painter, rect(), Theme::ink, OnboardingLook::border);
        drawTextLine(painter, QPointF(15, 7), font(), Theme::ink, label());
    }

private:
    static QFont font() { return Fonts::font(FontFamily::interface, 13.5, FontWeight::heavy, 0.2); }
    static QString label() { return u"✓ On"_s; }
};

struct RowSpec {
    Permission permission;
    QVIcon icon;
    QString title;
    QString blurb;
};

// One permission: its icon tile, title and reason, and the badge once granted or the button until then.
// On screen, becoming usable (opacity and shadow) moves with `hover`; the badge or the button that
// takes the other's place pops in with `pop`.
class PermissionRow : public OnboardingCard {
public:
    // Opacity of a row that cannot be used yet, reached when enabled_ is 0.
    static constexpr double dimmed = 0.45;
    // The size the newcomer pops in from.
    static constexpr double arrivalScale = 0.8;

    // The row starts as not granted, with no text on its button; the first setState() supplies the
    // rest. The animator's callbacks read enabled_ and arrival_.
    PermissionRow(const RowSpec& spec, std::function<void()> action, std::function<bool()> reduceMotion,
                  QWidget* parent = nullptr)
        : OnboardingCard(Theme::card, 4, Theme::ink, parent), reduceMotion_(std::move(reduceMotion)),
          animator_(new Animator(
              this, [this] { return enabled_.isRunning() || arrival_.isRunning(); }, [this] { frame(); })) {
        setObjectName(u"permission-"_s + Permissions::rawValue(spec.permission));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(18, 14, 18, 14);
        row->setSpacing(16);
        row->addWidget(OnboardingLook::iconTile(spec.icon, 46, 22));
        auto* words = new QVBoxLayout;
        words->setSpacing(1);
        words->addWidget(new KitLabel(
            spec.title, Fonts::font(FontFamily::display, 15, FontWeight::heavy, 0.55), Theme::ink));
        words->addWidget(new KitLabel(
            spec.blurb, Fonts::font(FontFamily::interface, 12.5, FontWeight::regular, 0.2), Theme::muted));
        row->addLayout(words, 1);
        row->addSpacing(12);
        badge_ = new GrantedPill;
        // Matches granted_ starting as false: setState() touches the visibility only when the
        // grant changes, so the two must agree from the start.
        badge_->hide();
        row->addWidget(badge_, 0, Qt::AlignVCenter);
        button_ = new ToyButton({}, ToyButtonKind::lite);
        // Several rows can show the same button text, so the title tells a screen reader which
        // permission this one is for.
        button_->setAccessibleDescription(spec.title);
        row->addWidget(button_, 0, Qt::AlignVCenter);
        QObject::connect(button_, &QAbstractButton::clicked, this,
                         [action = std::move(action)] { action(); });
    }

    // Takes the whole state each time and may be called again with the same values: the text and
    // the swap of badge and button are only touched on a change, so repeated refreshes do not
    // start the pop again.
    void setState(bool granted, bool enabled, const QString& buttonTitle) {
        // While the step is being made the row takes its state at once.
        const bool onScreen = isVisible();
        if (button_->text() != buttonTitle) {
            button_->setText(buttonTitle);
            // A new text can need another width, so the layout is told to ask for the size again.
            button_->updateGeometry();
        }
        button_->setEnabled(enabled);
        // Only the target is set here; frame() turns the value into shadow colour and opacity.
        enabled_.moveTo(enabled ? 1 : 0, OnboardingLook::motion(Theme::hover, reduceMotion_), onScreen);
        if (granted != granted_) {
            granted_ = granted;
            // The button goes with the grant; the badge that takes its place takes no focus.
            if (granted) holdFocusOnStep(button_, parentWidget());
            // The focus is dealt with while the button is still visible, because Qt moves the
            // focus on by itself when the widget holding it is hidden.
            badge_->setVisible(granted);
            button_->setVisible(!granted);
            // On screen the newcomer starts from 0 and pops in. Off screen it starts at 1, its
            // target, so nothing is left to animate when the step appears.
            arrival_.set(onScreen ? 0 : 1);
            arrival_.animateTo(1, OnboardingLook::motion(Theme::pop, reduceMotion_));
        }
        // Comes last, once both values have their new targets, since the animator asks them
        // whether anything is running.
        animator_->kick();
    }

private:
    // Draws one moment of both animations. Halfway to usable, enabled is 0.5 and the opacity is
    // 0.45 + 0.55 × 0.5 = 0.725.
    void frame() {
        const double enabled = enabled_.value();
        setShadow(4, detail::lerp(Theme::line, Theme::ink, enabled));
        OnboardingLook::effectOf(this).setOpacity(detail::lerp(dimmed, 1.0, enabled));
        const double arrival = arrival_.value();
        // Only the widget now visible is animated. The cast gives both branches one pointer type,
        // as badge and button are unrelated classes.
        KitEffect& newcomer = OnboardingLook::effectOf(granted_ ? static_cast<QWidget*>(badge_) : button_);
        // The opacity is held to 0..1 while the scale may run past its end. An arrival of 1.1
        // gives opacity 1 and scale 0.8 + 0.2 × 1.1 = 1.02.
        newcomer.setOpacity(std::clamp(arrival, 0.0, 1.0));
        newcomer.setScale(detail::lerp(arrivalScale, 1.0, arrival));
    }

    std::function<bool()> reduceMotion_;
    GrantedPill* badge_;
    ToyButton* button_;
    // The state last shown, which must match which of badge and button is visible.
    bool granted_ = false;
    Animated<double> enabled_{1};
    Animated<double> arrival_{1};
    // Declared after the two values its callbacks read, so they exist before it is made.
    Animator* animator_;
};

// Any count outside 0 to 2 falls to the last text.
QString title(int switches) {
    switch (switches) {
    case 0:
        return u"Nothing to switch on."_s;
    case 1:
        return u"Flip one switch."_s;
    case 2:
        return u"Flip two switches."_s;
    default:
        return u"Flip three switches."_s;
    }
}

// Compares the exact name "Wayland"; any other session, an empty name included, gets the second
// text.
QString sub(const QString& session) {
    return session == u"Wayland"_s ? u"Your desktop asks once. That’s it."_s
                                   : u"No prompts here: a click, or a command. That’s it."_s;
}

// A click runs act(), which asks the model and then refreshes; changes that come from elsewhere
// arrive through the model's changed signal and the same refresh(). The step keeps no copy of the
// grants, only which row was last acted on.
class PermissionsStep : public QWidget {
public:
    PermissionsStep(OnboardingModel& model, const StepContext& context) : model_(model), context_(context) {
        setObjectName(u"permissions-step"_s);
        OnboardingPermissions& permissions = model.permissions();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Built once from the count at the start, so the headline keeps its number while the user
        // grants one permission after another.
        column->addWidget(new StepHeader(u"Step 2 — Permissions"_s, title(permissions.missingAtStart()),
                                         sub(permissions.sessionName())));
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s12));
        auto* rows = new QVBoxLayout;
        rows->setSpacing(14);
        // The callback may be empty, and "fn" is then used. The key is read once, so a later
        // change does not reach this text.
        const QString key = context.pushToTalkKey ? context.pushToTalkKey() : u"fn"_s;
        const RowSpec specs[] = {
            {Permission::microphone, QVIcon::dictation, u"Microphone"_s, u"so Quorvel can hear you"_s},
            {Permission::accessibility, QVIcon::keyboard, u"Accessibility"_s,
             u"so Quorvel can type for you"_s},
            {Permission::inputMonitoring, QVIcon::replacements, u"Input Monitoring"_s,
             u"so Quorvel can notice your "_s + key + u" key"_s},
        };
        for (const RowSpec& spec : specs) {
            // The permission is copied into the callback because the specs are a local array that
            // ends with the constructor.
            auto* row = new PermissionRow(
                spec, [this, p = spec.permission] { act(p); }, context.reduceMotion);
            rows_.push_back({spec.permission, row});
            rows->addWidget(row);
        }
        column->addLayout(rows);
        // What to do on this desktop, for the row last acted on.
        help_ = new OnboardingCard(Theme::alt, 0, Theme::line);
        OnboardingLook::effectOf(help_).setShadow(std::nullopt);
        auto* helpLayout = new QVBoxLayout(help_);
        helpLayout->setContentsMargins(14, 10, 14, 10);
        helpText_ = new KitLabel({}, Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2),
                                 Theme::ink, true);
        helpText_->setObjectName(u"permission-instructions"_s);
        helpText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        helpLayout->addWidget(helpText_);
        help_->hide();
        column->addSpacing(qRound(Theme::s12));
        column->addWidget(help_);
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s12));
        continue_ = new ToyButton(u"Continue"_s, ToyButtonKind::primary);
        QObject::connect(continue_, &QAbstractButton::clicked, &model, &OnboardingModel::advance);
        foot_ = new StepFoot(model, {}, continue_, context.reduceMotion);
        column->addLayout(foot_);
        // With this step as the context, Qt drops the connection when the step is deleted, and the
        // model cannot call into a dead widget.
        QObject::connect(&model, &OnboardingModel::changed, this, [this] { refresh(); });
        // Must follow the creation of the rows, the help card and the foot, as refresh() uses them
        // all.
        refresh();
    }

private:
    void act(Permission permission) {
        OnboardingPermissions& permissions = model_.permissions();
        // Set before the request, so that a refresh during it already knows which row to explain.
        helpFor_ = permission;
        permissions.request(permission);
        // Shows the instructions even if the request changed no permission.
        refresh();
    }

    void refresh() {
        const OnboardingPermissions& permissions = model_.permissions();
        const bool mic = permissions.micGranted();
        for (const auto& [permission, row] : rows_) {
            // The button promises only what can be done: "Allow" or "Turn on" where the desktop
            // can be asked, otherwise "Show me how".
            const bool asks = permissions.canRequest(permission);
            const QString button =
                asks ? (permissions.sessionName() == u"Wayland"_s ? u"Allow"_s : u"Turn on"_s)
                     : u"Show me how"_s;
            // The microphone row is always usable; the other two stay dimmed until it is granted.
            row->setState(permissions.isGranted(permission), permission == Permission::microphone || mic,
                          button);
        }
        // helpFor_ is kept after the grant, so the help hides then and comes back if that
        // permission is lost again.
        const bool helping = helpFor_ && !permissions.isGranted(*helpFor_);
        if (helping) helpText_->setText(permissions.instructions(*helpFor_));
        help_->setVisible(helping);
        int missing = 0;
        for (const auto& [permission, row] : rows_)
            missing += permissions.isGranted(permission) ? 0 : 1;
        // The count matters only once the microphone is granted, when it can be 2, 1 or 0: two
        // missing gives "the switches below it", one gives "the last switch".
        foot_->setHint(!mic                        ? u"Start with the microphone."_s
                       : !permissions.allGranted() ? (missing == 1 ? u"Now flip the last switch."_s
                                                                   : u"Now flip the switches below it."_s)
                                                   : u"All set."_s);
        foot_->setTrailingState(model_.canContinue());
    }

    OnboardingModel& model_;
    StepContext context_;
    std::vector<std::pair<Permission, PermissionRow*>> rows_;
    // Empty until a row's button is first clicked.
    std::optional<Permission> helpFor_;
    OnboardingCard* help_;
    KitLabel* helpText_;
    StepFoot* foot_;
    ToyButton* continue_;
};

} // namespace

// The step has no parent yet, so the caller must give it one. It keeps a reference to the model,
// which has to outlive it.
QWidget* makePermissionsStep(OnboardingModel& model, const StepContext& context) {
    return new PermissionsStep(model, context);
}

} // namespace quorvel
