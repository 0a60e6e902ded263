// libFuzzer target: the settings file as a hand edit, another version of the program or a damaged disk
// may leave it, read by the application state as it starts.
//
// Input layout: the whole input is "settings.json" (none when empty: the file is missing).
// What must hold, beside no crash or hang: a file that does not load is kept aside byte for byte at the
// first save (a change of one setting); one that loads is written back with every value it held, those
// the program does not know included, and the settings then read back as they were; nothing is written
// outside the scratch folder.
#include "CoreFuzzSupport.h"
#include "FakeLoginItem.h"
#include "ManualClock.h"
#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/state/AppState.h"

#include <QDir>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace quorvel;
using namespace Qt::StringLiterals;
using nlohmann::json;

namespace {

struct Paths {
    QString folder;
    QString settings() const { return folder + u"/config/settings.json"_s; }
    AppStateEnvironment environment(Clock& clock, LoginItem& login) const {
        AppStateEnvironment env;
        env.settingsPath = settings();
        env.sessionsPath = folder + u"/data/history/sessions.json"_s;
        env.counterPath = folder + u"/data/history/keystrokes.json"_s;
        env.transcriptsPath = folder + u"/data/transcripts.json"_s;
        env.recordingsFolder = folder + u"/data/recordings"_s;
        env.vocabularyPath = folder + u"/data/vocabulary.json"_s;
        env.clock = &clock;
        env.loginItem = &login;
        return env;
    }
};

json parse(const QByteArray& bytes) {
    return json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// The members of the file the state writes itself, each with the value it writes.
json written(const AppState& state) {
    json values = json::object();
#define QV_WRITTEN(name, Name, Type, key, ...) values[key] = SettingValue<Type>::write(state.name());
    QV_APP_SETTINGS(QV_WRITTEN)
#undef QV_WRITTEN
    if (const auto active = state.activeTierID()) values["qv.activeTierID"] = JsonFields::utf8(*active);
    return values;
}

void checkSameSettings(const AppState& a, const AppState& b) {
#define QV_SAME(name, Name, Type, key, ...) QV_FUZZ_CHECK(a.name() == b.name(), key);
    QV_APP_SETTINGS(QV_SAME)
#undef QV_SAME
    QV_FUZZ_CHECK(a.activeTierID() == b.activeTierID(), "qv.activeTierID");
}

QStringList keptAside(const QString& path) {
    const QFileInfo info(path);
    return info.absoluteDir().entryList({info.fileName() + u".corrupt-*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FuzzHome home;
    home.reset();
    static test::ManualClock clock;
    test::FakeLoginItem login;
    const Paths paths{home.path()};
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size > 0) fuzz::writeFile(paths.settings(), content);

    auto first = std::make_unique<AppState>(paths.environment(clock, login));
    first->setSoundsEnabled(!first->soundsEnabled());

    const json original = parse(content);
    const json saved = parse(fuzz::readFile(paths.settings()));
    QV_FUZZ_CHECK(saved.is_object(), "the settings written do not read as an object");
    const QStringList kept = keptAside(paths.settings());
    if (!kept.isEmpty()) {
        QV_FUZZ_CHECK(kept.size() == 1, "more than one copy kept aside");
        QV_FUZZ_CHECK(fuzz::readFile(QFileInfo(paths.settings()).absolutePath() + u'/' + kept.front()) ==
                          content,
                      "the copy kept aside is not the file as it was");
    } else if (size > 0) {
        QV_FUZZ_CHECK(original.is_object(), "a settings file that did not load was written over");
        // Every value stays: those the state writes as it has them, the others as they were.
        const json own = written(*first);
        for (const auto& [key, value] : original.items())
            QV_FUZZ_CHECK(saved.contains(key) && saved[key] == (own.contains(key) ? own[key] : value), key);
    }

    auto second = std::make_unique<AppState>(paths.environment(clock, login));
    checkSameSettings(*first, *second);
    QV_FUZZ_CHECK(keptAside(paths.settings()).size() == kept.size(), "the settings written do not load");
    first.reset();
    second.reset();
    clock.advance(std::chrono::milliseconds(0)); // lets go of the timers of the states gone
    home.check();
    return 0;
}
