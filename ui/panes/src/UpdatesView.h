// The Updates pane: the application's version and how it is updated, and each polish tier's installed
// version with what the backend offers (download, update, or up to date). The application is updated
// by the system's package manager, and the pane says so instead of offering a search it cannot make.
#pragma once

#include "quorvel/panes/PaneServices.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace quorvel {

class TierPaneModel;
class TrailingControl;

class UpdatesView : public QWidget {
    Q_OBJECT
public:
    // Needs `services.updates` and `services.tierDownloads`.
    explicit UpdatesView(const PaneServices& services, QWidget* parent = nullptr);

    TrailingControl* tierControl(const QString& tierID) const;
    TierPaneModel& tiers() const { return *tiers_; }

    // "quorvel " and the application's version, or an em dash without one.
    static QString appLabel(const QString& version);
    // What the application row says under its label.
    static QString appSub(bool updateAvailable, const QString& explanation);

private:
    struct TierRow {
        QString id;
        QString sub;
        TrailingControl* control;
    };

    void refreshApp();
    void refreshTiers();

    PaneServices services_;
    TierPaneModel* tiers_;
    QVBoxLayout* appSlot_;
    QString appShown_;
    QVBoxLayout* tierSlot_;
    std::vector<TierRow> rows_;
};

} // namespace quorvel
