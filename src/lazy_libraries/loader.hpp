#pragma once
// Families whose system libraries are slow to load (the HTTP client, the
// database clients, the PDF and image stack, archives, the line editor)
// are built as shared objects beside the binary and opened on first use,
// so a script that never touches them never pays for loading them.
//
// Each such object defines one `extern "C"` entry returning its table of
// functions. The caller declares that entry weak: where the family is
// linked into the program itself (the unit tests), the entry is found
// directly and nothing is opened.
#include <atomic>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

using LazyLibraryEntry = const void* (*)();

// The table of the named family ("dns" opens zorv-lib/dns.so and calls
// `zorv_lazy_dns`). `linked` is the weak entry, null unless linked in.
// Opened once per process; a failure is kept and returned on each call.
Result<const void*, std::string> lazy_library_table(std::string_view name, LazyLibraryEntry linked);

// Typed form: `lazy_library<DnsLibrary>("dns", zorv_lazy_dns)`.
template <typename Table>
Result<const Table*, std::string> lazy_library(std::string_view name, LazyLibraryEntry linked) {
    auto table = lazy_library_table(name, linked);
    if (!table) return fail(std::move(table).error());
    return static_cast<const Table*>(*table);
}

// The typed table kept in `cache` once found, for families asked per
// character or per line, where the loader's lock would be paid each time.
template <typename Table>
Result<const Table*, std::string> cached_lazy_library(std::atomic<const Table*>& cache, std::string_view name,
                                                     LazyLibraryEntry linked) {
    if (const Table* table = cache.load(std::memory_order_acquire)) return table;
    auto library = lazy_library<Table>(name, linked);
    if (!library) return fail(std::move(library).error());
    cache.store(*library, std::memory_order_release);
    return *library;
}

// Ends the process with the loader's message (status 70): for callers that
// have no failure to return.
[[noreturn]] void exit_without_library(const std::string& error);

// The folder the objects are looked for in: zorv-lib/ beside the binary.
std::string lazy_library_directory();

}  // namespace zorv
