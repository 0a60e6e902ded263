// The record of operations through which the panes, the pill and the menu-bar menu ask the system to
// act. The application's table reaches the services; the demonstration table changes only the state
// and the history and shows toasts.
#pragma once

#include "quorvel/core/desktop/AppCategory.h"
#include "quorvel/core/insertion/InsertMethod.h"
#include "quorvel/core/state/DictationStage.h"
#include "quorvel/core/state/StateEnums.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

class AppState;
class Pasteboard;

struct EngineActions {
    // The caller names the take it starts; the coordinator's stage reports for it carry that name.
    std::function<void(TakeId take)> startDictation;
    std::function<void()> lockDictation;
    std::function<void()> finishDictation;
    std::function<void()> cancelDictation;
    std::function<void()> undoDictation;
    std::function<void()> discardDictation;
    std::function<void(const QString& text)> copyText;
    std::function<void(const QUuid& entry)> toggleRawPolish;
    std::function<void(const QUuid& entry)> starEntry;
    std::function<void(const QUuid& entry)> retryTranscription;
    std::function<void(const QUuid& entry)> extractAudio;
    std::function<void(const QUuid& entry)> deleteEntry;
    std::function<void(const QString& keyName)> setPushToTalkKey;
    std::function<void(const QString& keyName)> setLockKey;
    std::function<void(bool)> setLockEnabled;
    std::function<void(const QString& deviceName)> setMicrophone;
    std::function<void(bool)> setPillVisibility;
    std::function<void(bool)> setPillRestHidden;
    std::function<void(bool)> setSounds;
    std::function<void(bool)> setLowerMusic;
    std::function<void(const QString& tierID)> makePolishModelActive;
    std::function<void(bool)> setPolishEnabled;
    std::function<void(const std::optional<QUrl>& file)> transcribeFile;
    std::function<void(const QString& word)> addVocabulary;
    std::function<void(const QUuid& row)> removeVocabulary;
    std::function<void(const QUuid& row)> starVocabulary;
    std::function<void(WritingStyle)> setDefaultStyle;
    std::function<void(AppCategory, std::optional<WritingStyle>)> setCategoryStyle;
    std::function<void(InsertMethod)> setInsertMethod;
    std::function<void(bool)> setLaunchAtLogin;
    std::function<void(bool)> setShowDockIcon;
    std::function<void(const QString& language)> setAppLanguage;
    std::function<void()> deleteAllData;

    // The table the application's own starts from: what the state and the clipboard alone carry out
    // (the history's rows, the styles and the settings that only the state keeps), and every other slot
    // saying that it is not available yet, until a service takes it over. The state must outlive it;
    // `pasteboard` may be null, and copying then only confirms.
    static EngineActions onState(AppState& state, Pasteboard* pasteboard);
    // The demonstration table of the gallery and the tests: the history's rows and the styles as above,
    // and toasts in place of the services.
    static EngineActions mock(AppState& state, Pasteboard* pasteboard);
};

} // namespace quorvel
