#pragma once
// Box: a single owned heap child with value semantics. Copying a Box copies
// the child deeply, so trees built from Boxes copy, compare and release as a
// unit without sharing anything.
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zorv {

template <typename T>
class Box {
public:
    Box() = delete;
    Box(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const T& value) : ptr_(std::make_unique<T>(value)) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&& other) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
        return *this;
    }
    Box& operator=(Box&& other) noexcept = default;
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    T* get() { return ptr_.get(); }
    const T* get() const { return ptr_.get(); }

    // Hands the child's ownership out (the Box is empty afterwards and may
    // only be destroyed or assigned).
    std::unique_ptr<T> release_ptr() { return std::move(ptr_); }

    friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

private:
    std::unique_ptr<T> ptr_;
};

// OptBox: an optional value kept on the heap, one pointer wide. It reads
// like std::optional (has_value, *, ->, bool, comparisons with nullopt) but
// costs a pointer instead of the whole value in every record that rarely
// holds one, such as type annotations.
template <typename T>
class OptBox {
public:
    OptBox() = default;
    OptBox(std::nullopt_t) {}
    template <typename U = T>
        requires(!std::is_same_v<std::decay_t<U>, OptBox> && !std::is_same_v<std::decay_t<U>, std::nullopt_t> &&
                 !std::is_same_v<std::decay_t<U>, std::optional<T>> && std::constructible_from<T, U &&>)
    OptBox(U&& value) : ptr_(std::make_unique<T>(std::forward<U>(value))) {}
    OptBox(std::optional<T>&& value) {
        if (value) ptr_ = std::make_unique<T>(std::move(*value));
    }
    OptBox(const std::optional<T>& value) {
        if (value) ptr_ = std::make_unique<T>(*value);
    }
    OptBox(const OptBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    OptBox(OptBox&& other) noexcept = default;
    OptBox& operator=(const OptBox& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    OptBox& operator=(OptBox&& other) noexcept = default;
    OptBox& operator=(std::nullopt_t) {
        ptr_.reset();
        return *this;
    }
    ~OptBox() = default;

    bool has_value() const { return ptr_ != nullptr; }
    explicit operator bool() const { return ptr_ != nullptr; }
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    T& value() {
        if (!ptr_) throw std::bad_optional_access();
        return *ptr_;
    }
    const T& value() const {
        if (!ptr_) throw std::bad_optional_access();
        return *ptr_;
    }
    template <typename U>
    T value_or(U&& fallback) const {
        return ptr_ ? *ptr_ : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() { ptr_.reset(); }
    template <typename... Args>
    T& emplace(Args&&... args) {
        ptr_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *ptr_;
    }

    friend bool operator==(const OptBox& a, const OptBox& b) {
        if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }
    friend bool operator==(const OptBox& a, std::nullopt_t) { return !a.ptr_; }
    friend bool operator==(const OptBox& a, const T& b) { return a.ptr_ && *a.ptr_ == b; }

private:
    std::unique_ptr<T> ptr_;
};

}  // namespace zorv
