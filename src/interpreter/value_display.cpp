/*
 * Renders values as readable text by appending to one output string. A Display starts at depth 0;
 * its write() opens wrappers such as Ok and Some, passes the inner value to write_plain and then
 * adds the closing parentheses, while containers call write() again one level deeper for their
 * elements. A false result means the nesting limit was passed; it travels up through the callers
 * and becomes an error, and the partial text is dropped. Dicts and structs are shown in key order,
 * while tagged records keep the iteration order of their field map.
 */
#include "interpreter/value_display.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zorv {

// Writes plain positional notation without an exponent, whatever the magnitude, so 1e300 becomes a
// 1 followed by 300 zeros. Whole numbers get no decimal point: 1.0 is written as 1. NaN,
// infinities and zero are handled first, so the digit layout below sees finite nonzero values
// only.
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
        // Negative zero compares equal to 0.0, so the sign has to be read from the sign bit.
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    // Shortest round-trip digits in scientific form, laid out positionally.
    char buf[40];
    // The longest shortest-form double has a sign, 17 digits, a point and a three-digit exponent,
    // 24 characters in all. The buffer therefore can't run out, and ec needs no check.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, end - buf);
    size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    // from_chars accepts a leading minus but not a plus, so a plus is stepped over. For 1.5e+03
    // parsing starts at 03 and gives 3; without the skip the parse would fail and leave the
    // exponent at 0.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);
    // The sign is written now and removed, so that the digits array holds digits alone and n
    // counts only those.
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    char digits[24];
    size_t n = 0;
    for (char c : mantissa) {
        if (c != '.') digits[n++] = c;
    }
    // Scientific form has one digit before its point, hence the + 1. With digits 15, exponent 3
    // gives point 4 and the text 1500; exponent -2 gives point -1 and the text 0.015.
    long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out.append(digits, n);
    } else if (static_cast<size_t>(point) >= n) {
        out.append(digits, n);
        // The digits end before the decimal point does, so zeros fill the gap: 15 with point 4
        // needs two. When point equals n, nothing is added.
        out.append(static_cast<size_t>(point) - n, '0');
    } else {
        // The point falls inside the digits: 125 with point 2 becomes 12.5. Here point is at least
        // 1 and less than n, so neither side is empty.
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

// The result borrows from the map: key views and value pointers stay valid only while the map
// lives unchanged. Keys compare as text, so "10" comes before "9".
TextEntries entries_by_key(const DictMap& map) {
    TextEntries entries;
    entries.reserve(map.size());
    for (const auto& e : map) entries.emplace_back(e.key->text, &e.value);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

// A FixedDict may repeat a key; the stable sort keeps such entries in slot order.
TextEntries entries_by_key(const FixedDictObject& dict) {
    TextEntries entries;
    entries.reserve(dict.entry_count());
    for (size_t i = 0; i < dict.entry_count(); ++i) entries.emplace_back(dict.keys->keys[i]->text, &dict.values[i]);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

// Sorts by number, not by text, so -1, 9 and 10 come out in that order. The pointers lead into the
// map, which must outlive the result unchanged.
std::vector<const IntDictMap::Entry*> entries_by_key(const IntDictMap& map) {
    std::vector<const IntDictMap::Entry*> entries;
    entries.reserve(map.size());
    for (const auto& e : map) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
    return entries;
}

// Writes the opening text of each wrapper and returns the first value that isn't one, with the
// number of parentheses the caller must close after writing it. Ok(Some(5)) appends "Ok(Some(" and
// returns the 5 with 2 closers. Wrappers are followed in a loop, so a long chain of them uses no
// extra stack and adds nothing to the depth.
OpenedBoxes open_value_boxes(std::string& out, const Value& start, bool show_return) {
    const Value* v = &start;
    size_t closers = 0;
    while (true) {
        if (v->is(ValueTag::Return)) {
            v = &v->inner();
            // A hidden Return writes no opening text, so it must skip the increment below or a
            // stray parenthesis would be closed.
            if (!show_return) continue;
            out += "Return(";
        } else if (v->is(ValueTag::Result)) {
            out += v->flag() ? "Ok(" : "Err(";
            v = &v->inner();
        } else if (v->is(ValueTag::Option) && v->flag()) {
            out += "Some(";
            v = &v->inner();
        } else {
            // An Option whose flag is unset also ends here, and write_plain shows it as None.
            return {v, closers};
        }
        ++closers;
    }
}

// The flag is read under the generator's lock and returned as a copy, so it tells the state at
// that moment; the generator may finish right after.
bool generator_exhausted(const GeneratorObject& generator) {
    std::lock_guard lock(generator.state->mutex);
    return generator.state->exhausted;
}

namespace {

class Display {
public:
    explicit Display(std::string& out) : out_(out) {}

    // Depth counts nested containers only, since wrappers are opened without recursion. The
    // closers are appended even after a failure, which does no harm because the text is then
    // thrown away.
    bool write(const Value& start, size_t depth) {
        if (depth > kMaxValueNesting) return false;
        auto [inner, closers] = open_value_boxes(out_, start, false);
        bool ok = write_plain(*inner, depth);
        out_.append(closers, ')');
        return ok;
    }

private:
    bool write_list(const std::vector<Value>& items, size_t depth) {
        out_ += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out_ += ", ";
            // Stops at once without the closing bracket, so a false result leaves unfinished text
            // in out_.
            if (!write(items[i], depth + 1)) return false;
        }
        out_ += ']';
        return true;
    }

    // Writes everything up to the value. Keys are put in quotes but string values aren't, so a
    // dict with key a and value b shows as {"a": b}.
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

    bool write_int_dict(const IntDictMap& map, size_t depth) {
        out_ += '{';
        bool first = true;
        char buf[24];
        for (const auto* e : entries_by_key(map)) {
            // The buffer is reused for each key. That works because open_entry copies the text
            // into out_ before the next round overwrites it; 24 characters hold the longest 64-bit
            // number with its sign.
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

    // Fields are named and sorted, and names have no quotes: Point { x: 1, y: 2 }.
    bool write_struct(const RecordObject& r, size_t depth) {
        out_ += r.name;
        out_ += " { ";
        bool first = true;
        for (const auto& [name, value] : entries_by_key(r.fields)) {
            if (!first) out_ += ", ";
            first = false;
            out_ += name;
            out_ += ": ";
            if (!write(*value, depth + 1)) return false;
        }
        out_ += " }";
        return true;
    }

    // Shows values without field names, in the map's own order and with no space after the comma,
    // as in Pair(1,2). With no fields the name stands alone, without parentheses.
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

    // Expects a value whose wrappers write() has already opened, which is why Return and Result
    // have no case. A false result can come only from a container whose elements go too deep.
    bool write_plain(const Value& v, size_t depth) {
        switch (v.tag()) {
            case ValueTag::Int: append_decimal(out_, v.as_int()); return true;
            case ValueTag::Float: append_display_float(out_, v.as_float()); return true;
            case ValueTag::Str: out_ += v.text(); return true;
            // The mask has a fixed length, so it reveals neither the text nor how long it is.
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
            case ValueTag::Dict: return write_entries(entries_by_key(v.dict()), depth);
            case ValueTag::FixedDict: return write_entries(entries_by_key(v.payload<FixedDictObject>()), depth);
            case ValueTag::IntDict: return write_int_dict(v.payload<IntDictObject>().map, depth);
            case ValueTag::DenseIntDict: {
                const auto& items = v.items();
                return write_dense(items.size(), [&](size_t i) { return write(items[i], depth + 1); });
            }
            case ValueTag::DenseIntDictInt: {
                const auto& slots = v.payload<DenseIntObject>().slots;
                return write_dense(slots.size(), [&](size_t i) {
                    // An empty slot keeps its place as null, so the later keys still match their
                    // indices: 7, empty, 9 gives {"0": 7, "1": null, "2": 9}.
                    if (slots[i]) {
                        append_decimal(out_, *slots[i]);
                    } else {
                        out_ += "null";
                    }
                    return true;
                });
            }
            case ValueTag::DenseIntDictIntFull: {
                const auto& slots = v.payload<DenseIntFullObject>().slots;
                return write_dense(slots.size(), [&](size_t i) {
                    append_decimal(out_, slots[i]);
                    return true;
                });
            }
            case ValueTag::Struct: return write_struct(v.payload<RecordObject>(), depth);
            case ValueTag::Tagged: return write_tagged(v.payload<RecordObject>(), depth);
            case ValueTag::Option: out_ += "None"; return true;  // Some was opened by write()
            case ValueTag::GeneratorDef:
                out_ += "<generator function with ";
                append_decimal(out_, v.payload<FunctionObject>().params.size());
                out_ += " params>";
                return true;
            case ValueTag::Generator: {
                const auto& g = v.payload<GeneratorObject>();
                out_ += generator_exhausted(g) ? "<exhausted generator (" : "<generator (";
                append_decimal(out_, g.params.size());
                out_ += " params)>";
                return true;
            }
            case ValueTag::BytecodeGenerator: {
                // Shown as the interpreter shows its generators, not as an unknown value.
                auto& g = const_cast<BytecodeGeneratorState&>(v.payload<BytecodeGeneratorState>());
                // Relaxed order is enough here because the flag only picks the wording; no other
                // data is read on the strength of it.
                bool exhausted = g.exhausted.load(std::memory_order_relaxed);
                out_ += exhausted ? "<exhausted generator (" : "<generator (";
                append_decimal(out_, g.param_count);
                out_ += " params)>";
                return true;
            }
            case ValueTag::Iterator: out_ += "<iterator>"; return true;
            case ValueTag::Image: {
                // Locking changes the mutex, while the payload is reached through a const Value,
                // hence the cast. Width, height and format are read under one lock, so they
                // describe the same state of the image.
                auto& image = const_cast<ImageObject&>(v.payload<ImageObject>());
                std::lock_guard<std::mutex> lock(image.mutex);
                out_ += "Image(";
                append_decimal(out_, image.width);
                out_ += 'x';
                append_decimal(out_, image.height);
                out_ += ", format=";
                out_ += image.format;
                out_ += ')';
                return true;
            }
            case ValueTag::ZipArchive:
                out_ += "ZipArchive(path=";
                out_ += v.payload<ZipArchiveObject>().path;
                out_ += ')';
                return true;
            case ValueTag::PrivateSpool:
                out_ += "PrivateSpool(destination=";
                out_ += v.payload<PrivateSpoolObject>().destination;
                out_ += ')';
                return true;
            case ValueTag::Database: out_ += database_display_text(v.payload<DatabaseObject>().handle); return true;
            case ValueTag::DatabasePool:
                out_ += database_pool_display_text(*v.payload<DatabasePoolObject>().pool);
                return true;
            // Other kinds still count as success, because false is kept for nesting that is too
            // deep.
            default: out_ += "<unknown>"; return true;
        }
    }

    std::string& out_;
};

}  // namespace

// Since false has that one cause, the error can name the nesting limit without further checks. The
// partly filled string is discarded, so a caller gets either the complete text or an error.
Result<std::string, std::string> value_to_display_string(const Value& value) {
    std::string out;
    if (!Display(out).write(value, 0)) return fail(value_nesting_error("displaying a value"));
    return out;
}

}  // namespace zorv
