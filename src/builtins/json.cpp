// JSON reading and writing for script values. The reader is nlohmann's
// parser driven through its SAX interface, so values are built straight from
// the token stream without an intermediate document tree; the writer walks
// the value itself and sorts the members of each object as it goes. Both
// produce what a sorted-object JSON tree would: members in byte order of
// their names, a repeated name keeping its last value.
#include "builtins/json.hpp"
#include "builtins/json_read.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors/errors.hpp"
#include "interpreter/value_ops.hpp"
#include "builtins/json_escape.hpp"
#include "builtins/json_fault.hpp"

namespace zorv {
namespace {

std::string value_depth_error() {
    return "JSON value exceeds maximum nesting depth of " + std::to_string(kJsonMaxDepth);
}

std::string input_depth_error() {
    return "JSON input exceeds maximum nesting depth of " + std::to_string(kJsonMaxDepth);
}

// ---- writer -----------------------------------------------------------------

// A quoted JSON string; text that is not UTF-8 has no JSON form.
Status<std::string> append_checked_string(std::string& out, std::string_view text) {
    std::optional<size_t> bad = append_json_string(out, text, {.non_utf8 = NonUtf8::Stop});
    if (!bad) return Unit{};
    static constexpr char kHex[] = "0123456789ABCDEF";
    unsigned char byte = static_cast<unsigned char>(text[*bad]);
    return fail("JSON serialization error: invalid UTF-8 byte at index " + std::to_string(*bad) + ": 0x" +
                kHex[byte >> 4] + kHex[byte & 0xF]);
}

void append_int(std::string& out, int64_t value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// Shortest text that reads back as the same double; a whole number keeps a
// ".0" so that it reads back as a float.
Status<std::string> append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        const char* shown = std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
        return fail("Cannot convert non-finite float " + std::string(shown) + " to JSON");
    }
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string_view written(buf, static_cast<size_t>(end - buf));
    out += written;
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
    return Unit{};
}

// One member of an object being written.
struct Member {
    std::string_view name;
    const Value* value;
};

bool member_less(const Member& a, const Member& b) { return a.name < b.name; }

class JsonWriter {
public:
    JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

    Status<std::string> write(const Value& value, size_t depth) {
        if (depth > kJsonMaxDepth) return fail(value_depth_error());
        switch (value.tag()) {
            case ValueTag::Int: append_int(out_, value.as_int()); return Unit{};
            case ValueTag::Float: return append_float(out_, value.as_float());
            case ValueTag::Str: return append_checked_string(out_, value.text());
            case ValueTag::Secret: out_ += "\"***\""; return Unit{};
            case ValueTag::Bool: out_ += value.as_bool() ? "true" : "false"; return Unit{};
            case ValueTag::Null: out_ += "null"; return Unit{};
            case ValueTag::Array: return write_array(value.items(), depth);
            case ValueTag::Dict:
            case ValueTag::FixedDict:
            case ValueTag::IntDict:
            case ValueTag::DenseIntDict: return write_object(value, depth);
            case ValueTag::DenseIntDictInt:
            case ValueTag::DenseIntDictIntFull: {
                std::optional<Value> plain = to_plain_dict(value);
                return write_object(*plain, depth);
            }
            default: return cannot_convert(value);
        }
    }

private:
    static Status<std::string> cannot_convert(const Value& value) {
        auto debug = value.debug_string();
        if (!debug) return fail(std::move(debug).error());
        return fail("Cannot convert " + debug.value() + " to JSON");
    }

    void newline(size_t level) {
        out_.push_back('\n');
        out_.append(level * static_cast<size_t>(indent_), ' ');
    }

    Status<std::string> write_array(const std::vector<Value>& items, size_t depth) {
        out_.push_back('[');
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out_.push_back(',');
            if (indent_ >= 0) newline(depth + 1);
            auto written = write(items[i], depth + 1);
            if (!written) return written;
        }
        if (indent_ >= 0 && !items.empty()) newline(depth);
        out_.push_back(']');
        return Unit{};
    }

    // The members of a dictionary kind, sorted by name, into the scratch
    // list of this depth (reused by sibling objects).
    std::vector<Member>& sorted_members(const Value& value, size_t depth) {
        // Sized once for every depth, so no list moves while an outer
        // object still iterates its own.
        if (scratch_.empty()) {
            scratch_.resize(kJsonMaxDepth + 1);
            key_texts_.resize(kJsonMaxDepth + 1);
        }
        std::vector<Member>& members = scratch_[depth];
        std::vector<std::string>& texts = key_texts_[depth];
        members.clear();
        texts.clear();
        switch (value.tag()) {
            case ValueTag::Dict:
                members.reserve(value.dict().size());
                for (const auto& entry : value.dict()) members.push_back({entry.key->text, &entry.value});
                break;
            case ValueTag::FixedDict: {
                const auto& fixed = value.payload<FixedDictObject>();
                for (size_t i = 0; i < fixed.entry_count(); ++i) {
                    members.push_back({fixed.keys->keys[i]->text, &fixed.values[i]});
                }
                break;
            }
            case ValueTag::IntDict: {
                const auto& map = value.payload<IntDictObject>().map;
                texts.reserve(map.size());  // no reallocation: the views below stay valid
                for (const auto& entry : map) {
                    texts.push_back(std::to_string(entry.key));
                    members.push_back({texts.back(), &entry.value});
                }
                break;
            }
            case ValueTag::DenseIntDict: {
                const auto& items = value.items();
                texts.reserve(items.size());
                for (size_t i = 0; i < items.size(); ++i) {
                    texts.push_back(std::to_string(i));
                    members.push_back({texts.back(), &items[i]});
                }
                break;
            }
            default: break;
        }
        if (!std::is_sorted(members.begin(), members.end(), member_less)) {
            std::stable_sort(members.begin(), members.end(), member_less);
        }
        return members;
    }

    Status<std::string> write_object(const Value& value, size_t depth) {
        // Members are written from the scratch list of this depth, which the
        // nested writes below never touch (they use deeper lists).
        std::vector<Member>& members = sorted_members(value, depth);
        out_.push_back('{');
        bool first = true;
        for (size_t i = 0; i < members.size(); ++i) {
            // A FixedDict may repeat a name; the last one stands.
            if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
            if (!first) out_.push_back(',');
            first = false;
            if (indent_ >= 0) newline(depth + 1);
            auto named = append_checked_string(out_, members[i].name);
            if (!named) return named;
            out_ += indent_ >= 0 ? ": " : ":";
            auto written = write(*members[i].value, depth + 1);
            if (!written) return written;
        }
        if (indent_ >= 0 && !first) newline(depth);
        out_.push_back('}');
        return Unit{};
    }

    std::string& out_;
    int indent_;  // below zero: compact
    std::vector<std::vector<Member>> scratch_;
    std::vector<std::vector<std::string>> key_texts_;
};

Result<std::string, std::string> write_json(const Value& value, int indent) {
    std::string out;
    JsonWriter writer(out, indent);
    auto written = writer.write(value, 0);
    if (!written) return fail(std::move(written).error());
    return out;
}

// ---- reader -----------------------------------------------------------------

using Json = nlohmann::json;

// Builds values from the reader's events. Once a value lies deeper than the
// limit nothing more is built, but the reader goes on so that a syntax fault
// later in the text is still the one reported.
class ValueBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Value::null()); }
    bool boolean(bool v) { return add(Value::from_bool(v)); }
    bool number_integer(number_integer_t v) { return add(Value::from_int(v)); }
    bool number_unsigned(number_unsigned_t v) {
        if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return add(Value::from_int(static_cast<int64_t>(v)));
        }
        return add(Value::from_float(static_cast<double>(v)));
    }
    bool number_float(number_float_t v, const string_t&) { return add(Value::from_float(v)); }
    // Copied, not moved: the reader's token buffer keeps its capacity, and
    // the copy is allocated at its exact size.
    bool string(string_t& v) { return add(value_string_from_str(v)); }
    bool binary(binary_t&) { return add(Value::null()); }

    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& name) {
        if (!too_deep_) frames_[depth_ - 1].pending_key = keys_.get(name);
        return true;
    }
    bool end_object() { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        error_position_ = position;
        error_text_ = error.what();
        return false;
    }

    bool too_deep() const { return too_deep_; }
    bool hit_nesting_limit() const { return hit_nesting_limit_; }
    size_t error_position() const { return error_position_; }
    const std::string& error_text() const { return error_text_; }
    Value take_root() { return std::move(root_); }

private:
    // An open container. Frames are kept when closed and reused by the next
    // container at the same level, so their lists keep their capacity.
    struct Frame {
        bool is_object = false;
        std::vector<Value> items;
        std::vector<std::pair<StrRef, Value>> members;
        StrRef pending_key;
    };

    // The depth of the value about to start is the number of open containers.
    bool starts_too_deep() {
        if (open_ > kJsonMaxDepth && !too_deep_) {
            too_deep_ = true;
            frames_.clear();
            depth_ = 0;
        }
        return too_deep_;
    }

    bool add(Value value) {
        if (starts_too_deep()) return true;
        place(std::move(value));
        return true;
    }

    void place(Value value) {
        if (depth_ == 0) {
            root_ = std::move(value);
            return;
        }
        Frame& frame = frames_[depth_ - 1];
        if (frame.is_object) {
            frame.members.emplace_back(std::move(frame.pending_key), std::move(value));
        } else {
            frame.items.push_back(std::move(value));
        }
    }

    bool open(bool is_object) {
        bool skip = starts_too_deep();
        ++open_;
        if (open_ >= kJsonReaderNestingLimit) {
            hit_nesting_limit_ = true;
            return false;
        }
        if (!skip) {
            if (frames_.size() == depth_) frames_.emplace_back();
            Frame& frame = frames_[depth_++];
            frame.is_object = is_object;
            frame.items.clear();
            frame.members.clear();
        }
        return true;
    }

    bool close() {
        --open_;
        if (too_deep_) return true;
        Frame& frame = frames_[depth_ - 1];
        Value done;
        if (frame.is_object) {
            done = json_object_value(frame.members);
            frame.members.clear();
        } else {
            done = value_array(std::vector<Value>(std::make_move_iterator(frame.items.begin()),
                                                  std::make_move_iterator(frame.items.end())));
            frame.items.clear();
        }
        --depth_;
        place(std::move(done));
        return true;
    }

    std::vector<Frame> frames_;
    size_t depth_ = 0;  // frames in use
    size_t open_ = 0;   // containers open in the text, built or not
    bool too_deep_ = false;
    bool hit_nesting_limit_ = false;
    JsonKeyTexts keys_;
    size_t error_position_ = 0;
    std::string error_text_;
    Value root_;
};

// Byte position just past the container opening that reached the reader's
// nesting limit.
size_t nesting_limit_position(std::string_view text) {
    size_t open = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++open >= kJsonReaderNestingLimit) return i + 1;
        } else if (c == ']' || c == '}') {
            --open;
        }
    }
    return text.size();
}

}  // namespace

StrRef JsonKeyTexts::get(std::string_view name) {
    if (name.size() > kMaxSharedLength) return make_text(std::string(name));
    if (const Value* known = texts_.find(name)) return known->shared_text();
    StrRef text = make_text(std::string(name));
    if (texts_.size() < kMaxShared) texts_.insert_or_assign(text, Value::from_object(ValueTag::Str, text));
    return text;
}

Value json_object_value(std::vector<std::pair<StrRef, Value>>& members) {
    auto by_name = [](const auto& a, const auto& b) { return a.first->text < b.first->text; };
    if (!std::is_sorted(members.begin(), members.end(), by_name)) {
        std::stable_sort(members.begin(), members.end(), by_name);
    }
    DictMap map;
    map.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first->text == members[i].first->text) continue;
        map.insert_or_assign(std::move(members[i].first), std::move(members[i].second));
    }
    return Value::new_dict(std::move(map));
}

namespace {

// The reader behind both entries; syntax faults start with `prefix`.
Result<Value, std::string> parse_json_unlimited(std::string_view text, std::string_view prefix) {
    // The reader takes a NUL byte for the end of the text, so a NUL is read
    // as another control character (which it refuses in and out of strings)
    // and named as itself in the message.
    std::string without_nul;
    std::string_view input = text;
    if (text.find('\0') != std::string_view::npos) {
        without_nul.assign(text);
        std::replace(without_nul.begin(), without_nul.end(), '\0', kNulStandIn);
        input = without_nul;
    }
    if (without_nul.empty()) {
        if (std::optional<Value> fast = read_json_fast(text)) return std::move(*fast);
    }
    ValueBuilder builder;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(input.begin(), input.end(), &builder, Json::input_format_t::json, true);
    } catch (const std::exception& error) {
        return fail(std::string(prefix) + error.what());
    }
    if (!parsed) {
        if (builder.hit_nesting_limit()) {
            return fail(std::string(prefix) + "recursion limit exceeded " +
                        line_and_column(text, nesting_limit_position(text)));
        }
        return fail(std::string(prefix) + json_reader_fault_at(text, builder.error_text(), builder.error_position()));
    }
    if (builder.too_deep()) return fail(input_depth_error());
    return builder.take_root();
}

}  // namespace

Result<Value, std::string> parse_json_text(std::string_view text) {
    if (text.size() > kJsonMaxInputBytes) {
        return fail("JSON input exceeds maximum input size of " + std::to_string(kJsonMaxInputBytes) + " bytes");
    }
    return parse_json_unlimited(text, "JSON parse error: ");
}

Result<Value, std::string> parse_json_document(std::string_view text) { return parse_json_unlimited(text, ""); }

Result<std::string, std::string> value_to_json_string(const Value& value) { return write_json(value, -1); }

Result<std::string, std::string> value_to_json_pretty_string(const Value& value) { return write_json(value, 2); }

}  // namespace zorv
