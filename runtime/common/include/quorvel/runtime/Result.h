#pragma once
// Errors as values at the runtime's boundary: a value or a message that names what went wrong.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorvel::runtime {

struct Error {
    std::string message;
    // Lets callers tell apart the few errors they handle differently; 0 for all others.
    int code = 0;
};

template <typename T> class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const std::string& error() const { return std::get<1>(state_).message; }
    int errorCode() const { return ok() ? 0 : std::get<1>(state_).code; }
    Error takeError() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// For operations that produce nothing: an empty message means success.
class Status {
public:
    Status() = default;
    Status(Error error) : message_(std::move(error.message)), code_(error.code), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return message_; }
    int errorCode() const { return code_; }

private:
    std::string message_;
    int code_ = 0;
    bool failed_ = false;
};

} // namespace quorvel::runtime
