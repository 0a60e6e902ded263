// One running program of this application per user: the windowed application and qv-dictate both
// react to the push-to-talk key and both write the same stores, so whichever starts second must not
// run. The lock is a file of the data folder held with flock, which the kernel lets go when the holder
// ends however it ends; the file names the holder (its program and process id) for the one refused.
#pragma once

#include <QString>

#include <optional>

namespace quorvel {

class InstanceLock {
public:
    // `program`: this program's name as the one refused reads it ("quorvel", "qv-dictate").
    // `path`: the lock file (none: "instance.lock" in the data folder).
    explicit InstanceLock(QString program, std::optional<QString> path = std::nullopt);
    ~InstanceLock(); // lets the lock go
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; false when another process (or another InstanceLock) holds it.
    bool acquire();

    struct Holder {
        QString program;
        qint64 pid = 0;
    };
    // Who holds the lock as its file says; none when the file names nobody (its holder is just
    // starting, or it is free).
    std::optional<Holder> holder() const;
    // For the refused program to print: "qv-dictate is already running (process 4711)", or without
    // a name when the file names nobody.
    QString refusal() const;

private:
    QString program_;
    QString path_;
    int fd_ = -1;
};

} // namespace quorvel
