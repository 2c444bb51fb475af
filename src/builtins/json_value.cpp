// Writer of JsonValue documents in the layout of the tooling reports.
#include "builtins/json_value.hpp"

#include "utf8_text.hpp"

#include <algorithm>
#include <charconv>

namespace zorv {

JsonValue& JsonValue::set(std::string key, JsonValue value) {
    auto& members = std::get<Object>(data_);
    auto it = std::lower_bound(members.begin(), members.end(), key,
                               [](const Member& m, const std::string& k) { return m.first < k; });
    if (it != members.end() && it->first == key) {
        it->second = std::move(value);
    } else {
        members.emplace(it, std::move(key), std::move(value));
    }
    return *this;
}

JsonValue& JsonValue::push(JsonValue value) {
    std::get<Array>(data_).push_back(std::move(value));
    return *this;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& member : members()) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

void append_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t len = utf8_sequence_length(text, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

template <typename Int>
static void append_integer(std::string& out, Int value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

static void break_line(std::string& out, int indent, int level) {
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
            } else if constexpr (std::is_same_v<V, std::string>) {
                append_json_string(out, v);
            } else if constexpr (std::is_same_v<V, JsonValue::Array>) {
                out.push_back('[');
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) out.push_back(',');
                    break_line(out, indent, level + 1);
                    write_json(out, v[i], indent, level + 1);
                }
                if (!v.empty()) break_line(out, indent, level);
                out.push_back(']');
            } else {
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
