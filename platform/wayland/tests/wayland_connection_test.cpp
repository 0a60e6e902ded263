// Our own compositor connection on a real compositor (a private headless sway) that goes away while one
// of the owner's event handlers runs: the owner hears of it once the handler is over, not from inside
// it, where the proxies it would drop are still being dispatched to.
#include "WaitUntil.h"
#include "WaylandConnection.h"
#include "support/WaylandSession.h"

#include <wayland-client.h>

#include <gtest/gtest.h>

#include <cstring>

namespace quorvel::wayland {
namespace {

TEST(WaylandConnection, ACompositorLostWhileAHandlerRunsIsReportedAfterIt) {
    const QByteArray display = qgetenv("WAYLAND_DISPLAY"); // the session sets its own
    test::WaylandSession session;
    ASSERT_TRUE(session.start()) << "no Wayland session (scripts/install-deps)";

    std::unique_ptr<WaylandConnection> connection;
    bool stopped = false, lost = false, lostInHandler = false, connectedAfterFlush = false;
    connection =
        std::make_unique<WaylandConnection>([&](wl_registry*, std::uint32_t, const char*, std::uint32_t) {
            if (stopped) return;
            stopped = true;
            session.stop();
            // A request sent from the handler meets the closed socket.
            wl_callback_destroy(wl_display_sync(connection->display()));
            connection->flush();
            connectedAfterFlush = connection->display() != nullptr;
            lostInHandler = lost;
        });
    QObject::connect(connection.get(), &WaylandConnection::lost, [&] { lost = true; });
    ASSERT_TRUE(connection->isConnected());
    EXPECT_TRUE(test::waitUntil([&] { return lost; }, 20'000));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(lostInHandler);
    EXPECT_TRUE(connectedAfterFlush);
    EXPECT_FALSE(connection->isConnected());
    connection.reset();
    if (display.isNull())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", display);
}

} // namespace
} // namespace quorvel::wayland
