#pragma once
// Executable memory for compiled units: large anonymous reservations,
// handed out a whole number of pages per unit. A unit's pages are
// written while read+write only, then turned read+execute with one
// protection change and never written again; the next unit starts on a
// fresh page, so no page is ever writable and executable at once, and a
// running unit's pages never change. One reservation serves many units,
// so a run pays no file-backed mapping and no per-unit mapping. While the
// arena is held, units go one after another into the same read+write
// pages and none of them runs; the last release turns them all
// read+execute with one protection change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <asmjit/core.h>

#include "support/result.hpp"

namespace zorv {

class CodeArena {
public:
    CodeArena() = default;
    ~CodeArena();
    CodeArena(const CodeArena&) = delete;
    CodeArena& operator=(const CodeArena&) = delete;

    // Places the finished code of `code` in fresh pages, relocated to
    // them and made executable; its entry address.
    Result<void*, std::string> add(asmjit::CodeHolder& code);

    // Holds are counted; code added while held runs only after the
    // last release, which reports a failed protection change.
    void hold() { ++holds_; }
    Status<std::string> release();
    // False for code of a held run whose protection change failed: its
    // pages never turn executable. (Code of a run still held is not
    // executable yet either, but will be.)
    bool runs(const void* at) const;
    size_t lost_runs() const noexcept { return lost_.size(); }

private:
    struct Reservation {
        uint8_t* base = nullptr;
        size_t size = 0;
    };

    // The next `size` bytes, still read+write: page-aligned, or after the
    // held run's last unit.
    Result<uint8_t*, std::string> take(size_t size);
    // Turns the held run's pages read+execute.
    Status<std::string> close_run();

    std::vector<Reservation> reservations_;
    uint8_t* next_ = nullptr;
    uint8_t* end_ = nullptr;
    // The first page of the held run (null: none is open).
    uint8_t* open_ = nullptr;
    int holds_ = 0;
    std::vector<std::pair<const uint8_t*, const uint8_t*>> lost_;
};

}  // namespace zorv
