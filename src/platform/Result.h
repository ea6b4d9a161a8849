// How the platform layer says that something failed: the call returns a value
// that carries the reason with it, so no caller looks for it elsewhere (an
// out-parameter, a text kept on the object, an empty string meaning "done").
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

namespace result_detail {
inline const std::string& NoReason()
{
    static const std::string none;
    return none;
}
}  // namespace result_detail

// Why something failed: one plain line naming the file or device and the
// system's reason, and the system's error number where a caller acts on it
// (ENOENT: nothing there yet); 0 when there is none.
struct Failure {
    std::string reason;
    int error = 0;
};

// Done, or failed with its Failure. A failure with an empty reason is still a
// failure: only a Status made without one is done.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure)
        : failure_(std::move(failure))
    {
    }

    bool Ok() const { return !failure_; }
    explicit operator bool() const { return Ok(); }
    // Empty when done.
    const std::string& Reason() const { return failure_ ? failure_->reason : result_detail::NoReason(); }
    int Error() const { return failure_ ? failure_->error : 0; }

private:
    std::optional<Failure> failure_;
};

// A value, or the Failure that stood in its way. Value() and * are for a
// Result that is Ok(); asked of a failure they throw std::bad_variant_access,
// a fault of the caller, never a way to learn what happened.
template<class T> class [[nodiscard]] Result {
public:
    Result(T value)
        : state_(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Failure failure)
        : state_(std::in_place_index<1>, std::move(failure))
    {
    }

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T&& operator*() && { return std::move(*this).Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    // Empty when Ok().
    const std::string& Reason() const { return Ok() ? result_detail::NoReason() : std::get<1>(state_).reason; }
    int Error() const { return Ok() ? 0 : std::get<1>(state_).error; }
    // Whether it failed and why, without the value: for passing a failure on.
    Status AsStatus() const { return Ok() ? Status() : Status(std::get<1>(state_)); }

private:
    std::variant<T, Failure> state_;
};

}  // namespace platform
