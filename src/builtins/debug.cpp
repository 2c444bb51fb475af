/*
 * Writes a value as debug text that names its type, such as Array[Int(1), String("a")]. One
 * recursive walk appends to a string owned by the caller: write picks the form by tag, and the
 * container helpers call it again for the values they hold, one level deeper. Small helpers write
 * the shared shapes, namely a number, a plain or quoted text, a wrapped value and a dictionary
 * entry. Resources such as sockets, servers and databases show a few describing fields or just
 * their name, and a secret shows a fixed mask.
 */
#include "builtins/debug.hpp"

#include <charconv>
#include <initializer_list>
#include <utility>
#include <vector>

#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

// ["a", "b"]: names quoted as they are, without escaping.
void put_name_list(std::string& out, const std::vector<std::string>& names) {
    out += '[';
    // No names give [], so a generator without parameters still shows its list.
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        out += names[i];
        out += '"';
    }
    out += ']';
}

// One walk over a value, appending to the caller's text; depth counts
// the enclosing values so a deep nest is cut instead of overflowing.
class DebugText {
public:
    explicit DebugText(std::string& out) : out_(out) {}

    void write(const Value& v, size_t depth) {
        // The outermost value has depth 0, so values down to depth kMaxValueNesting are written
        // and a deeper one becomes "...". Helpers that recurse must pass depth + 1, or this limit
        // stops working.
        if (depth > kMaxValueNesting) {
            out_ += "...";
            return;
        }
        // There is no default case: a tag without a case here would add nothing to the text, so a
        // new tag needs its own line.
        switch (v.tag()) {
            case ValueTag::Tagged: return tagged(v.payload<RecordObject>(), depth);
            case ValueTag::Int: return number_in("Int(", v.as_int());
            case ValueTag::Float:
                out_ += "Float(";
                append_display_float(out_, v.as_float());
                out_ += ')';
                return;
            // Quoted but not escaped: a quote or line break inside the string appears as it is, so
            // the text cannot be parsed back reliably.
            case ValueTag::Str: return quoted_in("String(", v.text());
            // The payload is not read at all, so the secret's text cannot reach the output through
            // this case.
            case ValueTag::Secret: out_ += "Secret(***)"; return;
            case ValueTag::Bool: out_ += v.as_bool() ? "Bool(true)" : "Bool(false)"; return;
            case ValueTag::Null: out_ += "Null"; return;
            case ValueTag::Bytes:
                out_ += "Bytes(";
                // Gives the length and leaves out the content, which keeps large buffers short.
                append_decimal(out_, v.payload<BytesObject>().bytes.size());
                out_ += " bytes)";
                return;
            case ValueTag::Function: out_ += "Function"; return;
            case ValueTag::AsyncFunction: out_ += "AsyncFunction"; return;
            case ValueTag::NativeFunction: return text_in("NativeFunction(", v.text());
            case ValueTag::BytecodeFunction: {
                auto name = v.payload<CompiledFunction>().chunk_name();
                // A function without a chunk name is shown as <lambda>.
                return text_in("BytecodeFunction(", name ? *name : std::string_view("<lambda>"));
            }
            case ValueTag::BytecodeGenerator: {
                auto& g = const_cast<BytecodeGeneratorState&>(v.payload<BytecodeGeneratorState>());
                // Just this one flag is read and nothing else depends on it, so relaxed order is
                // enough. The answer is a snapshot that a running generator may outdate.
                bool exhausted = g.exhausted.load(std::memory_order_relaxed);
                out_ += exhausted ? "BytecodeGenerator(exhausted: true)" : "BytecodeGenerator(exhausted: false)";
                return;
            }
            case ValueTag::ArrayMarker: out_ += "ArrayMarker"; return;
            case ValueTag::Return: return wrapped("Return(", v.inner(), depth);
            case ValueTag::Error: return quoted_in("Error(", v.text());
            case ValueTag::ErrorObject: return quoted_in("ErrorObject(", v.payload<ErrorObjectPayload>().message);
            case ValueTag::Enum: return text_in("Enum(", v.text());
            // Shows the name alone; the field values of a struct are not listed, unlike those of a
            // tagged value.
            case ValueTag::Struct: return text_in("Struct(", v.payload<RecordObject>().name);
            case ValueTag::StructDef: return text_in("StructDef(", v.payload<StructDefObject>().name);
            case ValueTag::Array: return list("Array[", v.items(), ']', depth);
            // The two text-keyed dictionaries are brought to the same sorted entries, so both
            // print alike whatever their layout.
            case ValueTag::Dict: return text_entries(entries_by_key(v.dict()), depth);
            case ValueTag::FixedDict: return text_entries(entries_by_key(v.payload<FixedDictObject>()), depth);
            case ValueTag::IntDict: return int_dict(v.payload<IntDictObject>().map, depth);
            case ValueTag::DenseIntDict: return dense_values(v.items(), depth);
            case ValueTag::DenseIntDictInt: return dense_optional_ints(v.payload<DenseIntObject>().slots);
            case ValueTag::DenseIntDictIntFull: return dense_ints(v.payload<DenseIntFullObject>().slots);
            // Sets keep the order of their stored items; unlike dictionaries they are not sorted
            // here.
            case ValueTag::Set: return list("Set{", v.items(), '}', depth);
            case ValueTag::Queue: return queue(v.payload<QueueObject>().items, depth);
            case ValueTag::Stack: return list("Stack[", v.items(), ']', depth);
            case ValueTag::Channel: out_ += "Channel"; return;
            case ValueTag::HttpServer: {
                const auto& s = v.payload<HttpServerObject>();
                out_ += "HttpServer(host: ";
                out_ += s.host;
                out_ += ", port: ";
                append_decimal(out_, s.port);
                out_ += ')';
                return;
            }
            case ValueTag::HttpResponse: return number_in("HttpResponse(status: ", v.payload<HttpResponseObject>().status);
            case ValueTag::HttpStreamingResponse:
                return number_in("HttpStreamingResponse(status: ", v.payload<HttpStreamingResponseObject>().status);
            case ValueTag::Database: return text_in("Database(type: ", v.payload<DatabaseObject>().handle.db_type);
            case ValueTag::DatabasePool: out_ += "DatabasePool"; return;
            case ValueTag::Image: return text_in("Image(format: ", v.payload<ImageObject>().format);
            case ValueTag::ZipArchive: return text_in("ZipArchive(path: ", v.payload<ZipArchiveObject>().path);
            case ValueTag::TcpListener: return text_in("TcpListener(addr: ", v.payload<TcpListenerObject>().addr);
            case ValueTag::TcpStream: return text_in("TcpStream(peer: ", v.payload<TcpStreamObject>().peer);
            case ValueTag::TlsStream: {
                const auto& t = v.payload<TlsStreamObject>();
                return described("TlsStream(", {{"peer", t.peer_address}, {"protocol", t.protocol}, {"cipher", t.cipher}});
            }
            case ValueTag::TlsAcceptor: {
                const auto& t = v.payload<TlsAcceptorObject>();
                return described("TlsAcceptor(",
                                 {{"certificate_sha256", t.certificate_sha256}, {"min_protocol", t.min_protocol}});
            }
            case ValueTag::PrivateSpool:
                return text_in("PrivateSpool(destination: ", v.payload<PrivateSpoolObject>().destination);
            case ValueTag::UdpSocket: return text_in("UdpSocket(addr: ", v.payload<UdpSocketObject>().addr);
            // The flag tells Ok from Err, and both hold an inner value.
            case ValueTag::Result: return wrapped(v.flag() ? "Ok(" : "Err(", v.inner(), depth);
            case ValueTag::Option:
                // None is settled before v.inner() is asked for, so the inner value is used just
                // for Some.
                if (!v.flag()) {
                    out_ += "None";
                    return;
                }
                return wrapped("Some(", v.inner(), depth);
            case ValueTag::GeneratorDef:
                out_ += "GeneratorDef(";
                // Shows the parameter names, so a definition taking a and b reads
                // GeneratorDef(["a", "b"]).
                put_name_list(out_, v.payload<FunctionObject>().params);
                out_ += ')';
                return;
            case ValueTag::Generator: return generator(v.payload<GeneratorObject>());
            case ValueTag::Iterator:
                // Names the type of the source without walking it, so a large array behind an
                // iterator adds one word.
                return text_in("Iterator(source: ", value_tag_name(v.payload<IteratorObject>().source.tag()));
            case ValueTag::Promise: return promise(const_cast<PromiseObject&>(v.payload<PromiseObject>()), depth);
            case ValueTag::TaskHandle:
                out_ += v.payload<TaskObject>().is_cancelled() ? "TaskHandle(Cancelled)" : "TaskHandle(Running)";
                return;
        }
    }

private:
    // A template because ports, statuses and Int values may differ in integer type. The opening
    // text brings its own parenthesis and label: "HttpResponse(status: " with 404 gives
    // HttpResponse(status: 404).
    template <typename N>
    void number_in(const char* open, N n) {
        out_ += open;
        append_decimal(out_, n);
        out_ += ')';
    }

    // For names, addresses and formats, which go in without quotes; quoted_in is the form for
    // string contents and error messages.
    void text_in(const char* open, std::string_view text) {
        out_ += open;
        out_ += text;
        out_ += ')';
    }

    void quoted_in(const char* open, std::string_view text) {
        out_ += open;
        out_ += '"';
        out_ += text;
        out_ += "\")";
    }

    // Several labelled texts in the order given, as in TlsStream(peer: ..., protocol: ..., cipher:
    // ...). The views are used during the call and not kept, so they may point into the payload.
    void described(const char* open, std::initializer_list<std::pair<const char*, std::string_view>> parts) {
        out_ += open;
        bool first = true;
        for (const auto& [label, text] : parts) {
            if (!first) out_ += ", ";
            first = false;
            out_ += label;
            out_ += ": ";
            out_ += text;
        }
        out_ += ')';
    }

    // Return, Result, Option and a resolved promise: the held value in parentheses.
    void wrapped(const char* open, const Value& inner, size_t depth) {
        out_ += open;
        // A wrapper counts as a level of its own, so a long chain of nested Some or Ok values is
        // cut like nested arrays.
        write(inner, depth + 1);
        out_ += ')';
    }

    // A template so that the vector behind arrays, sets and stacks and the deque behind queues
    // share one loop. An empty container writes nothing between its brackets.
    template <typename Items>
    void elements(const Items& items, size_t depth) {
        bool first = true;
        for (const Value& item : items) {
            if (!first) out_ += ", ";
            first = false;
            write(item, depth + 1);
        }
    }

    // The closing character is passed in, since sets end with a brace and arrays and stacks with a
    // square bracket.
    void list(const char* open, const std::vector<Value>& items, char close, size_t depth) {
        out_ += open;
        elements(items, depth);
        out_ += close;
    }

    void queue(const std::deque<Value>& items, size_t depth) {
        out_ += "Queue[";
        elements(items, depth);
        out_ += ']';
    }

    // The caller owns the flag and starts it as true for each container, so a nested dictionary
    // cannot disturb the commas of the one around it. Keys are written without quotes, which gives
    // Dict{a: Int(1)}.
    void entry_key(bool& first, std::string_view key) {
        if (!first) out_ += ", ";
        first = false;
        out_ += key;
        out_ += ": ";
    }

    void int_key(bool& first, int64_t key) {
        // An int64 needs at most 20 characters with its sign, so the conversion cannot run out of
        // room and ec is left unchecked. The view into buf is copied to the output before this
        // returns.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, key);
        entry_key(first, std::string_view(buf, end - buf));
    }

    // Every kind of dictionary lists its entries in key order.
    void text_entries(const TextEntries& entries, size_t depth) {
        out_ += "Dict{";
        bool first = true;
        for (const auto& [key, value] : entries) {
            entry_key(first, key);
            // The entries point to values that stay in the dictionary, so it must not change while
            // this runs.
            write(*value, depth + 1);
        }
        out_ += '}';
    }

    void int_dict(const IntDictMap& map, size_t depth) {
        out_ += "Dict{";
        bool first = true;
        // The map has no key order of its own to rely on here, so the entries are sorted first and
        // then visited through pointers.
        for (const auto* e : entries_by_key(map)) {
            int_key(first, e->key);
            write(e->value, depth + 1);
        }
        out_ += '}';
    }

    // The index is the key, so walking the slots already gives key order. Slots holding 5 and null
    // print as Dict{0: Int(5), 1: Null}.
    void dense_values(const std::vector<Value>& slots, size_t depth) {
        out_ += "Dict{";
        bool first = true;
        for (size_t i = 0; i < slots.size(); ++i) {
            int_key(first, static_cast<int64_t>(i));
            write(slots[i], depth + 1);
        }
        out_ += '}';
    }

    // An empty slot holds null, as the display text shows it.
    void dense_optional_ints(const std::vector<std::optional<int64_t>>& slots) {
        out_ += "Dict{";
        bool first = true;
        for (size_t i = 0; i < slots.size(); ++i) {
            int_key(first, static_cast<int64_t>(i));
            if (slots[i]) {
                // Writes the same Int(...) form as write does, without building a Value. Plain
                // integers nest nothing, which is why no depth is passed in.
                number_in("Int(", *slots[i]);
            } else {
                out_ += "Null";
            }
        }
        out_ += '}';
    }

    // Here each slot holds a number, so unlike dense_optional_ints there is no Null to print.
    void dense_ints(const std::vector<int64_t>& slots) {
        out_ += "Dict{";
        bool first = true;
        for (size_t i = 0; i < slots.size(); ++i) {
            int_key(first, static_cast<int64_t>(i));
            number_in("Int(", slots[i]);
        }
        out_ += '}';
    }

    // Fields in the tagged value's own (unordered) field order.
    void tagged(const RecordObject& r, size_t depth) {
        // The value's own name stands where other values show their type, as in Point{ x: Int(1)
        // }. Without fields the two inner spaces remain, giving Point{  }.
        out_ += r.name;
        out_ += "{ ";
        bool first = true;
        for (const auto& e : r.fields) {
            entry_key(first, e.key->text);
            write(e.value, depth + 1);
        }
        out_ += " }";
    }

    void generator(const GeneratorObject& g) {
        out_ += "Generator(";
        put_name_list(out_, g.params);
        out_ += generator_exhausted(g) ? ", exhausted: true)" : ", exhausted: false)";
    }

    // The state is copied out under the lock; the result renders after it.
    void promise(PromiseObject& p, size_t depth) {
        std::optional<PromiseOutcome> cached;
        {
            std::lock_guard lock(p.cached_result->mutex);
            // Copied so that the lock can go before rendering. The resolved value may nest deeply
            // and hold further promises, whose locks would otherwise be taken while this one is
            // held.
            cached = p.cached_result->content;
        }
        // No content means the promise is still pending; otherwise the presence of an error
        // decides between rejected and resolved. The error text is written without quotes.
        if (!cached) {
            out_ += "Promise(Pending)";
        } else if (!cached->error) {
            wrapped("Promise(Resolved: ", cached->value, depth);
        } else {
            text_in("Promise(Rejected: ", *cached->error);
        }
    }

    // Refers to the caller's string, which must outlive this object; append_value_debug keeps to
    // that by using a temporary within one statement.
    std::string& out_;
};

}  // namespace

// Adds to whatever out already holds, so several values can be collected in one string. Each call
// starts again at depth 0.
void append_value_debug(std::string& out, const Value& value) { DebugText(out).write(value, 0); }

std::string format_value_debug(const Value& value) {
    std::string out;
    append_value_debug(out, value);
    return out;
}

}  // namespace zorv
