/*
 * Carries a success value or an error in one variant: index 0 is the value, index 1 the error. The
 * Failure wrapper that fail() builds selects the error constructor, even where T and E are the
 * same type.
 */
#pragma once
// Failures travel as values: a Result holds either a value or an error.
#include <utility>
#include <variant>

namespace zorv {

template <typename E>
struct Failure {
    E error;
};

// Decaying the type makes the Failure own its error: an lvalue argument is copied, not referenced.
template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename T, typename E>
class Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> failure) : data_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Check ok() first: std::get throws std::bad_variant_access when the variant holds an error.
    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    E& error() & { return std::get<1>(data_); }
    const E& error() const& { return std::get<1>(data_); }
    E&& error() && { return std::get<1>(std::move(data_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> data_;
};

// Success without a value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <typename E>
using Status = Result<Unit, E>;

}  // namespace zorv
