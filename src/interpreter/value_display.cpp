#include "interpreter/value_display.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zorv {

void append_display_float(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    // Shortest round-trip digits in scientific form, laid out positionally.
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, end - buf);
    size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    char digits[24];
    size_t n = 0;
    for (char c : mantissa) {
        if (c != '.') digits[n++] = c;
    }
    long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out.append(digits, n);
    } else if (static_cast<size_t>(point) >= n) {
        out.append(digits, n);
        out.append(static_cast<size_t>(point) - n, '0');
    } else {
        out.append(digits, static_cast<size_t>(point));
        out += '.';
        out.append(digits + point, n - static_cast<size_t>(point));
    }
}

std::string display_float(double value) {
    std::string out;
    append_display_float(out, value);
    return out;
}

namespace {

template <typename N>
void put_number(std::string& out, N n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, end);
}

class Display {
public:
    explicit Display(std::string& out) : out_(out) {}

    bool write(const Value& start, size_t depth) {
        if (depth > kMaxValueNesting) return false;
        // Wrappers open and close around the innermost value, without
        // recursion; Return adds no text of its own.
        const Value* v = &start;
        size_t closers = 0;
        while (true) {
            if (v->is(ValueTag::Return)) {
                v = &v->inner();
                continue;
            }
            if (v->is(ValueTag::Result)) {
                out_ += v->flag() ? "Ok(" : "Err(";
            } else if (v->is(ValueTag::Option) && v->flag()) {
                out_ += "Some(";
            } else {
                break;
            }
            ++closers;
            v = &v->inner();
        }
        bool ok = write_plain(*v, depth);
        out_.append(closers, ')');
        return ok;
    }

private:
    bool write_list(const std::vector<Value>& items, size_t depth) {
        out_ += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out_ += ", ";
            if (!write(items[i], depth + 1)) return false;
        }
        out_ += ']';
        return true;
    }

    void open_entry(bool& first, std::string_view key) {
        if (!first) out_ += ", ";
        first = false;
        out_ += '"';
        out_ += key;
        out_ += "\": ";
    }

    // Entries given as (key, value) pointers, already in display order.
    bool write_entries(const std::vector<std::pair<std::string_view, const Value*>>& entries, size_t depth) {
        out_ += '{';
        bool first = true;
        for (const auto& [key, value] : entries) {
            open_entry(first, key);
            if (!write(*value, depth + 1)) return false;
        }
        out_ += '}';
        return true;
    }

    using Entries = std::vector<std::pair<std::string_view, const Value*>>;

    static void sort_by_key(Entries& entries) {
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    bool write_dict(const DictMap& map, size_t depth) {
        Entries entries;
        entries.reserve(map.size());
        for (const auto& e : map) entries.emplace_back(e.key->text, &e.value);
        sort_by_key(entries);
        return write_entries(entries, depth);
    }

    bool write_fixed_dict(const FixedDictObject& f, size_t depth) {
        Entries entries;
        entries.reserve(f.entry_count());
        for (size_t i = 0; i < f.entry_count(); ++i) entries.emplace_back(f.keys->keys[i]->text, &f.values[i]);
        sort_by_key(entries);
        return write_entries(entries, depth);
    }

    bool write_int_dict(const IntDictMap& map, size_t depth) {
        std::vector<const IntDictMap::Entry*> entries;
        entries.reserve(map.size());
        for (const auto& e : map) entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
        out_ += '{';
        bool first = true;
        char buf[24];
        for (const auto* e : entries) {
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, e->key);
            open_entry(first, std::string_view(buf, end - buf));
            if (!write(e->value, depth + 1)) return false;
        }
        out_ += '}';
        return true;
    }

    // Dense kinds: slot i under key i; `slot(i)` writes the slot's text.
    template <typename Slot>
    bool write_dense(size_t count, Slot&& slot) {
        out_ += '{';
        bool first = true;
        char buf[24];
        for (size_t i = 0; i < count; ++i) {
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
            open_entry(first, std::string_view(buf, end - buf));
            if (!slot(i)) return false;
        }
        out_ += '}';
        return true;
    }

    bool write_struct(const RecordObject& r, size_t depth) {
        Entries fields;
        fields.reserve(r.fields.size());
        for (const auto& e : r.fields) fields.emplace_back(e.key->text, &e.value);
        sort_by_key(fields);
        out_ += r.name;
        out_ += " { ";
        bool first = true;
        for (const auto& [name, value] : fields) {
            if (!first) out_ += ", ";
            first = false;
            out_ += name;
            out_ += ": ";
            if (!write(*value, depth + 1)) return false;
        }
        out_ += " }";
        return true;
    }

    bool write_tagged(const RecordObject& r, size_t depth) {
        out_ += r.name;
        if (r.fields.empty()) return true;
        out_ += '(';
        bool first = true;
        for (const auto& e : r.fields) {
            if (!first) out_ += ',';
            first = false;
            if (!write(e.value, depth + 1)) return false;
        }
        out_ += ')';
        return true;
    }

    bool write_plain(const Value& v, size_t depth) {
        switch (v.tag()) {
            case ValueTag::Int: put_number(out_, v.as_int()); return true;
            case ValueTag::Float: append_display_float(out_, v.as_float()); return true;
            case ValueTag::Str: out_ += v.text(); return true;
            case ValueTag::Secret: out_ += "***"; return true;
            case ValueTag::Bool: out_ += v.as_bool() ? "true" : "false"; return true;
            case ValueTag::Null: out_ += "null"; return true;
            case ValueTag::NativeFunction:
                out_ += "<native function: ";
                out_ += v.text();
                out_ += '>';
                return true;
            case ValueTag::Error:
                out_ += "Error: ";
                out_ += v.text();
                return true;
            case ValueTag::ErrorObject:
                out_ += "Error: ";
                out_ += v.payload<ErrorObjectPayload>().message;
                return true;
            case ValueTag::Array: return write_list(v.items(), depth);
            case ValueTag::Dict: return write_dict(v.dict(), depth);
            case ValueTag::FixedDict: return write_fixed_dict(v.payload<FixedDictObject>(), depth);
            case ValueTag::IntDict: return write_int_dict(v.payload<IntDictObject>().map, depth);
            case ValueTag::DenseIntDict: {
                const auto& items = v.items();
                return write_dense(items.size(), [&](size_t i) { return write(items[i], depth + 1); });
            }
            case ValueTag::DenseIntDictInt: {
                const auto& slots = v.payload<DenseIntObject>().slots;
                return write_dense(slots.size(), [&](size_t i) {
                    if (slots[i]) {
                        put_number(out_, *slots[i]);
                    } else {
                        out_ += "null";
                    }
                    return true;
                });
            }
            case ValueTag::DenseIntDictIntFull: {
                const auto& slots = v.payload<DenseIntFullObject>().slots;
                return write_dense(slots.size(), [&](size_t i) {
                    put_number(out_, slots[i]);
                    return true;
                });
            }
            case ValueTag::Struct: return write_struct(v.payload<RecordObject>(), depth);
            case ValueTag::Tagged: return write_tagged(v.payload<RecordObject>(), depth);
            case ValueTag::Option: out_ += "None"; return true;  // Some was opened by write()
            case ValueTag::GeneratorDef:
                out_ += "<generator function with ";
                put_number(out_, v.payload<FunctionObject>().params.size());
                out_ += " params>";
                return true;
            case ValueTag::Generator: {
                const auto& g = v.payload<GeneratorObject>();
                bool exhausted;
                {
                    std::lock_guard lock(g.state->mutex);
                    exhausted = g.state->exhausted;
                }
                out_ += exhausted ? "<exhausted generator (" : "<generator (";
                put_number(out_, g.params.size());
                out_ += " params)>";
                return true;
            }
            case ValueTag::BytecodeGenerator: {
                // Shown as the interpreter shows its generators, not as an unknown value.
                auto& g = const_cast<BytecodeGeneratorState&>(v.payload<BytecodeGeneratorState>());
                bool exhausted;
                {
                    std::lock_guard lock(g.mutex);
                    exhausted = g.exhausted;
                }
                out_ += exhausted ? "<exhausted generator (" : "<generator (";
                put_number(out_, g.param_count);
                out_ += " params)>";
                return true;
            }
            case ValueTag::Iterator: out_ += "<iterator>"; return true;
            default: out_ += "<unknown>"; return true;
        }
    }

    std::string& out_;
};

}  // namespace

Result<std::string, std::string> value_to_display_string(const Value& value) {
    std::string out;
    if (!Display(out).write(value, 0)) return fail(value_nesting_error("displaying a value"));
    return out;
}

}  // namespace zorv
