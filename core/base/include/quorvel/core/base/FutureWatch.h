// Running code on the main thread when a future finishes.
#pragma once

#include <QFutureWatcher>
#include <QObject>

namespace quorvel {

// Runs `then` with the future on the context's thread once it has finished; dropped with the context.
// A watcher, as Qt 6.4's QFuture::then(context, ...) can run its continuation on a promise already gone.
template <class T, class F> void whenFinished(QFuture<T> future, QObject* context, F then) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, then = std::move(then)]() mutable {
                         watcher->deleteLater();
                         then(watcher->future());
                     });
    watcher->setFuture(std::move(future));
}

} // namespace quorvel
