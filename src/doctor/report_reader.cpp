// Reads a check report back from a pack command's standard output. The
// reader's events build a small tree that keeps repeated keys, so that a
// key given twice is refused instead of silently overwritten.
#include <charconv>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "doctor/check_report.hpp"
#include "support/record_names.hpp"

namespace zorv {

namespace {

using Json = nlohmann::json;
using Error = std::string;

constexpr size_t kMaxDepth = 128;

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

    bool null() { return add(Node{}); }
    bool boolean(bool v) {
        Node n{.kind = Node::Kind::Bool};
        n.boolean = v;
        return add(std::move(n));
    }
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
    bool number_float(number_float_t v, const string_t&) {
        Node n{.kind = Node::Kind::Float};
        n.float_value = v;
        return add(std::move(n));
    }
    bool string(string_t& v) {
        Node n{.kind = Node::Kind::String};
        n.text = std::move(v);
        return add(std::move(n));
    }
    bool binary(binary_t&) { return add(Node{}); }
    bool start_array(std::size_t) { return open(Node::Kind::Array); }
    bool start_object(std::size_t) { return open(Node::Kind::Object); }
    bool key(string_t& name) {
        keys_.back() = std::move(name);
        return true;
    }
    bool end_array() { return close(); }
    bool end_object() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }
    Node take_root() { return std::move(root_); }

private:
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
            stack_.back().members.emplace_back(std::move(keys_.back()), std::move(n));
        }
        return true;
    }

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
            auto end = std::to_chars(buf, buf + sizeof buf, n.float_value).ptr;
            std::string s(buf, end);
            if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
            return "floating point `" + s + "`";
        }
        case Node::Kind::String: return "string \"" + n.text + "\"";
        case Node::Kind::Array: return "sequence";
        case Node::Kind::Object: return "map";
    }
    return "value";
}

Error type_error(const Node& n, std::string_view expected) {
    return "invalid type: " + found_text(n) + ", expected " + std::string(expected);
}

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
    for (int i = 0; i <= 4; ++i) {
        auto severity = static_cast<CheckSeverity>(i);
        if (check_severity_text(severity) == *text) return severity;
        spellings.push_back(check_severity_text(severity));
    }
    return fail(unknown_variant(*text, spellings));
}

// A record's fields by name, from either the object or the array form.
class Fields {
public:
    // `names` in field order; `required` is how many leading array values the
    // array form must have.
    static Result<Fields, Error> of(const Node& n, RecordName record, const std::vector<std::string_view>& names,
                                    size_t required) {
        Fields f;
        if (n.kind == Node::Kind::Object) {
            for (const auto& [key, value] : n.members) {
                bool known = false;
                for (auto name : names) known = known || name == key;
                if (!known) continue;  // extra keys are dropped
                if (f.by_name_.count(key) != 0) return fail("duplicate field `" + key + "`");
                f.by_name_[key] = &value;
            }
            return f;
        }
        if (n.kind == Node::Kind::Array) {
            if (n.items.size() < required) return fail(invalid_length_message(n.items.size(), record));
            if (n.items.size() > names.size()) {
                return fail("invalid length " + std::to_string(n.items.size()) + ", expected fewer elements in array");
            }
            for (size_t i = 0; i < n.items.size(); ++i) f.by_name_[std::string(names[i])] = &n.items[i];
            return f;
        }
        return fail(invalid_type_message(found_text(n), record));
    }

    const Node* get(std::string_view name) const {
        auto it = by_name_.find(std::string(name));
        return it == by_name_.end() ? nullptr : it->second;
    }

    Result<const Node*, Error> require(std::string_view name) const {
        const Node* n = get(name);
        if (n == nullptr) return fail("missing field `" + std::string(name) + "`");
        return n;
    }

private:
    std::map<std::string, const Node*> by_name_;
};

#define TRY_ASSIGN(target, expr)                               \
    do {                                                       \
        auto tried_ = (expr);                                  \
        if (!tried_) return fail(std::move(tried_).error());   \
        target = std::move(tried_).value();                    \
    } while (0)

Result<CheckResult, Error> read_check(const Node& n) {
    static const std::vector<std::string_view> names = {
        "id",     "label",    "status",         "severity",     "observed", "expected",
        "message", "suggested_fix", "reason", "category", "observed_major", "minimum_major"};
    Fields f;
    TRY_ASSIGN(f, Fields::of(n, RecordName::CheckResult, names, 8));
    CheckResult check;
    const Node* node = nullptr;
    TRY_ASSIGN(node, f.require("id"));
    TRY_ASSIGN(check.id, read_text(*node));
    TRY_ASSIGN(node, f.require("label"));
    TRY_ASSIGN(check.label, read_text(*node));
    TRY_ASSIGN(node, f.require("status"));
    TRY_ASSIGN(check.status, read_status(*node));
    if (const Node* s = f.get("severity")) TRY_ASSIGN(check.severity, read_severity(*s));
    TRY_ASSIGN(check.observed, read_optional_text(f.get("observed")));
    TRY_ASSIGN(check.expected, read_optional_text(f.get("expected")));
    TRY_ASSIGN(check.message, read_optional_text(f.get("message")));
    TRY_ASSIGN(check.suggested_fix, read_optional_text(f.get("suggested_fix")));
    TRY_ASSIGN(check.reason, read_optional_text(f.get("reason")));
    TRY_ASSIGN(check.category, read_optional_text(f.get("category")));
    TRY_ASSIGN(check.observed_major, read_optional_major(f.get("observed_major")));
    TRY_ASSIGN(check.minimum_major, read_optional_major(f.get("minimum_major")));
    return check;
}

Result<CheckSummary, Error> read_summary(const Node& n) {
    static const std::vector<std::string_view> names = {"pass", "warn", "fail", "skip", "info"};
    Fields f;
    TRY_ASSIGN(f, Fields::of(n, RecordName::CheckSummary, names, 5));
    CheckSummary summary;
    uint64_t* slots[] = {&summary.pass, &summary.warn, &summary.fail, &summary.skip, &summary.info};
    for (size_t i = 0; i < names.size(); ++i) {
        const Node* node = nullptr;
        TRY_ASSIGN(node, f.require(names[i]));
        TRY_ASSIGN(*slots[i], read_count(*node));
    }
    return summary;
}

Result<std::vector<CheckResult>, Error> read_checks(const Node& n) {
    if (n.kind != Node::Kind::Array) return fail(type_error(n, "a sequence"));
    std::vector<CheckResult> checks;
    checks.reserve(n.items.size());
    for (const auto& item : n.items) {
        CheckResult check;
        TRY_ASSIGN(check, read_check(item));
        checks.push_back(std::move(check));
    }
    return checks;
}

Result<std::optional<std::vector<std::string>>, Error> read_actions(const Node* n) {
    if (n == nullptr || n->kind == Node::Kind::Null) return std::optional<std::vector<std::string>>{};
    if (n->kind != Node::Kind::Array) return fail(type_error(*n, "a sequence"));
    std::vector<std::string> actions;
    for (const auto& item : n->items) {
        std::string text;
        TRY_ASSIGN(text, read_text(item));
        actions.push_back(std::move(text));
    }
    return std::optional<std::vector<std::string>>(std::move(actions));
}

Result<std::optional<bool>, Error> read_optional_bool(const Node* n) {
    if (n == nullptr || n->kind == Node::Kind::Null) return std::optional<bool>{};
    if (n->kind != Node::Kind::Bool) return fail(type_error(*n, "a boolean"));
    return std::optional<bool>(n->boolean);
}

// Free-form data keeps its value; objects come out key-sorted, a repeated
// key keeping its last value.
JsonValue to_json_value(const Node& n) {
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

Result<DoctorReport, Error> read_report(const Node& n) {
    static const std::vector<std::string_view> names = {
        "tool",   "pack",    "namespace", "command", "profile", "schema_version", "cwd",
        "status", "summary", "checks",    "recommended_next_actions", "readiness", "production_send_enabled",
        "profile_data"};
    Fields f;
    TRY_ASSIGN(f, Fields::of(n, RecordName::DoctorReport, names, 10));
    DoctorReport report;
    const Node* node = nullptr;
    TRY_ASSIGN(report.tool, read_optional_text(f.get("tool")));
    TRY_ASSIGN(node, f.require("pack"));
    TRY_ASSIGN(report.pack, read_text(*node));
    TRY_ASSIGN(node, f.require("namespace"));
    TRY_ASSIGN(report.namespace_name, read_text(*node));
    TRY_ASSIGN(node, f.require("command"));
    TRY_ASSIGN(report.command, read_text(*node));
    TRY_ASSIGN(report.profile, read_optional_text(f.get("profile")));
    TRY_ASSIGN(report.schema_version, read_optional_text(f.get("schema_version")));
    TRY_ASSIGN(report.cwd, read_optional_text(f.get("cwd")));
    TRY_ASSIGN(node, f.require("status"));
    TRY_ASSIGN(report.status, read_text(*node));
    TRY_ASSIGN(node, f.require("summary"));
    TRY_ASSIGN(report.summary, read_summary(*node));
    TRY_ASSIGN(node, f.require("checks"));
    TRY_ASSIGN(report.checks, read_checks(*node));
    TRY_ASSIGN(report.recommended_next_actions, read_actions(f.get("recommended_next_actions")));
    TRY_ASSIGN(report.readiness, read_optional_text(f.get("readiness")));
    TRY_ASSIGN(report.production_send_enabled, read_optional_bool(f.get("production_send_enabled")));
    if (const Node* data = f.get("profile_data"); data != nullptr && data->kind != Node::Kind::Null) {
        report.profile_data = to_json_value(*data);
    }
    return report;
}

}  // namespace

// One JSON value with only white space around it, read in one pass.
Result<DoctorReport, std::string> parse_doctor_report(std::string_view text) {
    TreeBuilder builder;
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return read_report(builder.take_root());
}

}  // namespace zorv
