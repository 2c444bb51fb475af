#pragma once
// Executable memory for compiled units: large anonymous reservations,
// handed out a whole number of pages per unit. A unit's pages are
// written while read+write only, then turned read+execute with one
// protection change and never written again; the next unit starts on a
// fresh page, so no page is ever writable and executable at once, and a
// running unit's pages never change. One reservation serves many units,
// so a run pays no file-backed mapping and no per-unit mapping.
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

private:
    struct Reservation {
        uint8_t* base = nullptr;
        size_t size = 0;
    };

    // The next `size` bytes, page-aligned, still read+write.
    Result<uint8_t*, std::string> take(size_t size);

    std::vector<Reservation> reservations_;
    uint8_t* next_ = nullptr;
    uint8_t* end_ = nullptr;
};

}  // namespace zorv
