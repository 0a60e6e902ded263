// A simulated desktop for the inserters: one focused field in one application that pastes what the
// clipboard holds when it gets the paste chord (after a delay, or never) and types what it is sent,
// the clipboard, and a log of what the program did, all on a manual clock.
#pragma once

#include "ManualClock.h"
#include "quorvel/core/desktop/FocusInspector.h"
#include "quorvel/core/desktop/KeySynthesizer.h"
#include "quorvel/core/desktop/Pasteboard.h"
#include "quorvel/core/insertion/TextInserter.h"

#include <QStringList>

#include <string>
#include <vector>

namespace quorvel::test {

class FakePasteboard final : public Pasteboard {
public:
    FakePasteboard(std::vector<std::string>& log, Clock& clock) : log_(log), clock_(clock) {}

    void writeText(const QString& text, std::function<void()> onFetched) override {
        content = {{QStringLiteral("text/plain"), text.toUtf8()}};
        ++count;
        fetchHook_ = std::move(onFetched);
        log_.push_back("write " + text.toStdString());
    }
    // Answers from the event loop, as the clipboard's owner does.
    void snapshot(std::function<void(PasteboardSnapshot)> done) override {
        ++snapshots;
        timers_.push_back(clock_.startTimer(std::chrono::milliseconds(0), [this, done] { done(content); }));
    }
    void restore(const PasteboardSnapshot& snapshot) override {
        content = snapshot;
        ++count;
        fetchHook_ = nullptr;
        log_.push_back("restore");
    }
    quint64 changeCount() const override { return count; }

    // Another program reads the text on the clipboard.
    QString fetch() {
        if (fetchHook_) fetchHook_();
        return text();
    }
    // Another program puts its own content on the clipboard.
    void takenBy(PasteboardSnapshot snapshot) {
        content = std::move(snapshot);
        ++count;
        fetchHook_ = nullptr;
    }
    QString text() const {
        for (const auto& [format, bytes] : content) {
            if (format == QStringLiteral("text/plain")) return QString::fromUtf8(bytes);
        }
        return {};
    }

    PasteboardSnapshot content;
    quint64 count = 0;
    int snapshots = 0;

private:
    std::vector<std::string>& log_;
    Clock& clock_;
    std::function<void()> fetchHook_;
    std::vector<std::unique_ptr<TimerHandle>> timers_;
};

struct FakeField {
    QString value;
    int selectionStart = 0;
    int selectionLength = 0;
    bool secure = false;
    bool terminal = false;
    bool readable = true; // exposes its text
    bool takesPaste = true;
    bool takesTyping = true;
    QString identity = QStringLiteral(":1.42/org/a11y/atspi/accessible/7");
};

class FakeDesktop final : public KeySynthesizer, public FocusInspector, public FrontmostApplication {
public:
    FakeDesktop() : pasteboard(log, clock) {}

    InsertionServices services() { return {*this, *this, pasteboard, *this, clock}; }

    // KeySynthesizer
    bool isAvailable() override { return available; }
    bool modifiersHeld() override {
        if (modifierPolls == 0) return false;
        --modifierPolls;
        return true;
    }
    bool sendPaste(PasteChord chord) override {
        log.push_back(chord == PasteChord::ctrlV ? "paste ctrl+v" : "paste ctrl+shift+v");
        sentAt.push_back(clock.now());
        if (failSend) return false;
        if (fetchDelay) {
            timers_.push_back(clock.startTimer(*fetchDelay, [this] {
                const QString text = pasteboard.fetch();
                log.push_back("fetched");
                if (field && field->takesPaste) put(text);
            }));
        }
        return true;
    }
    int prepareTyping(const QStringList& characters) override {
        if (failPrepare) return 0;
        prepared_ = characters.mid(0, batchSize);
        log.push_back("prepare " + std::to_string(prepared_.size()));
        return static_cast<int>(prepared_.size());
    }
    std::chrono::milliseconds preparationDelay() const override { return std::chrono::milliseconds(30); }
    bool typePrepared(int index) override {
        const QString character = prepared_.at(index);
        log.push_back("type " + character.toStdString());
        typedAt.push_back(clock.now());
        if (field && field->takesTyping) put(character);
        if (afterType) afterType();
        return true;
    }
    bool typedKeysRead() override {
        if (unreadPolls == 0) return true;
        --unreadPolls;
        return false;
    }
    void endTyping() override {
        log.push_back("end typing");
        typingEndedAt = clock.now();
    }

    // FocusInspector: answers from the event loop, as accessibility does.
    void inspect(std::function<void(std::optional<FocusedField>)> done) override {
        ++inspections;
        if (whileInspecting) whileInspecting();
        timers_.push_back(clock.startTimer(std::chrono::milliseconds(0), [this, done] {
            if (!field) return done(std::nullopt);
            FocusedField focused;
            focused.secure = field->secure;
            focused.terminal = field->terminal;
            if (field->readable) focused.value = field->value;
            focused.selectionLength = field->selectionLength;
            focused.caret = field->selectionStart + field->selectionLength;
            focused.identity = field->identity;
            done(focused);
        }));
    }

    // FrontmostApplication
    AppContext current() override { return front; }
    std::optional<quint64> focusedWindow() override { return window; }
    bool focusedWindowLate() override { return windowLate; }

    // Lines of the log that start with the prefix.
    std::vector<std::string> logged(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const auto& line : log) {
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    }
    std::ptrdiff_t position(const std::string& line) const {
        auto it = std::find(log.begin(), log.end(), line);
        return it == log.end() ? -1 : it - log.begin();
    }

    ManualClock clock;
    std::vector<std::string> log;
    FakePasteboard pasteboard;
    std::optional<FakeField> field = FakeField{};
    AppContext front = AppContext::unknown();
    std::optional<quint64> window;
    bool windowLate = false; // `window` is the desktop's last word, which may be out of date
    std::optional<std::chrono::milliseconds> fetchDelay = std::chrono::milliseconds(10);
    bool available = true;
    bool failSend = false;
    bool failPrepare = false;
    int batchSize = 4;
    int modifierPolls = 0;
    std::function<void()> afterType; // runs after each typed character (a key the user presses mid-text)
    int unreadPolls = 0;             // how many times typedKeysRead() says no
    std::function<void()> whileInspecting; // runs as the focus is read (a click meanwhile)
    int inspections = 0;
    std::vector<QDateTime> sentAt;
    std::vector<QDateTime> typedAt;
    QDateTime typingEndedAt;

private:
    // The field takes text at its caret, replacing its selection.
    void put(const QString& text) {
        field->value.replace(field->selectionStart, field->selectionLength, text);
        field->selectionStart += text.size();
        field->selectionLength = 0;
    }

    QStringList prepared_;
    std::vector<std::unique_ptr<TimerHandle>> timers_;
};

} // namespace quorvel::test
