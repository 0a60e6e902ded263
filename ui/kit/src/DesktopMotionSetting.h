// The desktop's own wish for less motion, followed as it changes: the settings portal on the session
// bus answers, and announces changes of, GNOME's enable-animations switch, which asks for less motion
// when off whatever else says; then its standard reduced-motion preference, which decides where the
// portal holds it (newer portals, Plasma's among them); where it does not, KDE Plasma's animation speed
// (a duration factor of 0 is "instant"). Plasma's portal announces no change of its speed, so that one
// holds what it was when asked.
//
// Nothing waits for an answer, so a slow or missing portal never stalls the UI thread. Where no portal
// runs, GNOME's switch is asked of gsettings once instead (a portal that starts later is asked then). A
// key the portal refuses (another desktop's, one an older portal lacks, or any other error) keeps its
// last answer: none, until one comes, is full motion.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <array>
#include <optional>

class QDBusVariant;

namespace quorvel {

class DesktopMotionSetting final : public QObject {
    Q_OBJECT
public:
    explicit DesktopMotionSetting(QObject* parent = nullptr);

    bool reducesMotion() const;

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readPortal();
    // ReadOne, or the first version's Read where the portal has no ReadOne.
    void read(std::size_t setting, bool firstVersion);
    void askGsettings();

    QDBusConnection bus_;
    std::array<std::optional<bool>, 3> answers_{}; // by the settings' table; nothing until one says
    bool askedGsettings_ = false;
};

} // namespace quorvel
