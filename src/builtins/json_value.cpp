// Writer of JsonValue documents in the layout of the tooling reports.
#include "builtins/json_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "builtins/json_escape.hpp"

namespace zorv {

// Binary search over the sorted members finds either the key itself or the place where it belongs.
// Calling this on a value that is not an object makes std::get throw std::bad_variant_access.
JsonValue& JsonValue::set(std::string key, JsonValue value) {
    auto& members = std::get<Object>(data_);
    auto it = std::lower_bound(members.begin(), members.end(), key,
                               [](const Member& m, const std::string& k) { return m.first < k; });
    if (it != members.end() && it->first == key) {
        it->second = std::move(value);
    } else {
        // Inserting at the lower bound keeps the order the next search relies on. The key is moved
        // only here, after the comparison above has read it. Later members shift, so pointers
        // obtained from find() may dangle after this.
        members.emplace(it, std::move(key), std::move(value));
    }
    return *this;
}

JsonValue& JsonValue::push(JsonValue value) {
    std::get<Array>(data_).push_back(std::move(value));
    return *this;
}

// A linear scan, so it does not depend on the sort order. The pointer refers into this value's own
// storage.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& member : members()) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

template <typename Int>
static void append_integer(std::string& out, Int value) {
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so to_chars
    // cannot run out of room and its error code is not read.
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// Shortest round-trip digits; a whole number keeps its ".0" so it reads
// back as a float. Non-finite values have no JSON form.
static void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string_view digits(buf, static_cast<size_t>(end - buf));
    out += digits;
    // For 3.0 to_chars gives "3", which becomes "3.0"; "0.5" and "1e+30" already read as floats
    // and stay as they are.
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

static void break_line(std::string& out, int indent, int level) {
    // The compact form leaves here, before a negative indent could reach the cast to size_t below.
    if (indent < 0) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(indent * level), ' ');
}

// indent < 0 writes the compact form.
void write_json(std::string& out, const JsonValue& value, int indent, int level) {
    const char* colon = indent < 0 ? ":" : ": ";
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<V, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, int64_t> || std::is_same_v<V, uint64_t>) {
                append_integer(out, v);
            } else if constexpr (std::is_same_v<V, double>) {
                append_float(out, v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                append_json_string(out, v);
            } else if constexpr (std::is_same_v<V, JsonValue::Array>) {
                out.push_back('[');
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) out.push_back(',');
                    break_line(out, indent, level + 1);
                    write_json(out, v[i], indent, level + 1);
                }
                // The closing bracket goes on its own line at the parent's level, but an empty
                // array stays "[]" even in the pretty layout.
                if (!v.empty()) break_line(out, indent, level);
                out.push_back(']');
            } else {
                // Object is the one alternative left for this branch. Another type added to the
                // variant would land here too, so it needs its own test above.
                out.push_back('{');
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) out.push_back(',');
                    break_line(out, indent, level + 1);
                    append_json_string(out, v[i].first);
                    out += colon;
                    write_json(out, v[i].second, indent, level + 1);
                }
                if (!v.empty()) break_line(out, indent, level);
                out.push_back('}');
            }
        },
        value.data_);
}

std::string json_pretty(const JsonValue& value) {
    std::string out;
    out.reserve(128);
    write_json(out, value, 2, 0);
    return out;
}

std::string json_compact(const JsonValue& value) {
    std::string out;
    out.reserve(128);
    write_json(out, value, -1, 0);
    return out;
}

}  // namespace zorv
