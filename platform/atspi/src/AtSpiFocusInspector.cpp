#include "quorvel/platform/atspi/AtSpiFocusInspector.h"

#include "AtSpiBus.h"
#include "AtSpiText.h"
#include "quorvel/core/base/SerialWorker.h"

#include <QDBusMessage>

#include <chrono>
#include <future>

using namespace Qt::StringLiterals;

namespace quorvel::atspi {
namespace {

constexpr int searchBudget = 2000; // objects looked at when no focus event was seen
// How long the first question about the bus waits for the answer asked at start: the two calls that
// take (a quarter second each at most), so that a working bus answers truly the first time, while one
// that is slow or wedged never freezes the caller (the UI thread's permission poll).
constexpr auto firstAnswerWait = std::chrono::milliseconds(600);

// Receives the programs' focus events on the worker thread.
class FocusEvents final : public QObject {
    Q_OBJECT
public:
    atspi::Ref focused;

public slots:
    void stateChanged(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        if (arguments.size() < 2 || arguments[0].toString() != u"focused"_s) return;
        const atspi::Ref object{message.service(), message.path()};
        if (arguments[1].toInt() == 1) {
            focused = object;
        } else if (focused == object) {
            focused = {};
        }
    }
};

FocusedField read(atspi::Bus& bus, const atspi::Ref& object) {
    FocusedField field;
    field.identity = object.service + object.path;
    const auto role = bus.role(object);
    field.secure = role == atspi::rolePasswordText;
    field.terminal = role == atspi::roleTerminal;
    // A password field's text is a secret, and none of our business.
    if (field.secure || !bus.implements(object, u"org.a11y.atspi.Text"_s)) return field;
    const auto text = bus.text(object);
    if (!text) return field;
    const auto caret = bus.caretOffset(object);
    describeText(field, *text, caret, bus.selection(object));
    return field;
}

} // namespace

struct AtSpiFocusInspector::State {
    std::unique_ptr<FocusEvents> events;
    atspi::BusLink link{[this](atspi::Bus& bus) {
        events = std::make_unique<FocusEvents>();
        bus.connection().connect(QString(), QString(), u"org.a11y.atspi.Event.Object"_s, u"StateChanged"_s,
                                 events.get(), SLOT(stateChanged(QDBusMessage)));
        bus.registerEvent(u"object:state-changed:focused"_s);
    }};

    std::optional<FocusedField> inspect() {
        atspi::Bus* bus = link.get();
        if (!bus) return std::nullopt;
        std::optional<atspi::Ref> object;
        if (events->focused.isValid()) {
            const auto states = bus->states(events->focused);
            if (states && (*states >> atspi::stateFocused & 1) && !(*states >> atspi::stateDefunct & 1)) {
                object = events->focused;
            }
        }
        if (!object) object = bus->searchFocused(searchBudget);
        if (!object) return std::nullopt;
        return read(*bus, *object);
    }
};

AtSpiFocusInspector::AtSpiFocusInspector(QObject* parent)
    : QObject(parent), worker_(std::make_unique<SerialWorker>(u"quorvel-atspi"_s, QThread::NormalPriority)),
      state_(std::make_shared<State>()) {
    auto answered = std::make_shared<std::promise<void>>();
    firstAnswer_ = answered->get_future().share();
    // Connected early, so that programs send focus events before the first insertion asks.
    worker_->post([state = state_, this, answered] {
        state->link.get();
        enabled_ = atspi::isEnabled().value_or(false);
        answered->set_value();
    });
}

AtSpiFocusInspector::~AtSpiFocusInspector() {
    // The bus and the receiver belong to the worker thread and go there.
    worker_->post([state = state_] {
        state->link.reset();
        state->events.reset();
    });
    worker_.reset();
}

void AtSpiFocusInspector::inspect(std::function<void(std::optional<FocusedField>)> done) {
    // The inspector outlives every job: its destructor waits for them. A reply still queued when it
    // is gone is dropped with it.
    worker_->post([state = state_, this, done = std::move(done)] {
        std::optional<FocusedField> field = state->inspect();
        QMetaObject::invokeMethod(
            this, [done, field] { done(field); }, Qt::QueuedConnection);
    });
}

bool AtSpiFocusInspector::isEnabled() {
    // At once when the answer is already in.
    if (!waitedForFirstAnswer_.exchange(true)) firstAnswer_.wait_for(firstAnswerWait);
    if (!statusQueryPending_.exchange(true)) {
        worker_->post([this] {
            enabled_ = atspi::busAddress().has_value() && atspi::isEnabled().value_or(false);
            statusQueryPending_ = false;
        });
    }
    return enabled_;
}

void AtSpiFocusInspector::requestEnable() {
    worker_->post([this] {
        if (atspi::setEnabled(true)) enabled_ = true;
    });
}

} // namespace quorvel::atspi

#include "AtSpiFocusInspector.moc"
