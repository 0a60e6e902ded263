#include "quorvel/platform/wayland/LayerOverlay.h"

#include "OverlayLogging.h"
#include "ShmBuffer.h"
#include "WaylandConnection.h"
#include "wlr-layer-shell-client-protocol.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

namespace quorvel::wayland {

int overlayScale(const std::vector<int>& enteredOutputs, const std::vector<int>& allOutputs) {
    const std::vector<int>& from = enteredOutputs.empty() ? allOutputs : enteredOutputs;
    const auto largest = std::max_element(from.begin(), from.end());
    return largest == from.end() ? 1 : std::max(*largest, 1);
}

namespace {

struct Output {
    wl_output* output = nullptr;
    std::uint32_t global = 0;
    int scale = 1;
    QString name;
};

Qt::MouseButton qtButton(std::uint32_t button) {
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    default:
        return Qt::NoButton;
    }
}

} // namespace

struct LayerOverlay::Impl {
    LayerOverlay* q = nullptr;
    LayerOverlay::Options options;
    std::function<void(QPainter&)> paint;

    // Our own connection; it outlives the proxies below, which are released before it goes.
    std::unique_ptr<WaylandConnection> connection;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    std::map<std::uint32_t, Output> outputs; // by global name
    bool broken = false;

    // The shown overlay.
    bool shown = false;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layerSurface = nullptr;
    wl_callback* frameCallback = nullptr;
    bool configured = false;
    bool mapped = false;
    bool dirty = false;
    int frames = 0;
    std::vector<wl_output*> entered;
    std::vector<std::unique_ptr<ShmBuffer>> buffers;
    QRect inputRegion;
    int drawnScale = 0;

    // The pointer over the overlay.
    std::optional<QPointF> pointerAt;
    wl_cursor_theme* cursorTheme = nullptr;
    int cursorThemeScale = 0;
    wl_surface* cursorSurface = nullptr;

    ~Impl() { release(); }

    void release() {
        destroySurface();
        if (cursorSurface) wl_surface_destroy(cursorSurface);
        if (cursorTheme) wl_cursor_theme_destroy(cursorTheme);
        if (pointer) wl_pointer_destroy(pointer);
        if (seat) wl_seat_destroy(seat);
        for (auto& [name, output] : outputs)
            wl_output_destroy(output.output);
        outputs.clear();
        if (layerShell) zwlr_layer_shell_v1_destroy(layerShell);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        cursorSurface = nullptr;
        cursorTheme = nullptr;
        pointer = nullptr;
        seat = nullptr;
        layerShell = nullptr;
        shm = nullptr;
        compositor = nullptr;
    }

    // --- the connection ---------------------------------------------------------------------------

    static const wl_output_listener outputListener;
    static const wl_seat_listener seatListener;
    static const wl_pointer_listener pointerListener;
    static const wl_surface_listener surfaceListener;
    static const zwlr_layer_surface_v1_listener layerSurfaceListener;
    static const wl_callback_listener frameListener;

    void global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        const auto bind = [&](const wl_interface* type, std::uint32_t most) {
            return wl_registry_bind(registry, name, type, std::min(version, most));
        };
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 3));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
            layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 1));
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
            seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 3));
            wl_seat_add_listener(seat, &seatListener, this);
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            Output& output = outputs[name];
            output.global = name;
            output.output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
            wl_output_add_listener(output.output, &outputListener, this);
        }
    }

    void globalRemoved(std::uint32_t name) {
        const auto it = outputs.find(name);
        if (it == outputs.end()) return;
        // The compositor closes a layer surface whose output goes; until then it only leaves it.
        std::erase(entered, it->second.output);
        wl_output_destroy(it->second.output);
        outputs.erase(it);
        rescale();
    }

    Output* outputOf(wl_output* output) {
        for (auto& [name, known] : outputs)
            if (known.output == output) return &known;
        return nullptr;
    }

    void flush() {
        if (!broken) connection->flush();
    }

    void lost() {
        broken = true;
        release();
        qCWarning(lcOverlay) << "The overlay is gone with the connection to the Wayland compositor";
        if (q) emit q->lost();
    }

    // --- the surface ------------------------------------------------------------------------------

    void createSurface() {
        surface = wl_compositor_create_surface(compositor);
        wl_surface_add_listener(surface, &surfaceListener, this);
        // No output: the compositor puts it where the user is.
        layerSurface = zwlr_layer_shell_v1_get_layer_surface(layerShell, surface, nullptr,
                                                             ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                             options.role.toUtf8().constData());
        zwlr_layer_surface_v1_add_listener(layerSurface, &layerSurfaceListener, this);
        zwlr_layer_surface_v1_set_size(layerSurface, std::uint32_t(options.size.width()),
                                       std::uint32_t(options.size.height()));
        zwlr_layer_surface_v1_set_anchor(layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
        zwlr_layer_surface_v1_set_margin(layerSurface, 0, 0, options.bottomMargin, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(layerSurface, 0);
        zwlr_layer_surface_v1_set_keyboard_interactivity(layerSurface,
                                                         ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        applyInputRegion();
        // The first commit carries no buffer: it asks the compositor for a configure.
        wl_surface_commit(surface);
        flush();
    }

    void destroySurface() {
        if (frameCallback) wl_callback_destroy(frameCallback);
        frameCallback = nullptr;
        if (layerSurface) zwlr_layer_surface_v1_destroy(layerSurface);
        layerSurface = nullptr;
        if (surface) wl_surface_destroy(surface);
        surface = nullptr;
        buffers.clear();
        entered.clear();
        configured = mapped = dirty = false;
        if (pointerAt) {
            pointerAt.reset();
            emit q->pointerLeft();
        }
    }

    void applyInputRegion() {
        wl_region* region = wl_compositor_create_region(compositor);
        if (!inputRegion.isEmpty())
            wl_region_add(region, inputRegion.x(), inputRegion.y(), inputRegion.width(),
                          inputRegion.height());
        wl_surface_set_input_region(surface, region);
        wl_region_destroy(region);
    }

    int scale() const {
        std::vector<int> on;
        std::vector<int> all;
        for (const auto& [name, output] : outputs) {
            all.push_back(output.scale);
            if (std::find(entered.begin(), entered.end(), output.output) != entered.end())
                on.push_back(output.scale);
        }
        return overlayScale(on, all);
    }

    void rescale() {
        if (!surface || scale() == drawnScale) return;
        emit q->scaleChanged(scale());
        draw();
    }

    ShmBuffer* freeBuffer(QSize pixels) {
        // Buffers of an earlier scale go once the compositor has let them go.
        std::erase_if(buffers, [&](const auto& b) { return !b->busy() && b->pixels() != pixels; });
        for (const auto& b : buffers)
            if (!b->busy()) return b.get();
        if (buffers.size() >= 3) return nullptr;
        auto created = ShmBuffer::create(shm, pixels);
        if (!created) return nullptr;
        buffers.push_back(std::move(created));
        return buffers.back().get();
    }

    void draw() {
        if (!configured || broken) return;
        if (frameCallback) {
            // One frame at a time, at the compositor's pace.
            dirty = true;
            return;
        }
        const int s = scale();
        ShmBuffer* buffer = freeBuffer(options.size * s);
        if (!buffer) {
            qCWarning(lcOverlay) << "No memory for the overlay's pixels";
            return;
        }
        dirty = false;
        QImage& image = buffer->image();
        image.setDevicePixelRatio(s);
        image.fill(Qt::transparent);
        if (paint) {
            QPainter painter(&image);
            paint(painter);
        }
        wl_surface_set_buffer_scale(surface, s);
        wl_surface_attach(surface, buffer->buffer(), 0, 0);
        wl_surface_damage(surface, 0, 0, INT_MAX, INT_MAX);
        frameCallback = wl_surface_frame(surface);
        wl_callback_add_listener(frameCallback, &frameListener, this);
        wl_surface_commit(surface);
        buffer->setBusy();
        drawnScale = s;
        mapped = true;
        ++frames;
        flush();
    }

    void frameDone() {
        wl_callback_destroy(frameCallback);
        frameCallback = nullptr;
        if (dirty) draw();
    }

    void configure(std::uint32_t serial) {
        zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
        configured = true;
        draw();
    }

    void closed() {
        // Its output went away: once the queue is done with it, a new one on the output the user is on.
        destroySurface();
        QTimer::singleShot(0, q, [this] {
            if (shown && !surface && !broken) createSurface();
        });
    }

    // --- the pointer ------------------------------------------------------------------------------

    void setCursor(std::uint32_t serial) {
        const int s = scale();
        if (!cursorTheme || cursorThemeScale != s) {
            if (cursorTheme) wl_cursor_theme_destroy(cursorTheme);
            const QByteArray themeName = qgetenv("XCURSOR_THEME");
            const int size = qEnvironmentVariableIntValue("XCURSOR_SIZE");
            cursorTheme = wl_cursor_theme_load(themeName.isEmpty() ? nullptr : themeName.constData(),
                                               (size > 0 ? size : 24) * s, shm);
            cursorThemeScale = s;
        }
        wl_cursor* cursor = cursorTheme ? wl_cursor_theme_get_cursor(cursorTheme, "left_ptr") : nullptr;
        if (!cursor && cursorTheme) cursor = wl_cursor_theme_get_cursor(cursorTheme, "default");
        // Without a theme the compositor keeps whatever it shows.
        if (!cursor || cursor->image_count == 0) return;
        wl_cursor_image* image = cursor->images[0];
        if (!cursorSurface) cursorSurface = wl_compositor_create_surface(compositor);
        wl_surface_set_buffer_scale(cursorSurface, s);
        wl_surface_attach(cursorSurface, wl_cursor_image_get_buffer(image), 0, 0);
        wl_surface_damage(cursorSurface, 0, 0, INT_MAX, INT_MAX);
        wl_surface_commit(cursorSurface);
        wl_pointer_set_cursor(pointer, serial, cursorSurface, int(image->hotspot_x) / s,
                              int(image->hotspot_y) / s);
    }

    void seatCapabilities(std::uint32_t capabilities) {
        const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
        if (hasPointer && !pointer) {
            pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(pointer, &pointerListener, this);
        } else if (!hasPointer && pointer) {
            wl_pointer_release(pointer);
            pointer = nullptr;
        }
    }
};

const wl_output_listener LayerOverlay::Impl::outputListener{
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   const char*, const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done = [](void* data, wl_output*) { static_cast<Impl*>(data)->rescale(); },
    .scale =
        [](void* data, wl_output* output, std::int32_t factor) {
            if (Output* known = static_cast<Impl*>(data)->outputOf(output))
                known->scale = std::max(factor, 1);
        },
    .name =
        [](void* data, wl_output* output, const char* name) {
            if (Output* known = static_cast<Impl*>(data)->outputOf(output))
                known->name = QString::fromUtf8(name);
        },
    .description = [](void*, wl_output*, const char*) {},
};

const wl_seat_listener LayerOverlay::Impl::seatListener{
    .capabilities =
        [](void* data, wl_seat*, std::uint32_t capabilities) {
            static_cast<Impl*>(data)->seatCapabilities(capabilities);
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener LayerOverlay::Impl::pointerListener{
    .enter =
        [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
            auto* self = static_cast<Impl*>(data);
            if (!surface || surface != self->surface) return;
            self->setCursor(serial);
            self->pointerAt = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
            emit self->q->pointerEntered(*self->pointerAt);
        },
    .leave =
        [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
            auto* self = static_cast<Impl*>(data);
            if (!surface || surface != self->surface || !self->pointerAt) return;
            self->pointerAt.reset();
            emit self->q->pointerLeft();
        },
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
            auto* self = static_cast<Impl*>(data);
            if (!self->pointerAt) return;
            self->pointerAt = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
            emit self->q->pointerMoved(*self->pointerAt);
        },
    .button =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
            auto* self = static_cast<Impl*>(data);
            const Qt::MouseButton which = qtButton(button);
            if (!self->pointerAt || which == Qt::NoButton) return;
            if (state == WL_POINTER_BUTTON_STATE_PRESSED)
                emit self->q->buttonPressed(which, *self->pointerAt);
            else
                emit self->q->buttonReleased(which, *self->pointerAt);
        },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = nullptr,
    .axis_source = nullptr,
    .axis_stop = nullptr,
    .axis_discrete = nullptr,
    .axis_value120 = nullptr,
};

const wl_surface_listener LayerOverlay::Impl::surfaceListener{
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
            auto* self = static_cast<Impl*>(data);
            self->entered.push_back(output);
            self->rescale();
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
            auto* self = static_cast<Impl*>(data);
            std::erase(self->entered, output);
            self->rescale();
        },
};

const zwlr_layer_surface_v1_listener LayerOverlay::Impl::layerSurfaceListener{
    .configure = [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t,
                    std::uint32_t) { static_cast<Impl*>(data)->configure(serial); },
    .closed = [](void* data, zwlr_layer_surface_v1*) { static_cast<Impl*>(data)->closed(); },
};

const wl_callback_listener LayerOverlay::Impl::frameListener{
    .done = [](void* data, wl_callback*, std::uint32_t) { static_cast<Impl*>(data)->frameDone(); },
};

std::unique_ptr<LayerOverlay> LayerOverlay::connect(const Options& options, QString* why) {
    const auto refuse = [why](const char* reason) {
        if (why) *why = QString::fromUtf8(reason);
        return nullptr;
    };
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return refuse("no Wayland display");
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    Impl* d = impl.get();
    impl->connection = std::make_unique<WaylandConnection>(
        [d](wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
            d->global(registry, name, interface, version);
        },
        [d](std::uint32_t name) { d->globalRemoved(name); });
    QObject::connect(impl->connection.get(), &WaylandConnection::lost, impl->connection.get(),
                     [d] { d->lost(); });
    if (!impl->connection->isConnected()) return refuse("the Wayland compositor cannot be reached");
    // The globals, then what the outputs and the seat say of themselves.
    if (!impl->connection->awaitFirstAnswer())
        return refuse("the Wayland compositor did not answer in time or closed the connection");
    if (!impl->layerShell) return refuse("the compositor offers no layer shell");
    if (!impl->compositor || !impl->shm) return refuse("the compositor offers no shared-memory surfaces");
    return std::unique_ptr<LayerOverlay>(new LayerOverlay(std::move(impl)));
}

LayerOverlay::LayerOverlay(std::unique_ptr<Impl> impl) : d(std::move(impl)) {
    d->q = this;
}

LayerOverlay::~LayerOverlay() = default;

void LayerOverlay::setPaint(std::function<void(QPainter&)> paint) {
    d->paint = std::move(paint);
}

void LayerOverlay::show() {
    if (d->shown) return;
    d->shown = true;
    if (!d->broken) d->createSurface();
}

void LayerOverlay::hide() {
    if (!d->shown) return;
    d->shown = false;
    d->destroySurface();
    d->flush();
}

bool LayerOverlay::isShown() const {
    return d->shown;
}

bool LayerOverlay::isMapped() const {
    return d->mapped;
}

void LayerOverlay::update() {
    d->draw();
}

void LayerOverlay::setInputRegion(const QRect& region) {
    if (region == d->inputRegion) return;
    d->inputRegion = region;
    if (!d->surface || d->broken) return;
    d->applyInputRegion();
    // The region is part of the surface's state: a commit without a buffer applies it alone.
    wl_surface_commit(d->surface);
    d->flush();
}

QSize LayerOverlay::size() const {
    return d->options.size;
}

int LayerOverlay::scale() const {
    return d->scale();
}

QString LayerOverlay::outputName() const {
    for (wl_output* output : d->entered)
        if (const Output* known = d->outputOf(output)) return known->name;
    return {};
}

std::optional<QPointF> LayerOverlay::pointer() const {
    return d->pointerAt;
}

int LayerOverlay::framesCommitted() const {
    return d->frames;
}

} // namespace quorvel::wayland
