/*
 * Frees the objects behind Value, names their tags, builds values from their payloads and writes
 * their debug form. An object whose count reaches zero goes to destroy_object; the outermost free
 * on a thread then empties a thread-local queue in a loop, so nested values are released without
 * deep recursion. The constructors pair a ValueTag with a payload type, and write_plain casts the
 * payload back by that tag, so the two sides must agree on each pairing. Writing the debug form
 * recurses only through record fields and iterator sources, and stops with an error past
 * kMaxValueNesting.
 */
#include "interpreter/value.hpp"

#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "support/debug_form.hpp"
#include "interpreter/record_pool.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

// ---- release ----------------------------------------------------------------

namespace {

// Objects whose count reached zero while another object was being freed.
// Trivially destructible, so values released during thread or process exit
// still find it usable.
struct ReleaseQueue {
    // The first 64 waiting objects need no allocation. The 65th push moves the queue to a heap
    // block of 128 slots, and each later growth doubles that again.
    static constexpr size_t kInline = 64;
    // Zeroed, so the queue is initialized statically: no guard on each use.
    Object* inline_items[kInline] = {};
    // Null while the queue is idle. The first push points it at inline_items, and reset() puts it
    // back to null.
    Object** items = nullptr;  // inline_items or a heap block
    size_t size = 0;
    size_t capacity = 0;
    // True from the start of an outermost free until its queue is empty. destroy_object reads it
    // to choose between queueing an object and freeing it at once.
    bool draining = false;

    // Stores a pointer without touching the object, which stays whole until the loop in
    // free_draining takes it off again. Items leave from the end, so the last one queued is freed
    // first.
    void push(Object* object) noexcept {
        if (items == nullptr) {
            items = inline_items;
            capacity = kInline;
        }
        if (size == capacity) grow();
        items[size++] = object;
    }

    // Being noexcept, a failed allocation here ends the process instead of throwing out of a
    // destructor.
    void grow() noexcept {
        size_t new_capacity = capacity * 2;
        auto* block = static_cast<Object**>(::operator new(new_capacity * sizeof(Object*)));
        std::copy(items, items + size, block);
        // The inline array is part of the queue itself, so only a block from an earlier growth may
        // go back to the heap.
        if (items != inline_items) ::operator delete(items);
        items = block;
        capacity = new_capacity;
    }

    // Leaves size alone, so it may run only once the queue is empty. Afterwards the next push
    // starts again with the inline array, and a large release does not hold its heap block for the
    // life of the thread.
    void reset() noexcept {
        if (items != inline_items && items != nullptr) ::operator delete(items);
        items = nullptr;
        capacity = 0;
    }
};

// One queue per thread: the draining flag and the items need no lock, and a free running on one
// thread never defers objects released on another.
thread_local ReleaseQueue release_queue;

// A small record may be kept for reuse instead of freed. Its type is told
// by the descriptor's address: no name compare, and no call, on the path
// every other freed object takes.
bool is_record(Object* object) noexcept { return &typeid(*object) == &typeid(RecordObject); }

// A true result from keep_freed_record means the record was kept for reuse, so delete must not
// follow. The caller passes in whether the object is a record, because the cast is valid only
// then.
void free_object(Object* object, bool record) noexcept {
    if (record && keep_freed_record(static_cast<RecordObject*>(object))) return;
    delete object;
}

// For objects taken from the queue, whose type has not been tested yet.
void free_object(Object* object) noexcept { free_object(object, is_record(object)); }

// The outermost free: the object, then whatever its release queued.
// Out of line, so the kept record's path saves no registers for it.
[[gnu::noinline]] void free_draining(Object* object, bool record) noexcept {
    ReleaseQueue& queue = release_queue;
    // Must be set before the first free. With A holding B holding C, deleting A calls
    // destroy_object for B, which is queued; the loop then frees B, which queues C, and so on. The
    // stack stays flat however long the chain is, and here the queue never holds more than one
    // object.
    queue.draining = true;
    // In the loop that follows, size is lowered before the object is freed, so whatever that
    // object releases can be pushed into the slot just vacated.
    free_object(object, record);
    while (queue.size > 0) free_object(queue.items[--queue.size]);
    // The queue is empty here and reset() releases no objects, so nothing can be pushed between it
    // and the clearing of the flag.
    queue.reset();
    queue.draining = false;
}

// Kept out of line so that the pushing and growing code is not inlined into destroy_object.
[[gnu::noinline]] void queue_release(Object* object) noexcept { release_queue.push(object); }

}  // namespace

// Takes one of three ways: queue the object if this thread is already freeing, keep a small record
// of scalars, or start a draining free. In the first case the object outlives this call, and its
// destructor may run after the object that held it is gone, so a payload destructor must not reach
// back to its holder.
void destroy_object(Object* object) noexcept {
    if (release_queue.draining) return queue_release(object);
    // The common free of a loop step, a small record of scalars: no queue.
    bool record = is_record(object);
    // The type test comes first because the cast to RecordObject is valid only after it. When this
    // returns true the record has been kept and must not be touched again.
    if (record && keep_freed_scalars(static_cast<RecordObject*>(object))) return;
    // Hands on the result of the type test, so the outermost object is not tested twice.
    free_draining(object, record);
}

// ---- names ------------------------------------------------------------------

namespace {

// Indexed by the numeric value of the tag, so the order must follow ValueTag exactly. One name too
// many fails to compile, but one too few leaves a null pointer in the last slot.
constexpr const char* kTagNames[kValueTagCount] = {
    "Tagged", "Int", "Float", "Str", "Secret", "Bool", "Null", "Bytes", "Function", "AsyncFunction",
    "NativeFunction", "BytecodeFunction", "BytecodeGenerator", "ArrayMarker", "Return", "Error",
    "ErrorObject", "Enum", "Struct", "StructDef", "Array", "Dict", "FixedDict", "IntDict", "DenseIntDict",
    "DenseIntDictInt", "DenseIntDictIntFull", "Set", "Queue", "Stack", "Channel", "HttpServer",
    "HttpResponse", "HttpStreamingResponse", "Database", "DatabasePool", "Image", "ZipArchive",
    "TcpListener", "TcpStream", "TlsStream", "TlsAcceptor", "PrivateSpool", "UdpSocket", "Result",
    "Option", "GeneratorDef", "Generator", "Iterator", "Promise", "TaskHandle",
};

}  // namespace

// Does no range check: the tag must be a real ValueTag below kValueTagCount.
const char* value_tag_name(ValueTag tag) { return kTagNames[static_cast<size_t>(tag)]; }

// The activity completes the sentence, so it is passed as a phrase such as "writing a debug form",
// without a full stop.
std::string value_nesting_error(std::string_view activity) {
    std::string out = "Maximum value nesting depth of ";
    out += std::to_string(kMaxValueNesting);
    out += " exceeded while ";
    out += activity;
    return out;
}

// Coarser than value_tag_name: several tags share a name, and kinds without a case of their own,
// such as Bytes, Set and Option, all give "value". The results are string literals, so callers may
// keep the pointer.
const char* runtime_type_name(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Int: return "int";
        case ValueTag::Float: return "float";
        case ValueTag::Str: return "string";
        case ValueTag::Secret: return "secret";
        case ValueTag::Bool: return "bool";
        case ValueTag::Null: return "null";
        case ValueTag::Function:
        case ValueTag::AsyncFunction:
        case ValueTag::GeneratorDef:
        case ValueTag::Generator: return "function";
        case ValueTag::NativeFunction: return "native_function";
        case ValueTag::Error:
        case ValueTag::ErrorObject: return "error";
        case ValueTag::Struct: return "struct";
        case ValueTag::Array: return "array";
        // All six dictionary layouts answer "dict", so the name does not reveal which layout holds
        // the entries.
        case ValueTag::Dict:
        case ValueTag::FixedDict:
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict:
        case ValueTag::DenseIntDictInt:
        case ValueTag::DenseIntDictIntFull: return "dict";
        default: return "value";
    }
}

// ---- constructors -----------------------------------------------------------

StrRef make_text(std::string text) { return StrRef::make(std::move(text)); }

// An existing key gets the new value in place of the old one. The key text is copied into a fresh
// string object on each call, even when the key is already present.
void dict_insert(DictMap& map, std::string_view key, Value value) {
    map.insert_or_assign(make_text(std::string(key)), std::move(value));
}

namespace {

// Serves Str, Secret, Error, Enum and NativeFunction, which all hold a plain string object. Only
// the tag tells them apart, so a wrong tag here would, for example, let a secret print as ordinary
// text.
Value text_value(ValueTag tag, std::string text) { return Value::from_object(tag, make_text(std::move(text))); }

// Array, DenseIntDict and Stack share this payload and differ in the tag alone.
Value list_value(ValueTag tag, std::vector<Value> items) {
    return Value::from_object(tag, Ref<ListObject>::make(std::move(items)));
}

// The flag carries the variant: for Result, true is ok and false is err; for Option, true is some
// and false is none. Return passes false.
Value box_value(ValueTag tag, Value inner, bool flag) {
    return Value::from_object(tag, Ref<BoxObject>::make(std::move(inner)), flag);
}

}  // namespace

namespace {

// The is_transparent member, together with std::equal_to<>, lets the table be searched with a
// string_view, so a text that is already stored is found without building a std::string.
struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

}  // namespace

// Returns the same object for the same text on every call, creating it on the first. Nothing is
// ever removed from the tables, so each distinct text costs memory until the process ends; this
// suits a bounded set of texts, not arbitrary data.
Value immortal_text_value(ValueTag tag, std::string_view text) {
    // Never destroyed: immortal objects outlive every static.
    static std::mutex* mutex = new std::mutex;
    static auto* texts = new std::unordered_map<std::string, StrObject*, ViewHash, std::equal_to<>>[2];
    // Str texts have a table to themselves and every other tag uses the second one. The tag lives
    // in the returned Value, not in the shared object.
    auto& table = texts[tag == ValueTag::Str ? 0 : 1];
    StrObject* object;
    {
        std::lock_guard lock(*mutex);
        auto found = table.find(text);
        if (found == table.end()) {
            object = new StrObject(std::string(text));
            // The count is set before the object enters the table. Relaxed order is enough because
            // other threads find the pointer only after taking the same mutex.
            object->refs.store(kImmortalRefs, std::memory_order_relaxed);
            // The table keeps its own copy of the text as key, so the caller's view may end after
            // the call.
            table.emplace(std::string(text), object);
        } else {
            object = found->second;
        }
    }
    // Runs after the lock is released, which is possible because table entries are never erased
    // and their objects stay alive.
    return Value::from_object(tag, StrRef::adopt(object));
}

Value value_string_from_owned(std::string text) { return text_value(ValueTag::Str, std::move(text)); }
// Passes pointer and length straight to the string object, avoiding the temporary std::string that
// make_text would need. The length matters, as a string_view need not end in a zero byte.
Value value_string_from_str(std::string_view text) {
    return Value::from_object(ValueTag::Str, StrRef::adopt(new StrObject(text.data(), text.size())));
}
Value value_secret(std::string text) { return text_value(ValueTag::Secret, std::move(text)); }
Value value_error(std::string message) { return text_value(ValueTag::Error, std::move(message)); }
// Same tag and payload as value_error, with the flag set to true. write_plain prints only the
// text, so the two look alike in the debug form.
Value value_held_error(std::string message) {
    return Value::from_object(ValueTag::Error, make_text(std::move(message)), true);
}
Value value_enum(std::string text) { return text_value(ValueTag::Enum, std::move(text)); }
Value value_native_function(std::string name) { return text_value(ValueTag::NativeFunction, std::move(name)); }

Value value_bytes(std::vector<uint8_t> bytes) {
    return Value::from_object(ValueTag::Bytes, Ref<BytesObject>::make(std::move(bytes)));
}

Value value_error_object(std::string message, std::vector<std::string> stack, std::optional<uint64_t> line,
                         std::optional<Value> cause) {
    return Value::from_object(ValueTag::ErrorObject,
                              Ref<ErrorObjectPayload>::make(std::move(message), std::move(stack), line,
                                                            std::move(cause)));
}

// The tag must be Function, AsyncFunction or GeneratorDef, the three that write_plain reads back
// as a FunctionObject. The closure may be null, which is tested before it is shown.
Value value_function(ValueTag tag, std::vector<std::string> params, FunctionBodyHandle body,
                     Ref<ClosureCell> closure) {
    return Value::from_object(tag,
                              Ref<FunctionObject>::make(std::move(params), std::move(body), std::move(closure)));
}

Value value_compiled_function(Ref<CompiledFunction> function) {
    return Value::from_object(ValueTag::BytecodeFunction, std::move(function));
}

Value value_generator(std::vector<std::string> params, Ref<GeneratorState> state) {
    return Value::from_object(ValueTag::Generator, Ref<GeneratorObject>::make(std::move(params), std::move(state)));
}

Value value_iterator(Ref<IteratorObject> iterator) { return Value::from_object(ValueTag::Iterator, std::move(iterator)); }

Value value_return(Value inner) { return box_value(ValueTag::Return, std::move(inner), false); }
Value value_ok(Value inner) { return box_value(ValueTag::Result, std::move(inner), true); }
Value value_err(Value inner) { return box_value(ValueTag::Result, std::move(inner), false); }
Value value_some(Value inner) { return box_value(ValueTag::Option, std::move(inner), true); }
// The box still needs an inner value, so it holds null. Only the flag separates none from
// value_some(Value::null()).
Value value_none() { return box_value(ValueTag::Option, Value::null(), false); }

Value value_array(std::vector<Value> items) { return list_value(ValueTag::Array, std::move(items)); }
Value value_dense_int_dict(std::vector<Value> slots) { return list_value(ValueTag::DenseIntDict, std::move(slots)); }
// A set has a payload type of its own, unlike Array and Stack, yet the debug form reads its size
// through the same items() call.
Value value_set(std::vector<Value> items) { return Value::from_object(ValueTag::Set, Ref<SetObject>::make(std::move(items))); }
Value value_stack(std::vector<Value> items) { return list_value(ValueTag::Stack, std::move(items)); }

Value value_queue(std::deque<Value> items) {
    return Value::from_object(ValueTag::Queue, Ref<QueueObject>::make(std::move(items)));
}

Value value_dense_int_dict_int(std::vector<std::optional<int64_t>> slots) {
    return Value::from_object(ValueTag::DenseIntDictInt, Ref<DenseIntObject>::make(std::move(slots)));
}

// Plain integers leave no way to mark a slot as empty, which the optional slots of
// value_dense_int_dict_int allow.
Value value_dense_int_dict_int_full(std::vector<int64_t> slots) {
    return Value::from_object(ValueTag::DenseIntDictIntFull, Ref<DenseIntFullObject>::make(std::move(slots)));
}

Value Value::new_dict(DictMap map) { return Value::from_object(ValueTag::Dict, Ref<DictObject>::make(std::move(map))); }

Value value_int_dict(IntDictMap map) {
    return Value::from_object(ValueTag::IntDict, Ref<IntDictObject>::make(std::move(map)));
}

// The keys sit in a separate counted object, so several dictionaries can refer to one key list.
// The debug form takes its count from the keys, not from the values.
Value value_fixed_dict(std::vector<Value> values, Ref<KeyListObject> keys) {
    return Value::from_object(ValueTag::FixedDict, Ref<FixedDictObject>::make(std::move(values), std::move(keys)));
}

// Shares RecordObject with value_struct; its name field holds the tag here and the struct name
// there. Both kinds therefore pass the is_record test when they are freed.
Value value_tagged(std::string tag, DictMap fields) {
    return Value::from_object(ValueTag::Tagged, Ref<RecordObject>::make(std::move(tag), std::move(fields)));
}

Value value_struct(std::string name, DictMap fields) {
    return Value::from_object(ValueTag::Struct, Ref<RecordObject>::make(std::move(name), std::move(fields)));
}

Value value_struct_def(std::string name, std::vector<std::string> field_names, DictMap methods) {
    return Value::from_object(ValueTag::StructDef, Ref<StructDefObject>::make(std::move(name), std::move(field_names),
                                                                             std::move(methods)));
}

// ---- debug form -------------------------------------------------------------

namespace {

void put_quoted(std::string& out, std::string_view text) {
    out += '"';
    append_debug_escaped(out, text, '"');
    out += '"';
}

// Two names a and b give ["a", "b"], and an empty list gives [].
void put_name_list(std::string& out, const std::vector<std::string>& names) {
    out += '[';
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        put_quoted(out, names[i]);
    }
    out += ']';
}

size_t body_statement_count(const FunctionBodyHandle& handle) {
    // Our own reference keeps the body alive for the moment of counting.
    SharedFunctionBody body = handle.get();
    return body->statements.size();
}

// Appends to the caller's string and reports false when the nesting limit is passed, leaving the
// text written so far in place. Arrays, dictionaries, sets and queues show only their size, so
// large ones stay short and their elements are not visited.
class DebugForm {
public:
    explicit DebugForm(std::string& out) : out_(out) {}

    // Opens the boxes around the value first, writes the innermost value, then closes them: two
    // boxes give closers = 2 and the text ends in "))". Unwrapping adds nothing to depth, so it
    // grows only in write_fields and for an iterator's source. A depth equal to kMaxValueNesting
    // is still written.
    bool write(const Value& start, size_t depth) {
        if (depth > kMaxValueNesting) return false;
        auto [inner, closers] = open_value_boxes(out_, start, true);
        bool ok = write_plain(*inner, depth);
        out_.append(closers, ')');
        return ok;
    }

private:
    // Fields x = 1 and y = true come out as {"x": Int(1), "y": Bool(true)}, in the map's iteration
    // order, and an empty map as {}. Each value is one level deeper than its record; a failure
    // returns at once without the closing brace.
    bool write_fields(const DictMap& fields, size_t depth) {
        out_ += '{';
        bool first = true;
        for (const auto& e : fields) {
            if (!first) out_ += ", ";
            first = false;
            put_quoted(out_, e.key->text);
            out_ += ": ";
            if (!write(e.value, depth + 1)) return false;
        }
        out_ += '}';
        return true;
    }

    // The unit brings its own closing brace, so keys("Dict", 3) gives Dict{3 keys}, and Set passes
    // " items}" instead.
    void keys(const char* name, size_t n, const char* unit = " keys}") {
        out_ += name;
        out_ += '{';
        append_decimal(out_, n);
        out_ += unit;
    }

    // As with keys(), the closing bracket comes from the unit: 16 bytes print as Bytes(16 bytes).
    void paren_count(const char* name, size_t n, const char* unit) {
        out_ += name;
        out_ += '(';
        append_decimal(out_, n);
        out_ += unit;
    }

    // Two parameters, three statements and a closure give Function(["a", "b"], 3 stmts +closure).
    // Only the presence of a closure is shown; its contents are not walked, so a function captured
    // by its own closure cannot cause endless recursion.
    void function(const char* name, const FunctionObject& f, bool show_closure) {
        out_ += name;
        out_ += '(';
        put_name_list(out_, f.params);
        out_ += ", ";
        append_decimal(out_, body_statement_count(f.body));
        out_ += " stmts";
        if (show_closure && f.closure) out_ += " +closure";
        out_ += ')';
    }

    // "Name(label=text)" for the host kinds that show description texts.
    void described(const char* name, std::initializer_list<std::pair<const char*, std::string_view>> parts) {
        out_ += name;
        out_ += '(';
        bool first = true;
        // The views point into the payload's own strings, which the value being written keeps
        // alive during the call.
        for (const auto& [label, text] : parts) {
            if (!first) out_ += ", ";
            first = false;
            out_ += label;
            out_ += '=';
            out_ += text;
        }
        out_ += ')';
    }

    // Can return false only from the cases that call back into write(): Tagged, Struct and
    // Iterator. The switch has no default, so a compiler that warns about unhandled enumerators
    // can point out a new tag.
    bool write_plain(const Value& v, size_t depth) {
        switch (v.tag()) {
            case ValueTag::Tagged:
            case ValueTag::Struct: {
                const auto& r = v.payload<RecordObject>();
                out_ += v.is(ValueTag::Tagged) ? "Tagged { tag: " : "Struct { name: ";
                put_quoted(out_, r.name);
                out_ += ", fields: ";
                if (!write_fields(r.fields, depth)) return false;
                out_ += " }";
                return true;
            }
            case ValueTag::Int:
                out_ += "Int(";
                append_decimal(out_, v.as_int());
                out_ += ')';
                return true;
            case ValueTag::Float:
                out_ += "Float(";
                append_display_float(out_, v.as_float());
                out_ += ')';
                return true;
            case ValueTag::Str:
                out_ += "Str(";
                put_quoted(out_, v.text());
                out_ += ')';
                return true;
            // A fixed mask: the payload is not read, so neither the text nor its length reaches
            // the output.
            case ValueTag::Secret: out_ += "Secret(***)"; return true;
            case ValueTag::Bool: out_ += v.as_bool() ? "Bool(true)" : "Bool(false)"; return true;
            case ValueTag::Null: out_ += "Null"; return true;
            case ValueTag::Bytes: paren_count("Bytes", v.payload<BytesObject>().bytes.size(), " bytes)"); return true;
            case ValueTag::Function: function("Function", v.payload<FunctionObject>(), true); return true;
            case ValueTag::AsyncFunction: function("AsyncFunction", v.payload<FunctionObject>(), true); return true;
            case ValueTag::GeneratorDef: function("GeneratorDef", v.payload<FunctionObject>(), false); return true;
            case ValueTag::NativeFunction:
                out_ += "NativeFunction(";
                out_ += v.text();
                out_ += ')';
                return true;
            case ValueTag::BytecodeFunction: {
                const auto& f = v.payload<CompiledFunction>();
                out_ += "BytecodeFunction(";
                // A chunk without a name is shown as <lambda>, giving for example
                // BytecodeFunction(<lambda>, 12 instructions, 1 captured).
                std::optional<std::string_view> name = f.chunk_name();
                out_ += name ? *name : std::string_view("<lambda>");
                out_ += ", ";
                append_decimal(out_, f.instruction_count());
                out_ += " instructions, ";
                append_decimal(out_, f.captured_count());
                out_ += " captured)";
                return true;
            }
            case ValueTag::BytecodeGenerator: {
                auto& g = const_cast<BytecodeGeneratorState&>(v.payload<BytecodeGeneratorState>());
                out_ += "BytecodeGenerator(ip=";
                // Two separate relaxed loads, enough for a printout. If the generator is running
                // on another thread, the position and the exhausted state may come from different
                // moments.
                append_decimal(out_, g.ip.load(std::memory_order_relaxed));
                out_ += g.exhausted.load(std::memory_order_relaxed) ? ", exhausted=true)" : ", exhausted=false)";
                return true;
            }
            case ValueTag::ArrayMarker: out_ += "ArrayMarker"; return true;
            case ValueTag::Error:
                // The message is written without quotes or escapes, unlike the message of an
                // ErrorObject below.
                out_ += "Error(";
                out_ += v.text();
                out_ += ')';
                return true;
            case ValueTag::ErrorObject: {
                const auto& e = v.payload<ErrorObjectPayload>();
                out_ += "ErrorObject { message: ";
                put_quoted(out_, e.message);
                out_ += ", stack: ";
                put_name_list(out_, e.stack);
                out_ += ", line: ";
                if (e.line) {
                    out_ += "Some(";
                    append_decimal(out_, *e.line);
                    out_ += ')';
                } else {
                    out_ += "None";
                }
                // The cause is reduced to a fixed "..." and not followed, so a long chain of
                // causes adds neither depth nor length.
                out_ += e.cause ? ", cause: Some(\"...\") }" : ", cause: None }";
                return true;
            }
            case ValueTag::Enum:
                out_ += "Enum(";
                out_ += v.text();
                out_ += ')';
                return true;
            case ValueTag::StructDef: {
                const auto& d = v.payload<StructDefObject>();
                out_ += "StructDef { name: ";
                put_quoted(out_, d.name);
                out_ += ", field_names: ";
                put_name_list(out_, d.field_names);
                out_ += ", methods: \"";
                append_decimal(out_, d.methods.size());
                out_ += " methods\" }";
                return true;
            }
            case ValueTag::Array:
                out_ += "Array[";
                append_decimal(out_, v.items().size());
                out_ += ']';
                return true;
            case ValueTag::Dict: keys("Dict", v.dict().size()); return true;
            case ValueTag::FixedDict: keys("FixedDict", v.payload<FixedDictObject>().keys->keys.size()); return true;
            case ValueTag::IntDict: keys("IntDict", v.payload<IntDictObject>().map.size()); return true;
            case ValueTag::DenseIntDict: keys("DenseIntDict", v.items().size()); return true;
            case ValueTag::DenseIntDictInt: keys("DenseIntDictInt", v.payload<DenseIntObject>().slots.size()); return true;
            case ValueTag::DenseIntDictIntFull:
                keys("DenseIntDictIntFull", v.payload<DenseIntFullObject>().slots.size());
                return true;
            case ValueTag::Set: keys("Set", v.items().size(), " items}"); return true;
            case ValueTag::Queue: paren_count("Queue", v.payload<QueueObject>().items.size(), " items)"); return true;
            case ValueTag::Stack: paren_count("Stack", v.items().size(), " items)"); return true;
            case ValueTag::Channel: out_ += "Channel"; return true;
            case ValueTag::HttpServer: {
                const auto& s = v.payload<HttpServerObject>();
                out_ += "HttpServer(host=";
                out_ += s.host;
                out_ += ", port=";
                append_decimal(out_, s.port);
                out_ += ", ";
                append_decimal(out_, s.routes.size());
                out_ += " routes, ";
                append_decimal(out_, s.upload_routes.size());
                out_ += " upload routes)";
                return true;
            }
            case ValueTag::HttpResponse: {
                const auto& r = v.payload<HttpResponseObject>();
                out_ += "HttpResponse(status=";
                append_decimal(out_, r.status);
                out_ += ", body_len=";
                // Gives the length of the body and not its content, so the output stays small for
                // any response.
                append_decimal(out_, r.body.size());
                out_ += ')';
                return true;
            }
            case ValueTag::HttpStreamingResponse:
                out_ += "HttpStreamingResponse(status=";
                append_decimal(out_, v.payload<HttpStreamingResponseObject>().status);
                out_ += ')';
                return true;
            case ValueTag::Database:
                out_ += database_display_text(v.payload<DatabaseObject>().handle);
                return true;
            case ValueTag::DatabasePool:
                out_ += database_pool_display_text(*v.payload<DatabasePoolObject>().pool);
                return true;
            case ValueTag::Image: {
                // The payload comes back as const, but locking its mutex changes the mutex, hence
                // the cast.
                auto& img = const_cast<ImageObject&>(v.payload<ImageObject>());
                uint32_t w, h;
                {
                    // Width and height are copied under one lock so that they belong together.
                    // Otherwise a change from 800x600 to 400x300 made under the same mutex could
                    // print as 800x300. The text is built after the lock is released.
                    std::lock_guard lock(img.mutex);
                    w = img.width;
                    h = img.height;
                }
                out_ += "Image(";
                append_decimal(out_, w);
                out_ += 'x';
                append_decimal(out_, h);
                out_ += ", format=";
                out_ += img.format;
                out_ += ')';
                return true;
            }
            case ValueTag::ZipArchive: described("ZipArchive", {{"path", v.payload<ZipArchiveObject>().path}}); return true;
            case ValueTag::TcpListener: described("TcpListener", {{"addr", v.payload<TcpListenerObject>().addr}}); return true;
            case ValueTag::TcpStream: described("TcpStream", {{"peer", v.payload<TcpStreamObject>().peer}}); return true;
            case ValueTag::TlsStream: {
                const auto& t = v.payload<TlsStreamObject>();
                described("TlsStream", {{"peer", t.peer_address}, {"protocol", t.protocol}, {"cipher", t.cipher}});
                return true;
            }
            case ValueTag::TlsAcceptor: {
                const auto& t = v.payload<TlsAcceptorObject>();
                described("TlsAcceptor", {{"certificate_sha256", t.certificate_sha256}, {"min_protocol", t.min_protocol}});
                return true;
            }
            case ValueTag::PrivateSpool:
                described("PrivateSpool", {{"destination", v.payload<PrivateSpoolObject>().destination}});
                return true;
            case ValueTag::UdpSocket: described("UdpSocket", {{"addr", v.payload<UdpSocketObject>().addr}}); return true;
            case ValueTag::Option: out_ += "None"; return true;  // Some was opened by write()
            case ValueTag::Generator: {
                const auto& g = v.payload<GeneratorObject>();
                out_ += "Generator(";
                put_name_list(out_, g.params);
                out_ += generator_exhausted(g) ? ", exhausted=true)" : ", exhausted=false)";
                return true;
            }
            case ValueTag::Iterator: {
                const auto& it = v.payload<IteratorObject>();
                out_ += "Iterator(source=";
                // The source counts as one level deeper, so iterators stacked on iterators meet
                // the same limit as nested records.
                if (!write(it.source, depth + 1)) return false;
                out_ += ", index=";
                append_decimal(out_, it.index);
                out_ += ')';
                return true;
            }
            case ValueTag::Promise: {
                // The cache is read under its lock; a poisoned lock is read anyway.
                auto& cache = *v.payload<PromiseObject>().cached_result;
                std::lock_guard lock(cache.mutex);
                // Three states come from two optional parts: no content is pending, content
                // without an error is resolved, and content with an error is rejected. Only the
                // error text is shown, not a resolved value.
                if (!cache.content) {
                    out_ += "Promise(Pending)";
                } else if (!cache.content->error) {
                    out_ += "Promise(Resolved)";
                } else {
                    out_ += "Promise(Rejected: ";
                    out_ += *cache.content->error;
                    out_ += ')';
                }
                return true;
            }
            case ValueTag::TaskHandle:
                // Only the cancel state is asked for, so Running means no more than not cancelled.
                out_ += v.payload<TaskObject>().is_cancelled() ? "TaskHandle(Cancelled)" : "TaskHandle(Running)";
                return true;
            case ValueTag::Return:
            case ValueTag::Result: break;  // opened by write()
        }
        return true;
    }

    // A reference to the caller's string, which must outlive this object; debug_text uses a
    // temporary DebugForm, so that holds there.
    std::string& out_;
};

}  // namespace

// Appends to out without clearing it. On failure the partial text stays in out, so a caller that
// needs the old content must note its length beforehand.
Status<std::string> Value::debug_text(std::string& out) const {
    if (!DebugForm(out).write(*this, 0)) return fail(value_nesting_error("writing a debug form"));
    return Unit{};
}

// Uses a string of its own, so on failure the partial text is dropped and the caller gets only the
// error message.
Result<std::string, std::string> Value::debug_string() const {
    std::string out;
    auto status = debug_text(out);
    if (!status) return fail(std::move(status.error()));
    return out;
}

}  // namespace zorv
