// A tiny Wayland client for tests: one xdg-shell window with the application id and title given on
// the command line, drawn once in shared memory so that the compositor maps it. It prints "mapped"
// once the compositor shows it; on standard input, "title TEXT" renames it, and the end of input
// closes it.
#include <wayland-client.h>
#include <xdg-shell-client-protocol.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Registry events fill one Client with the globals that main needs to build the window, and the
// first configure event then gives the surface its pixels. The callbacks run inside the roundtrip
// and dispatch calls in main, on its one thread, so the shared Client needs no lock. After setup,
// one poll loop serves both the compositor's socket and standard input until either ends.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_surface* surface = nullptr;
    bool mapped = false;
};

// Called once per global, in whatever order the compositor announces them; interfaces not named
// here are ignored. Binding version 1 means no event from a later version arrives, for which the
// listeners have no handler.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* client = static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        client->compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        client->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        client->shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

// The pong must carry the ping's serial; a client that does not answer may be treated as hung.
void ping(void*, xdg_wm_base* shell, std::uint32_t serial) {
    xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener shellListener{ping};

// Four bytes a pixel: 64 by 64 gives a stride of 256 and a size of 16384 bytes.
wl_buffer* solidBuffer(wl_shm* shm, int width, int height) {
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("qv-test-toplevel", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    // Equal bytes make mid grey whatever the byte order.
    std::memset(pixels, 0x80, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
    // request was queued, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void configure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto* client = static_cast<Client*>(data);
    xdg_surface_ack_configure(surface, serial);
    // Later configure events, such as for a focus change, are acknowledged but draw nothing.
    if (client->mapped) return;
    wl_surface_attach(client->surface, solidBuffer(client->shm, 64, 64), 0, 0);
    wl_surface_commit(client->surface);
    client->mapped = true;
    std::puts("mapped");
    // Into a pipe stdout is block buffered, so a waiting test would not see the line.
    std::fflush(stdout);
}
const xdg_surface_listener surfaceListener{configure};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s APP_ID TITLE\n", argv[0]);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::perror("no Wayland display");
        return 1;
    }
    Client client;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &client);
    // Once this returns, the globals have been announced and bound.
    wl_display_roundtrip(display);
    if (!client.compositor || !client.shm || !client.shell) {
        std::fputs("the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n", stderr);
        return 1;
    }
    xdg_wm_base_add_listener(client.shell, &shellListener, nullptr);
    client.surface = wl_compositor_create_surface(client.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(client.shell, client.surface);
    xdg_surface_add_listener(surface, &surfaceListener, &client);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_set_app_id(toplevel, argv[1]);
    xdg_toplevel_set_title(toplevel, argv[2]);
    // This commit has no buffer on purpose: xdg-shell requires it to obtain the first configure,
    // and forbids attaching one earlier.
    wl_surface_commit(client.surface);

    std::string input;
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (true) {
        // Requests queued below or by callbacks would otherwise stay unsent while poll sleeps.
        wl_display_flush(display);
        if (poll(fds, 2, -1) < 0) return 1;
        if (fds[0].revents & POLLIN) {
            if (wl_display_dispatch(display) < 0) return 1;
        }
        // A closed pipe may report only POLLHUP; read then returns 0 and the loop ends.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[256];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) break;
            input.append(chunk, static_cast<std::size_t>(n));
            // Handles each complete line and keeps a partial one for the next read. For "title
            // New", end is 9, so substr(6, 3) yields "New".
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                if (input.rfind("title ", 0) == 0)
                    xdg_toplevel_set_title(toplevel, input.substr(6, end - 6).c_str());
            }
        }
    }
    // The role object goes first, then the xdg_surface, then its wl_surface, as the protocol
    // demands; the roundtrip lets the compositor process this before the disconnect.
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(surface);
    wl_surface_destroy(client.surface);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
