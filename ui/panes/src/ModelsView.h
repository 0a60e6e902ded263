// The Models pane: the speech model that turns speech into text and the polish tiers that tidy it,
// side by side. Polish is switched on at once and off after a confirmation; each tier row downloads,
// retries, updates or makes its tier active, and shows its download as it runs. The speech row follows
// the recogniser's model (downloading, converting, loading, ready or failed).
#pragma once

#include "quorvel/panes/PaneServices.h"

#include <QWidget>

#include <vector>

namespace quorvel {

class Animator;
class CardNote;
class ModelRow;
class QVToggle;
class SpeechModelWatch;
class TierPaneModel;
class TrailingControl;
struct PolishTier;

class ModelsView : public QWidget {
    Q_OBJECT
public:
    // Needs `services.updates` and `services.tierDownloads`; the speech row follows
    // `services.speechModel` when there is one.
    explicit ModelsView(const PaneServices& services, QWidget* parent = nullptr);

    // The tier rows' opacity: 1 with polish on, 0.45 with it off.
    qreal tierOpacity() const;
    TrailingControl* tierControl(const QString& tierID) const;
    TrailingControl* speechControl() const { return speechControl_; }
    QVToggle* polishSwitch() const { return polishSwitch_; }
    TierPaneModel& tiers() const { return *tiers_; }

    static QString polishNote(bool polishEnabled);

private:
    struct TierRow {
        QString id;
        ModelRow* row;
        TrailingControl* control;
    };

    QWidget* speechCard();
    QWidget* polishCard();
    QWidget* cardHeader(const std::vector<QWidget*>& parts, QWidget* trailing);
    void refreshTiers();
    void refreshPolish(bool animate);
    void refreshSpeech();
    void polishSwitched(bool on);
    const PolishTier* tier(const QString& id) const;

    PaneServices services_;
    TierPaneModel* tiers_;
    SpeechModelWatch* speech_ = nullptr;
    TrailingControl* speechControl_ = nullptr;
    QVToggle* polishSwitch_ = nullptr;
    CardNote* polishNote_ = nullptr;
    QWidget* tierList_ = nullptr;
    class Dimmer;
    Dimmer* dimmer_ = nullptr;
    std::vector<TierRow> rows_;
};

} // namespace quorvel
