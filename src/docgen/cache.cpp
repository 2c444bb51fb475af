// The per-file docgen cache: an entry is named by a digest of everything
// extraction depends on, so a changed input selects another file; the
// fields inside are checked again in case a file sits under a wrong name.
#include "docgen/cache.hpp"

#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

#include "docgen/options.hpp"
#include "files/atomic_publish.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "files/private_publish.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// "{key}.json" in the directory as given; an empty directory is the current one.
std::string cache_entry_path(std::string_view cache_dir, std::string_view key) {
    std::string path(cache_dir);
    if (!path.empty() && !path.ends_with('/')) path += '/';
    return path + std::string(key) + ".json";
}

// The whole entry file; a directory or an unreadable file is an error.
Result<std::string, std::string> read_entry_bytes(const std::string& path) {
    auto read_failure = [&](int code) {
        return "failed to read docgen cache entry '" + path + "': " + io_error_text(code);
    };
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(read_failure(opened.error()));
    FileDescriptor file(opened.value());
    auto bytes = read_at_most(file.get(), std::numeric_limits<uint64_t>::max());
    if (!bytes) return fail(read_failure(bytes.error()));
    return std::move(bytes).value();
}

bool entry_matches(const DocgenCacheEntry& entry, std::string_view language, std::string_view adapter_version,
                   std::string_view relative_path) {
    return entry.schema_version == kDocgenCacheSchema && entry.language == language &&
           entry.adapter_version == adapter_version && entry.relative_path == relative_path;
}

}  // namespace

// Zero bytes between the parts keep "ab"+"c" and "a"+"bc" apart.
std::string docgen_cache_key(std::string_view language, std::string_view adapter_version,
                             std::string_view relative_path, std::string_view content) {
    std::string material(kDocgenCacheSchema);
    material += '\0';
    material += language;
    material += '\0';
    material += adapter_version;
    material += '\0';
    material += lossy_utf8_text(relative_path);
    material += '\0';
    material += content;
    return sha256_hex(material);
}

// A missing or unparsable entry is a quiet miss; only an entry that is
// there and cannot be read stops the run. The cache never writes links,
// so a link at an entry's name is not followed (it could lead to a device
// that never ends): it is a miss, and the write then replaces it.
Result<std::optional<std::vector<DocSymbol>>, std::string> lookup_docgen_cache_entry(
    std::string_view cache_dir, std::string_view key, std::string_view language, std::string_view adapter_version,
    std::string_view relative_path) {
    using Hit = std::optional<std::vector<DocSymbol>>;
    std::string path = cache_entry_path(cache_dir, key);
    auto status = status_of(path, false);
    if (!status || S_ISLNK(status.value().st_mode)) return Hit{};
    auto bytes = read_entry_bytes(path);
    if (!bytes) return fail(std::move(bytes).error());
    auto entry = read_doc_cache_entry(bytes.value());
    std::string relative = lossy_utf8_text(relative_path);
    if (!entry || !entry_matches(entry.value(), language, adapter_version, relative)) return Hit{};
    std::vector<DocSymbol> symbols = std::move(entry.value().symbols);
    for (DocSymbol& symbol : symbols) symbol.source_path = std::string(relative_path);
    return Hit{std::move(symbols)};
}

// The entry replaces its name whole, so a link planted there is replaced
// rather than followed and a failed write leaves the old entry intact.
Status<std::string> write_docgen_cache_entry(std::string_view cache_dir, std::string_view key,
                                             std::string_view language, std::string_view adapter_version,
                                             std::string_view relative_path, const std::vector<DocSymbol>& symbols) {
    std::error_code error;
    if (!cache_dir.empty()) std::filesystem::create_directories(std::string(cache_dir), error);
    if (error) {
        return fail("failed to create docgen cache directory '" + std::string(cache_dir) +
                    "': " + os_error_text(error.value()));
    }
    std::string path = cache_entry_path(cache_dir, key);
    DocgenCacheEntry entry{std::string(kDocgenCacheSchema), std::string(adapter_version), std::string(language),
                           lossy_utf8_text(relative_path), symbols};
    auto json = doc_cache_entry_to_json(entry);
    if (!json) return fail("failed to serialize docgen cache entry '" + path + "': " + json.error());
    if (auto written = write_file_atomically(path, text_bytes(json.value()), true); !written) {
        return fail("failed to write docgen cache entry '" + path + "': " + written.error());
    }
    return Unit{};
}

}  // namespace zorv
