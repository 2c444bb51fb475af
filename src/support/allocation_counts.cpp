// The global operator new and delete, counting while asked to and otherwise
// doing what the process allocator's own operators do: mimalloc's entry
// points when it is linked in (weak references, so a build without it
// still links), else the next definition after ours (a sanitizer's or the
// C++ runtime's), else malloc and free as the standard library does.
#include "support/allocation_counts.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

extern "C" {
void* mi_new_nothrow(std::size_t size) noexcept __attribute__((weak));
void mi_free(void* block) noexcept __attribute__((weak));
void mi_free_size(void* block, std::size_t size) noexcept __attribute__((weak));
}

namespace zorv {

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> deallocations{0};

// Set while a call is handed to the next definition: the C++ runtime's
// array and nothrow forms call the plain one, which is ours again.
thread_local bool forwarding = false;

struct Forwarding {
    bool outer = std::exchange(forwarding, true);
    ~Forwarding() { forwarding = outer; }
};

inline void note_allocation() {
    if (counting.load(std::memory_order_relaxed)) [[unlikely]] {
        if (!forwarding) allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

// A null block is no deallocation.
inline void note_deallocation(const void* block) {
    if (counting.load(std::memory_order_relaxed)) [[unlikely]] {
        if (block && !forwarding) deallocations.fetch_add(1, std::memory_order_relaxed);
    }
}

using NewFunction = void* (*)(std::size_t);
using NothrowNewFunction = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using DeleteFunction = void (*)(void*) noexcept;
using SizedDeleteFunction = void (*)(void*, std::size_t) noexcept;

void* malloc_new(std::size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        if (void* block = std::malloc(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

// What a throwing operator new does over a nothrow entry that gives null
// for a block it cannot have: the new handler's turn, else a bad_alloc.
template <class NothrowNew>
[[gnu::always_inline]] inline void* new_or_throw(NothrowNew nothrow_new, std::size_t size) {
    for (;;) {
        if (void* block = nothrow_new(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* malloc_new_nothrow(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return malloc_new(size);
    } catch (...) {
        return nullptr;
    }
}

void free_delete(void* block) noexcept { std::free(block); }
void free_sized_delete(void* block, std::size_t) noexcept { std::free(block); }

// Looked up once; dlsym allocates only through malloc, never through new.
template <class Function>
Function next_definition(const char* symbol, Function fallback) {
    void* found = ::dlsym(RTLD_NEXT, symbol);
    return found ? reinterpret_cast<Function>(found) : fallback;
}

[[gnu::noinline]] void* next_new_nothrow(std::size_t size, const std::nothrow_t& tag) noexcept {
    static const NothrowNewFunction function =
        next_definition<NothrowNewFunction>("_ZnwmRKSt9nothrow_t", malloc_new_nothrow);
    Forwarding guard;
    return function(size, tag);
}
[[gnu::noinline]] void* next_new_array_nothrow(std::size_t size, const std::nothrow_t& tag) noexcept {
    static const NothrowNewFunction function =
        next_definition<NothrowNewFunction>("_ZnamRKSt9nothrow_t", malloc_new_nothrow);
    Forwarding guard;
    return function(size, tag);
}

// A sanitizer's throwing entry aborts the process when a block cannot be
// had: its nothrow entry is asked instead, a refusal thrown as bad_alloc.
// The C++ runtime's nothrow entries call the plain one, ours again: that
// call, made while forwarding, goes to the next plain definition.
[[gnu::noinline]] void* next_new(std::size_t size) {
    static const NewFunction function = next_definition<NewFunction>("_Znwm", malloc_new);
    Forwarding guard;
    if (guard.outer) return function(size);
    return new_or_throw([](std::size_t n) { return next_new_nothrow(n, std::nothrow); }, size);
}
[[gnu::noinline]] void* next_new_array(std::size_t size) {
    static const NewFunction function = next_definition<NewFunction>("_Znam", malloc_new);
    Forwarding guard;
    if (guard.outer) return function(size);
    return new_or_throw([](std::size_t n) { return next_new_array_nothrow(n, std::nothrow); }, size);
}
[[gnu::noinline]] void next_delete(void* block) noexcept {
    static const DeleteFunction function = next_definition<DeleteFunction>("_ZdlPv", free_delete);
    Forwarding guard;
    function(block);
}
[[gnu::noinline]] void next_delete_array(void* block) noexcept {
    static const DeleteFunction function = next_definition<DeleteFunction>("_ZdaPv", free_delete);
    Forwarding guard;
    function(block);
}
[[gnu::noinline]] void next_sized_delete(void* block, std::size_t size) noexcept {
    static const SizedDeleteFunction function = next_definition<SizedDeleteFunction>("_ZdlPvm", free_sized_delete);
    Forwarding guard;
    function(block, size);
}
[[gnu::noinline]] void next_sized_delete_array(void* block, std::size_t size) noexcept {
    static const SizedDeleteFunction function =
        next_definition<SizedDeleteFunction>("_ZdaPvm", free_sized_delete);
    Forwarding guard;
    function(block, size);
}

}  // namespace

void start_counting_allocations() {
    allocations.store(0, std::memory_order_relaxed);
    deallocations.store(0, std::memory_order_relaxed);
    counting.store(true, std::memory_order_release);
}

AllocationCounts stop_counting_allocations() {
    counting.store(false, std::memory_order_release);
    return AllocationCounts{allocations.load(std::memory_order_relaxed), deallocations.load(std::memory_order_relaxed)};
}

}  // namespace zorv

namespace zorv {
namespace {

// mimalloc's own throwing entry aborts the process when a block cannot be
// had; a request the script made too large must be a bad_alloc its caller
// turns into an error.
void* mimalloc_new(std::size_t size) { return new_or_throw(mi_new_nothrow, size); }

}  // namespace
}  // namespace zorv

// mimalloc's own operators forward to these same entry points.
void* operator new(std::size_t size) {
    zorv::note_allocation();
    return mi_new_nothrow ? zorv::mimalloc_new(size) : zorv::next_new(size);
}
void* operator new[](std::size_t size) {
    zorv::note_allocation();
    return mi_new_nothrow ? zorv::mimalloc_new(size) : zorv::next_new_array(size);
}
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    zorv::note_allocation();
    return mi_new_nothrow ? mi_new_nothrow(size) : zorv::next_new_nothrow(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    zorv::note_allocation();
    return mi_new_nothrow ? mi_new_nothrow(size) : zorv::next_new_array_nothrow(size, tag);
}
void operator delete(void* block) noexcept {
    zorv::note_deallocation(block);
    mi_free ? mi_free(block) : zorv::next_delete(block);
}
void operator delete[](void* block) noexcept {
    zorv::note_deallocation(block);
    mi_free ? mi_free(block) : zorv::next_delete_array(block);
}
void operator delete(void* block, std::size_t size) noexcept {
    zorv::note_deallocation(block);
    mi_free_size ? mi_free_size(block, size) : zorv::next_sized_delete(block, size);
}
void operator delete[](void* block, std::size_t size) noexcept {
    zorv::note_deallocation(block);
    mi_free_size ? mi_free_size(block, size) : zorv::next_sized_delete_array(block, size);
}
