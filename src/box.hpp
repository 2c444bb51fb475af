#pragma once
// Box: a single owned heap child with value semantics. Copying a Box copies
// the child deeply, so trees built from Boxes copy, compare and release as a
// unit without sharing anything.
#include <memory>
#include <utility>

namespace zorv {

template <typename T>
class Box {
public:
    Box() = delete;
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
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

}  // namespace zorv
