#pragma once
// The archives' table: libzip and libarchive are loaded only for a zip
// native. The names are matched in the core, so other calls never open it.
#include <span>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

struct ArchivesLibrary {
    using Native = NativeOutcome (*)(std::span<const Value> args);
    Native zip_create;
    Native zip_add_file;
    Native zip_add_dir;
    Native zip_close;
    Native unzip;
    Native zip_single_file_read;
};

}  // namespace zorv

extern "C" const void* zorv_lazy_archives() __attribute__((weak));
