/*
 * Keeps a second program from running beside the first by holding an exclusive flock on a file
 * until the object is destroyed. The holder writes its name and process number into that file,
 * which a refused program reads to say who is in the way.
 */
#include "quorvel/core/base/InstanceLock.h"

#include "quorvel/core/base/ModelPaths.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel {

InstanceLock::InstanceLock(QString program, std::optional<QString> path)
    : program_(std::move(program)),
      path_(path ? std::move(*path) : ModelPaths::appSupport() + u"/instance.lock"_s) {}

InstanceLock::~InstanceLock() {
    // Without the lock, the text in the file belongs to another process and must stay.
    if (fd_ < 0) return;
    // Emptied first, so that a program starting meanwhile names nobody rather than us.
    if (::ftruncate(fd_, 0) != 0) {
        // The kernel lets the lock go all the same.
    }
    ::close(fd_);
}

bool InstanceLock::acquire() {
    if (fd_ >= 0) return true;
    ModelPaths::ensureDirectory(QFileInfo(path_).absolutePath());
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which would hold
    // the lock after this object is gone.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    const QByteArray name = program_.toUtf8() + ' ' + QByteArray::number(::getpid()) + '\n';
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, name.constData(), size_t(name.size()), 0) != name.size()) {
        // Held all the same; the refused program just cannot say by whom.
    }
    return true;
}

std::optional<InstanceLock::Holder> InstanceLock::holder() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
    // The last space splits the line, as the name itself may hold spaces: "my tool 42" gives "my
    // tool" and 42.
    const qsizetype space = line.lastIndexOf(u' ');
    bool ok = false;
    const qint64 pid = space > 0 ? line.mid(space + 1).toLongLong(&ok) : 0;
    if (!ok || pid <= 0) return std::nullopt;
    return Holder{line.left(space), pid};
}

QString InstanceLock::refusal() const {
    if (const auto running = holder())
        return u"%1 is already running (process %2); quit it first"_s.arg(running->program).arg(running->pid);
    return u"another quorvel program is already running; quit it first"_s;
}

} // namespace quorvel
