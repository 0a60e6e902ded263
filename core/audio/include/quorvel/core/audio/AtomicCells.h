// One number or one flag shared between the audio thread and the rest of the system. Lock-free
// atomics rather than locks: the audio thread must never wait for a thread that was descheduled while
// holding a lock.
#pragma once

#include <atomic>

namespace quorvel {

class AtomicFloat {
public:
    explicit AtomicFloat(float value = 0.0f) : value_(value) {}
    float load() const { return value_.load(std::memory_order_acquire); }
    void store(float value) { value_.store(value, std::memory_order_release); }

private:
    std::atomic<float> value_;
};

class AtomicBool {
public:
    explicit AtomicBool(bool value = false) : value_(value) {}
    bool load() const { return value_.load(std::memory_order_acquire); }
    void store(bool value) { value_.store(value, std::memory_order_release); }

private:
    std::atomic<bool> value_;
};

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

} // namespace quorvel
