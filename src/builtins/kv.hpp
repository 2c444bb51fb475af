#pragma once
// The small persistent key-value store scripts share through one JSON file
// (`ZORV_KV_PATH`, default ".zorv_kv.json" in the working directory): an
// object of string members, reread on every call and replaced whole, and
// atomically, by every write.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

using KvStore = std::map<std::string, std::string>;

// The store file's path.
Result<std::string, std::string> kv_store_path();
// The store's members; a missing or blank file is an empty store.
Result<KvStore, std::string> kv_store_load(const std::string& path);
// The stored value, or nothing for an absent key.
Result<std::optional<std::string>, std::string> kv_store_get(std::string_view key);
// Stores the pair. Writers are serialised (a lock on the store's folder) and
// the file is replaced by rename, so readers and crashes never see a torn
// or empty store.
Status<std::string> kv_store_set(std::string_view key, std::string_view value);

// The store as written: two-space indented, one member per line.
std::string kv_store_text(const KvStore& store);

}  // namespace zorv
