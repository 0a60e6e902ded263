// The key events the backend synthesises, remembered until the key source sees them come back, so
// that it can tell them from other XTest input (xdotool, input sharing tools), which still counts.
#pragma once

#include <QDateTime>

#include <deque>

namespace quorvel::x11 {

class OwnKeyEvents {
public:
    void expect(int keycode, bool press) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        while (!pending_.empty() && now - pending_.front().at > expiryMs)
            pending_.pop_front();
        pending_.push_back({keycode, press, now});
    }
    // True, and forgotten, when the event is one of ours.
    bool consume(int keycode, bool press) {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->keycode == keycode && it->press == press) {
                pending_.erase(it);
                return true;
            }
        }
        return false;
    }

private:
    static constexpr qint64 expiryMs = 5000; // events the server never reported back
    struct Expected {
        int keycode;
        bool press;
        qint64 at;
    };
    std::deque<Expected> pending_;
};

} // namespace quorvel::x11
