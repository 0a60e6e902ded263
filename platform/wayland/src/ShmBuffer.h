// One shared-memory pixel buffer for a Wayland surface: premultiplied ARGB32 in memory the compositor maps
// (wl_shm's ARGB8888), with a QImage over the same bytes for painting. The compositor owns it from a
// commit until it releases it.
#pragma once

#include <QImage>
#include <QSize>

#include <memory>

struct wl_buffer;
struct wl_shm;

namespace quorvel::wayland {

class ShmBuffer {
public:
    // A buffer of `pixels`; null when the memory cannot be had.
    static std::unique_ptr<ShmBuffer> create(wl_shm* shm, QSize pixels);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return buffer_; }
    QSize pixels() const { return pixels_; }
    // The pixels as an image (shares the memory; valid while the buffer lives).
    QImage& image() { return image_; }
    // Between a commit and the compositor's release.
    bool busy() const { return busy_; }
    void setBusy() { busy_ = true; }

private:
    ShmBuffer() = default;

    wl_buffer* buffer_ = nullptr;
    void* memory_ = nullptr;
    std::size_t bytes_ = 0;
    QSize pixels_;
    QImage image_;
    bool busy_ = false;
};

} // namespace quorvel::wayland
