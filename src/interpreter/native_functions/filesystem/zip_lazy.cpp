// The zip natives run in the archives library, opened on the first call of
// one of them; the names are told apart here so no other call opens it.
#include "interpreter/native_functions/filesystem/zip.hpp"
#include "lazy_libraries/archives_library.hpp"
#include "lazy_libraries/loader.hpp"

namespace zorv {

namespace {

// A library that cannot be loaded fails the call like the file system would.
NativeOutcome call_archives(ArchivesLibrary::Native ArchivesLibrary::*native, std::span<const Value> args) {
    auto library = lazy_library<ArchivesLibrary>("archives", zorv_lazy_archives);
    if (!library) return value_error_object(std::move(library).error(), {}, std::nullopt, std::nullopt);
    return ((*library)->*native)(args);
}

}  // namespace

NativeOutcome call_filesystem_zip_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    switch (name.size()) {
        case 5:
            if (name == "unzip") return call_archives(&ArchivesLibrary::unzip, args);
            break;
        case 9:
            if (name == "zip_close") return call_archives(&ArchivesLibrary::zip_close, args);
            break;
        case 10:
            if (name == "zip_create") return call_archives(&ArchivesLibrary::zip_create, args);
            break;
        case 11:
            if (name == "zip_add_dir") return call_archives(&ArchivesLibrary::zip_add_dir, args);
            break;
        case 12:
            if (name == "zip_add_file") return call_archives(&ArchivesLibrary::zip_add_file, args);
            break;
        default: break;
    }
    return native_not_handled();
}

}  // namespace zorv
