#include "jit/code_arena.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorv {

namespace {

// Reservations are made this large (more for a unit that needs it); the
// pages cost nothing until a unit's code is written into them.
constexpr size_t kReservationBytes = size_t(4) << 20;

// A held run's units start on this boundary, as a page would give them
// for the alignment their sections ask.
constexpr size_t kUnitAlignment = 64;

size_t page_size() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

size_t round_to_pages(size_t bytes) {
    size_t page = page_size();
    return (bytes + page - 1) / page * page;
}

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string generator_error(asmjit::Error err) { return asmjit::DebugUtils::errorAsString(err); }

// Copies every section at its offset, zeroing what a section reserves
// beyond its bytes (as the generator's own runtime does).
void copy_sections(const asmjit::CodeHolder& code, uint8_t* to) {
    for (const asmjit::Section* section : code.sections()) {
        size_t offset = static_cast<size_t>(section->offset());
        size_t bytes = section->bufferSize();
        std::memcpy(to + offset, section->data(), bytes);
        size_t reserved = static_cast<size_t>(section->virtualSize());
        if (reserved > bytes) std::memset(to + offset + bytes, 0, reserved - bytes);
    }
}

}  // namespace

CodeArena::~CodeArena() {
    for (const Reservation& reservation : reservations_) ::munmap(reservation.base, reservation.size);
}

Result<uint8_t*, std::string> CodeArena::take(size_t size) {
    uint8_t* at = next_;
    if (open_) at = next_ + (kUnitAlignment - reinterpret_cast<uintptr_t>(next_) % kUnitAlignment) % kUnitAlignment;
    if (at > end_ || static_cast<size_t>(end_ - at) < size) {
        // A held run stays within one reservation.
        if (auto closed = close_run(); !closed.ok()) return fail(std::move(closed).error());
        size_t bytes = std::max(kReservationBytes, round_to_pages(size));
        void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return fail(system_error("code memory"));
        reservations_.push_back(Reservation{static_cast<uint8_t*>(base), bytes});
        next_ = static_cast<uint8_t*>(base);
        end_ = next_ + bytes;
        at = next_;
    }
    if (holds_ > 0 && !open_) open_ = at;
    return at;
}

Status<std::string> CodeArena::close_run() {
    if (!open_) return Unit{};
    uint8_t* from = open_;
    size_t bytes = round_to_pages(static_cast<size_t>(next_ - from));
    open_ = nullptr;
    next_ = from + bytes;
    if (bytes == 0) return Unit{};
    if (::mprotect(from, bytes, PROT_READ | PROT_EXEC) != 0) {
        lost_.emplace_back(from, from + bytes);
        return fail(system_error("code memory"));
    }
    return Unit{};
}

Status<std::string> CodeArena::release() {
    if (holds_ == 0 || --holds_ > 0) return Unit{};
    return close_run();
}

bool CodeArena::runs(const void* at) const {
    auto* byte = static_cast<const uint8_t*>(at);
    for (const auto& [from, to] : lost_)
        if (byte >= from && byte < to) return false;
    return true;
}

Result<void*, std::string> CodeArena::add(asmjit::CodeHolder& code) {
    if (asmjit::Error err = code.flatten()) return fail(generator_error(err));
    if (asmjit::Error err = code.resolveUnresolvedLinks()) return fail(generator_error(err));
    size_t estimated = code.codeSize();
    if (estimated == 0) return fail(generator_error(asmjit::kErrorNoCodeGenerated));
    auto taken = take(estimated);
    if (!taken.ok()) return fail(std::move(taken).error());
    uint8_t* at = taken.value();
    if (asmjit::Error err = code.relocateToBase(reinterpret_cast<uint64_t>(at))) return fail(generator_error(err));
    // Relocation only shrinks the code (address-table entries it did not need).
    size_t size = code.codeSize();
    copy_sections(code, at);
    next_ = at + size;
    if (holds_ > 0) return static_cast<void*>(at);
    open_ = at;
    if (auto closed = close_run(); !closed.ok()) return fail(std::move(closed).error());
    return static_cast<void*>(at);
}

}  // namespace zorv
