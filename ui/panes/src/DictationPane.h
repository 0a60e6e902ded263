// The Dictation pane: the push-to-talk key, the lock key and whether locking is on, the microphone, and
// the switches for the pill, the sounds and lowering music while talking. Every value is the state's;
// a change is written to the setting first (which saves the settings) and then told to the running
// services through the action table.
//
// Each key is captured by a key recorder of the pane's own, listening to the keys pressed in the
// application's windows after "Change…": the chip shows "press a key…" until one is captured, and
// stores and shows its name exactly as captured. Escape is never taken (it cancels takes): a toast says
// so and the key stays. Leaving the pane while a recorder listens stores nothing. The microphone menu
// lists the inputs as the sound server has them now, following microphones plugged in or out while the
// pane is open; without any it offers "System default".
#pragma once

#include "quorvel/core/audio/AudioInputDevices.h"
#include "quorvel/panes/PaneServices.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace quorvel {

class ChoiceChip;
class KbdChip;
class KeyRecorder;
class ListeningKbdChip;
class LockHint;
class QVToggle;
class SelChip;

class DictationPane : public QWidget {
    Q_OBJECT
public:
    explicit DictationPane(const PaneServices& services, QWidget* parent = nullptr);
    ~DictationPane() override;

    // The microphone menu's entries: the inputs' names in the server's order, or "System default" alone.
    static QStringList microphoneOptions(const std::vector<AudioInputDevice>& devices);
    static QString systemDefault();

    KeyRecorder& pushToTalkRecorder() const { return *pttRecorder_; }
    KeyRecorder& lockRecorder() const { return *lockRecorder_; }
    ChoiceChip* microphoneChip() const { return microphone_; }

private:
    struct KeyControl {
        KeyRecorder* recorder;
        KbdChip* chip;
        ListeningKbdChip* listening;
        SelChip* change;
    };
    QWidget* keyControl(KeyControl& control, const QString& changeName, QWidget* leading = nullptr);
    QWidget* lockRow();
    QVToggle* toggle(bool on, std::function<void(bool)> changed);
    // Listens for one key; the name captured goes to `store` (the setting, then the action).
    void startRecording(KeyControl& control, std::function<void(const QString&)> store);
    void refresh();

    const PaneServices services_;
    KeyRecorder* pttRecorder_;
    KeyRecorder* lockRecorder_;
    KeyControl ptt_{};
    KeyControl lock_{};
    LockHint* lockHint_ = nullptr;
    QVToggle* lockToggle_ = nullptr;
    ChoiceChip* microphone_ = nullptr;
    QVToggle* pill_ = nullptr;
    QVToggle* sounds_ = nullptr;
    QVToggle* lowerMusic_ = nullptr;
};

} // namespace quorvel
