/*
 * Allocates pixel memory that this process and the compositor both map, and wraps it as a
 * wl_buffer and a QImage. The caller sets the busy flag on a commit; the release listener clears
 * it when Wayland events are dispatched.
 */
#include "ShmBuffer.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

namespace quorvel::wayland {
namespace {

const wl_buffer_listener releaseListener{
    .release = [](void* data, wl_buffer*) { *static_cast<bool*>(data) = false; },
};

} // namespace

std::unique_ptr<ShmBuffer> ShmBuffer::create(wl_shm* shm, QSize pixels) {
    if (pixels.isEmpty()) return nullptr;
    // Four bytes a pixel: 100 x 20 pixels give a stride of 400 and 8000 bytes.
    const int stride = pixels.width() * 4;
    const std::size_t bytes = std::size_t(stride) * std::size_t(pixels.height());
    // An anonymous file the compositor maps through the descriptor it is sent.
    const int fd = memfd_create("quorvel-overlay", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(bytes));
    // The mapping outlives the descriptor, and libwayland has duplicated it for sending.
    close(fd);
    std::unique_ptr<ShmBuffer> result(new ShmBuffer);
    result->memory_ = memory;
    result->bytes_ = bytes;
    result->pixels_ = pixels;
    result->buffer_ =
        wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive at the compositor.
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(result->buffer_, &releaseListener, &result->busy_);
    // In memory, little-endian ARGB8888 and Qt's premultiplied ARGB32 are the same bytes.
    result->image_ = QImage(static_cast<uchar*>(memory), pixels.width(), pixels.height(), stride,
                            QImage::Format_ARGB32_Premultiplied);
    return result;
}

ShmBuffer::~ShmBuffer() {
    // Destroyed first, so that no release event can reach busy_ afterwards.
    if (buffer_) wl_buffer_destroy(buffer_);
    if (memory_) munmap(memory_, bytes_);
}

} // namespace quorvel::wayland
