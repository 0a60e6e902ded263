// The Advanced pane: how text is inserted, launch at login, the taskbar entry, the interface language,
// saving each take's audio, how long recordings are kept, and the recordings folder. Every control shows
// the state's value (a change made elsewhere shows at once) and writes its change to the setting, which
// saves the settings; those the running system must follow also go through the action table. The pane
// shows no toast of its own.
#pragma once

#include "quorvel/core/insertion/InsertMethod.h"
#include "quorvel/core/stores/RecordingRetention.h"

#include <QStringList>
#include <QWidget>

namespace quorvel {

class AppState;
class ArrowChip;
class ChoiceChip;
class QVToggle;
class SegControl;

class AdvancedPane : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedPane(AppState& state, QWidget* parent = nullptr);

    // The insertion control: "Paste" (0), "Type" (1).
    static QStringList insertSegments();
    static int insertIndex(InsertMethod method);
    static InsertMethod insertMethodAt(int index);
    // The retention control: "Week" (0), "Month" (1), "Forever" (2).
    static QStringList retentionSegments();
    static int retentionIndex(RecordingRetention retention);
    static RecordingRetention retentionAt(int index);
    // The interface languages offered, in menu order.
    static QStringList languages();

    ArrowChip* folderButton() const { return folder_; }
    ChoiceChip* languageChip() const { return language_; }

    // Creates the recordings folder when missing and asks the desktop to show it; the desktop's answer
    // is not waited for and a failure shows nothing.
    static void openRecordingsFolder(AppState& state);

private:
    void refresh();

    AppState& state_;
    SegControl* insert_;
    QVToggle* login_;
    QVToggle* taskbar_;
    ChoiceChip* language_;
    QVToggle* save_;
    SegControl* retention_;
    ArrowChip* folder_;
};

} // namespace quorvel
