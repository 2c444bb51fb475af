#include "vm/struct_type_ids.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

namespace zorv {

uint16_t struct_type_id(std::string_view name) {
    // Never destroyed: a thread may still build a literal's site at exit.
    static auto* lock = new std::mutex;
    static auto* ids = new std::unordered_map<std::string, uint16_t>;
    std::lock_guard<std::mutex> held(*lock);
    auto found = ids->find(std::string(name));
    if (found != ids->end()) return found->second;
    if (ids->size() >= UINT16_MAX) return 0;
    uint16_t id = static_cast<uint16_t>(ids->size() + 1);
    ids->emplace(std::string(name), id);
    return id;
}

}  // namespace zorv
