// Reads a check report back from a pack command's standard output. The
// reader's events build a small tree that keeps repeated keys, so that a
// key given twice is refused instead of silently overwritten.
#include <charconv>
#include <functional>

#include <nlohmann/json.hpp>

#include "doctor/check_report.hpp"
#include "support/record_names.hpp"

namespace zorv {

namespace {

using Json = nlohmann::json;
using Error = std::string;

// Limits how many arrays and objects may be open at once: 128 nested ones pass, and opening the
// 129th is refused. This also bounds the recursion in to_json_value.
constexpr size_t kMaxDepth = 128;

// The kind says which one of the value fields counts; the others keep their defaults.
struct Node {
    enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    int64_t int_value = 0;
    uint64_t uint_value = 0;
    double float_value = 0;
    std::string text;
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;  // document order, repeats kept
};

// Collects the reader's events into a Node tree.
class TreeBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The parser calls these handlers by name. Returning true lets it go on, false stops the
    // parse.
    bool null() { return add(Node{}); }
    bool boolean(bool v) {
        Node n{.kind = Node::Kind::Bool};
        n.boolean = v;
        return add(std::move(n));
    }
    // The parser uses this event for integers written with a minus sign, and number_unsigned for
    // the rest. So -5 becomes Int, 5 becomes UInt, and -0 arrives as an Int of zero.
    bool number_integer(number_integer_t v) {
        Node n{.kind = Node::Kind::Int};
        n.int_value = v;
        return add(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) {
        Node n{.kind = Node::Kind::UInt};
        n.uint_value = v;
        return add(std::move(n));
    }
    // The number's source text is dropped, so error messages rebuild it from the double. Integers
    // too large for 64 bits also arrive here.
    bool number_float(number_float_t v, const string_t&) {
        Node n{.kind = Node::Kind::Float};
        n.float_value = v;
        return add(std::move(n));
    }
    // The parser allows its string to be moved from, which saves a copy.
    bool string(string_t& v) {
        Node n{.kind = Node::Kind::String};
        n.text = std::move(v);
        return add(std::move(n));
    }
    // Parsing JSON text never raises this event, but the parser's interface requires the handler.
    bool binary(binary_t&) { return add(Node{}); }
    bool start_array(std::size_t) { return open(Node::Kind::Array); }
    bool start_object(std::size_t) { return open(Node::Kind::Object); }
    // The name waits in the innermost container's slot until add() receives its value. If that
    // value is itself an object, the nested object has its own slot and this name stays untouched.
    bool key(string_t& name) {
        keys_.back() = std::move(name);
        return true;
    }
    bool end_array() { return close(); }
    bool end_object() { return close(); }
    // Keeps the parser's own wording, which parse_doctor_report returns as the error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }
    // Empties the builder, so call it once, after a successful parse.
    Node take_root() { return std::move(root_); }

private:
    // Refusing by returning false does not make the parser call parse_error, so the message has to
    // be set here.
    bool open(Node::Kind kind) {
        if (stack_.size() >= kMaxDepth) {
            error_ = "recursion limit exceeded";
            return false;
        }
        Node n{.kind = kind};
        stack_.push_back(std::move(n));
        keys_.emplace_back();
        return true;
    }
    // The container must be off both stacks before add() runs, so that it lands in its parent
    // under the parent's waiting key. For {"a":[1]}, the 1 goes into the array's items, then the
    // closed array becomes member "a" of the object, and the closed object becomes the root.
    bool close() {
        Node done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return add(std::move(done));
    }
    bool add(Node n) {
        if (stack_.empty()) {
            root_ = std::move(n);
        } else if (stack_.back().kind == Node::Kind::Array) {
            stack_.back().items.push_back(std::move(n));
        } else {
            // Appends without looking for an equal name, which is what lets read_fields notice a
            // repeated key later.
            stack_.back().members.emplace_back(std::move(keys_.back()), std::move(n));
        }
        return true;
    }

    // Containers still open, innermost last. keys_ grows and shrinks with it, one slot for each;
    // an array's slot stays empty.
    std::vector<Node> stack_;
    std::vector<std::string> keys_;
    Node root_;
    std::string error_;
};

// The reader's wording for what it found where another type was expected.
std::string found_text(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Null: return "null";
        case Node::Kind::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
        case Node::Kind::Int: return "integer `" + std::to_string(n.int_value) + "`";
        case Node::Kind::UInt: return "integer `" + std::to_string(n.uint_value) + "`";
        case Node::Kind::Float: {
            char buf[32];
            // Gives the shortest text that reads back as the same double, at most 24 characters,
            // so the buffer is large enough and the error code needs no look.
            auto end = std::to_chars(buf, buf + sizeof buf, n.float_value).ptr;
            std::string s(buf, end);
            // A whole value such as 3.0 comes out as "3", so ".0" is added to tell it from an
            // integer; 1e+30 already has an "e" and stays as it is.
            if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
            return "floating point `" + s + "`";
        }
        case Node::Kind::String: return "string \"" + n.text + "\"";
        case Node::Kind::Array: return "sequence";
        case Node::Kind::Object: return "map";
    }
    return "value";
}

// For example, the number 3 where text is wanted gives "invalid type: integer `3`, expected a
// string".
Error type_error(const Node& n, std::string_view expected) {
    return "invalid type: " + found_text(n) + ", expected " + std::string(expected);
}

// Nothing is converted: a number or boolean in a text field is an error.
Result<std::string, Error> read_text(const Node& n) {
    if (n.kind != Node::Kind::String) return fail(type_error(n, "a string"));
    return n.text;
}

// Missing and null both leave an optional field absent.
Result<std::optional<std::string>, Error> read_optional_text(const Node* n) {
    if (n == nullptr || n->kind == Node::Kind::Null) return std::optional<std::string>{};
    auto text = read_text(*n);
    if (!text) return fail(std::move(text).error());
    return std::optional<std::string>(std::move(text).value());
}

// A negative integer has the right type but a bad value, so it gets its own wording. A float is
// refused even when whole, such as 2.0.
Result<uint64_t, Error> read_count(const Node& n) {
    if (n.kind == Node::Kind::UInt) return n.uint_value;
    if (n.kind == Node::Kind::Int) {
        if (n.int_value >= 0) return static_cast<uint64_t>(n.int_value);
        return fail("invalid value: " + found_text(n) + ", expected u64");
    }
    return fail(type_error(n, "u64"));
}

Result<std::optional<int64_t>, Error> read_optional_major(const Node* n) {
    if (n == nullptr || n->kind == Node::Kind::Null) return std::optional<int64_t>{};
    if (n->kind == Node::Kind::Int) return std::optional<int64_t>(n->int_value);
    if (n->kind == Node::Kind::UInt) {
        // The test must come before the cast. 9223372036854775807 is the largest value accepted;
        // one more is reported as an invalid value.
        if (n->uint_value <= static_cast<uint64_t>(INT64_MAX)) {
            return std::optional<int64_t>(static_cast<int64_t>(n->uint_value));
        }
        return fail("invalid value: " + found_text(*n) + ", expected i64");
    }
    return fail(type_error(*n, "i64"));
}

// "unknown variant `X`, expected one of `a`, `b`".
Error unknown_variant(std::string_view text, const std::vector<std::string_view>& spellings) {
    std::string list;
    for (auto s : spellings) {
        if (!list.empty()) list += ", ";
        list += "`" + std::string(s) + "`";
    }
    return "unknown variant `" + std::string(text) + "`, expected one of " + list;
}

Result<CheckStatus, Error> read_status(const Node& n) {
    auto text = read_text(n);
    if (!text) return fail(std::move(text).error());
    std::vector<std::string_view> spellings;
    // The bound is the last enumerator's value, so it must grow with CheckStatus, or a new status
    // would be refused. Spellings are gathered along the way and are complete just when nothing
    // matched, which is when the error lists them.
    for (int i = 0; i <= 4; ++i) {
        auto status = static_cast<CheckStatus>(i);
        if (check_status_text(status) == *text) return status;
        spellings.push_back(check_status_text(status));
    }
    return fail(unknown_variant(*text, spellings));
}

Result<CheckSeverity, Error> read_severity(const Node& n) {
    auto text = read_text(n);
    if (!text) return fail(std::move(text).error());
    std::vector<std::string_view> spellings;
    // Tied to the last value of CheckSeverity in the same way as the loop in read_status.
    for (int i = 0; i <= 4; ++i) {
        auto severity = static_cast<CheckSeverity>(i);
        if (check_severity_text(severity) == *text) return severity;
        spellings.push_back(check_severity_text(severity));
    }
    return fail(unknown_variant(*text, spellings));
}

// One field of a record: its key, whether it must be there, and where its
// value goes.
struct FieldSpec {
    // A view, not a copy: the name must outlive the table. The tables below use literals.
    std::string_view name;
    bool required;
    // Writes through a reference into the record being filled, so the record must outlive the
    // table.
    std::function<Status<Error>(const Node&)> store;
};

// Reads a record from its object or its array form, in document order, so
// that the error reported is the first one met; missing fields come last.
// `array_minimum` is how many leading values the array form must have.
Status<Error> read_fields(const Node& n, RecordName record, std::vector<FieldSpec>& fields, size_t array_minimum) {
    std::vector<bool> seen(fields.size(), false);
    // Shared by both forms. A field counts as seen once it appears, even with null; whether null
    // is allowed is up to its reader.
    auto take = [&](size_t i, const Node& value) {
        seen[i] = true;
        return fields[i].store(value);
    };
    if (n.kind == Node::Kind::Object) {
        for (const auto& [key, value] : n.members) {
            size_t i = 0;
            while (i < fields.size() && fields[i].name != key) ++i;
            if (i == fields.size()) continue;  // keys the record lacks are dropped
            // Checked before storing, so a second value never replaces the first. Keys the record
            // lacks have already been skipped and may repeat.
            if (seen[i]) return fail("duplicate field `" + key + "`");
            if (auto stored = take(i, value); !stored) return stored;
        }
    } else if (n.kind == Node::Kind::Array) {
        // In the array form position decides the field, so values cannot be skipped in the middle.
        // With 12 fields and a minimum of 8, as for a check, lengths 8 to 12 are accepted and the
        // fields past the end keep their defaults.
        if (n.items.size() < array_minimum) return fail(invalid_length_message(n.items.size(), record));
        if (n.items.size() > fields.size()) {
            return fail("invalid length " + std::to_string(n.items.size()) + ", expected fewer elements in array");
        }
        for (size_t i = 0; i < n.items.size(); ++i) {
            if (auto stored = take(i, n.items[i]); !stored) return stored;
        }
    } else {
        return fail(invalid_type_message(found_text(n), record));
    }
    // Reports the first missing field in table order, not document order. In practice this
    // concerns the object form, since each array minimum used below already reaches past the last
    // required field.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) return fail("missing field `" + std::string(fields[i].name) + "`");
    }
    return Unit{};
}

// A field stored by one of the readers above.
template <typename T, typename Reader>
FieldSpec field(std::string_view name, bool required, T& target, Reader reader) {
    // The target is held by reference and assigned only after a successful read, so a failed read
    // leaves it unchanged.
    return {name, required, [&target, reader](const Node& value) -> Status<Error> {
                auto read = reader(value);
                if (!read) return fail(std::move(read).error());
                target = std::move(read).value();
                return Unit{};
            }};
}

// Optional fields: null or missing leave them absent.
template <typename T, typename Reader>
FieldSpec optional_field(std::string_view name, T& target, Reader reader) {
    // Adapts the pointer-taking readers to the reference that a store receives. A missing key
    // never gets this far: its target just keeps its initial empty state.
    return field(name, false, target, [reader](const Node& value) { return reader(&value); });
}

// The table order is also the array form's order, so moving a row changes which arrays are
// understood. Severity may be left out and then stays Info, but an explicit null is refused,
// because its reader wants a string.
Result<CheckResult, Error> read_check(const Node& n) {
    CheckResult c;
    std::vector<FieldSpec> fields = {
        field("id", true, c.id, read_text),
        field("label", true, c.label, read_text),
        field("status", true, c.status, read_status),
        field("severity", false, c.severity, read_severity),
        optional_field("observed", c.observed, read_optional_text),
        optional_field("expected", c.expected, read_optional_text),
        optional_field("message", c.message, read_optional_text),
        optional_field("suggested_fix", c.suggested_fix, read_optional_text),
        optional_field("reason", c.reason, read_optional_text),
        optional_field("category", c.category, read_optional_text),
        optional_field("observed_major", c.observed_major, read_optional_major),
        optional_field("minimum_major", c.minimum_major, read_optional_major),
    };
    // The first eight fields run through suggested_fix; an array may stop there and leave out
    // reason, category and the two majors.
    if (auto read = read_fields(n, RecordName::CheckResult, fields, 8); !read) return fail(std::move(read).error());
    return c;
}

// All five counts are required. They are taken as printed and not compared with the list of
// checks.
Result<CheckSummary, Error> read_summary(const Node& n) {
    CheckSummary m;
    std::vector<FieldSpec> fields = {
        field("pass", true, m.pass, read_count), field("warn", true, m.warn, read_count),
        field("fail", true, m.fail, read_count), field("skip", true, m.skip, read_count),
        field("info", true, m.info, read_count),
    };
    if (auto read = read_fields(n, RecordName::CheckSummary, fields, 5); !read) return fail(std::move(read).error());
    return m;
}

// Null is refused here, while an empty list is fine. One bad check fails the whole report with
// that check's error.
Result<std::vector<CheckResult>, Error> read_checks(const Node& n) {
    if (n.kind != Node::Kind::Array) return fail(type_error(n, "a sequence"));
    std::vector<CheckResult> checks;
    checks.reserve(n.items.size());
    for (const auto& item : n.items) {
        auto check = read_check(item);
        if (!check) return fail(std::move(check).error());
        checks.push_back(std::move(check).value());
    }
    return checks;
}

// An empty array gives a present but empty list, which is distinct from the absent one that null
// gives.
Result<std::optional<std::vector<std::string>>, Error> read_actions(const Node* n) {
    if (n == nullptr || n->kind == Node::Kind::Null) return std::optional<std::vector<std::string>>{};
    if (n->kind != Node::Kind::Array) return fail(type_error(*n, "a sequence"));
    std::vector<std::string> actions;
    for (const auto& item : n->items) {
        auto text = read_text(item);
        if (!text) return fail(std::move(text).error());
        actions.push_back(std::move(text).value());
    }
    return std::optional<std::vector<std::string>>(std::move(actions));
}

// Only a real JSON boolean will do; the text "true" or the number 1 is a type error.
Result<std::optional<bool>, Error> read_optional_bool(const Node* n) {
    if (n == nullptr || n->kind == Node::Kind::Null) return std::optional<bool>{};
    if (n->kind != Node::Kind::Bool) return fail(type_error(*n, "a boolean"));
    return std::optional<bool>(n->boolean);
}

// Free-form data keeps its value; objects come out key-sorted, a repeated
// key keeping its last value.
JsonValue to_json_value(const Node& n) {
    // Recurses once per nesting level, which the builder has already capped at kMaxDepth.
    switch (n.kind) {
        case Node::Kind::Null: return JsonValue();
        case Node::Kind::Bool: return JsonValue(n.boolean);
        case Node::Kind::Int: return JsonValue(n.int_value);
        case Node::Kind::UInt: return JsonValue(n.uint_value);
        case Node::Kind::Float: return JsonValue(n.float_value);
        case Node::Kind::String: return JsonValue(n.text);
        case Node::Kind::Array: {
            JsonValue::Array items;
            for (const auto& item : n.items) items.push_back(to_json_value(item));
            return JsonValue(std::move(items));
        }
        case Node::Kind::Object: {
            JsonValue object = JsonValue::object();
            for (const auto& [key, value] : n.members) object.set(key, to_json_value(value));
            return object;
        }
    }
    return JsonValue();
}

// Free-form data is taken whole; null leaves it absent.
Result<std::optional<JsonValue>, Error> read_profile_data(const Node* n) {
    if (n == nullptr || n->kind == Node::Kind::Null) return std::optional<JsonValue>{};
    return std::optional<JsonValue>(to_json_value(*n));
}

// The status stays free text, so a spelling outside CheckStatus is accepted; report_failed reacts
// only to exactly "fail".
Result<DoctorReport, Error> read_report(const Node& n) {
    DoctorReport r;
    std::vector<FieldSpec> fields = {
        optional_field("tool", r.tool, read_optional_text),
        field("pack", true, r.pack, read_text),
        field("namespace", true, r.namespace_name, read_text),
        field("command", true, r.command, read_text),
        optional_field("profile", r.profile, read_optional_text),
        optional_field("schema_version", r.schema_version, read_optional_text),
        optional_field("cwd", r.cwd, read_optional_text),
        field("status", true, r.status, read_text),
        field("summary", true, r.summary, read_summary),
        field("checks", true, r.checks, read_checks),
        optional_field("recommended_next_actions", r.recommended_next_actions, read_actions),
        optional_field("readiness", r.readiness, read_optional_text),
        optional_field("production_send_enabled", r.production_send_enabled, read_optional_bool),
        optional_field("profile_data", r.profile_data, read_profile_data),
    };
    // The first ten fields end with checks, so an array may leave out the four after it. An absent
    // tool, profile, schema_version or cwd must be written as null there.
    if (auto read = read_fields(n, RecordName::DoctorReport, fields, 10); !read) return fail(std::move(read).error());
    return r;
}

}  // namespace

// One JSON value with only white space around it, read in one pass.
Result<DoctorReport, std::string> parse_doctor_report(std::string_view text) {
    TreeBuilder builder;
    // The final true makes the parser refuse anything but white space after the value, such as a
    // log line printed behind the report.
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    // The builder's text covers both syntax errors and the depth limit; the fixed wording is for a
    // failure that left none.
    if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return read_report(builder.take_root());
}

}  // namespace zorv
