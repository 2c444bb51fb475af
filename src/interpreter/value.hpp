#pragma once
// The runtime value shared by the interpreter, compiler, VM, JIT and natives.
//
// A Value is 16 bytes: a one-byte tag, a flag byte (is_ok of Result, is_some
// of Option) and an 8-byte payload. Int, Float, Bool, Null and ArrayMarker
// live in the payload; every other kind points to a heap Object with an
// intrusive atomic reference count, and copying a Value adds a reference.
//
// Sharing: texts are shared and immutable to everyone but a sole owner;
// arrays and the dictionary kinds are shared copy-on-write (mut_payload()
// first replaces a payload that someone else also holds with a private copy).
// The kinds copied in full by the model (Bytes, Error, Enum, Struct, Tagged,
// StructDef, Set, Queue, Stack, FixedDict values, boxed Return/Result/Option
// contents, ...) use the same copy-on-write payloads: nothing can observe
// the difference between a full copy and a shared payload that is copied
// before its first change. Host handles (channels, sockets, databases,
// promises, tasks, ...) are shared objects whose subsystems derive the
// payload types declared at the end of this header.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/value_sharing.hpp"
#include "support/text_chars.hpp"
#include "support/box.hpp"
#include "interpreter/function_registry.hpp"
#include "interpreter/value_table.hpp"
#include "interpreter/database_handle.hpp"
#include "support/result.hpp"

namespace zorv {

// The 51 variants; the order is fixed and every dispatch follows it.
enum class ValueTag : uint8_t {
    Tagged, Int, Float, Str, Secret, Bool, Null, Bytes, Function, AsyncFunction,
    NativeFunction, BytecodeFunction, BytecodeGenerator, ArrayMarker, Return, Error,
    ErrorObject, Enum, Struct, StructDef, Array, Dict, FixedDict, IntDict, DenseIntDict,
    DenseIntDictInt, DenseIntDictIntFull, Set, Queue, Stack, Channel, HttpServer,
    HttpResponse, HttpStreamingResponse, Database, DatabasePool, Image, ZipArchive,
    TcpListener, TcpStream, TlsStream, TlsAcceptor, PrivateSpool, UdpSocket, Result,
    Option, GeneratorDef, Generator, Iterator, Promise, TaskHandle,
};
inline constexpr size_t kValueTagCount = 51;

// Name of the variant as the debug forms write it.
const char* value_tag_name(ValueTag tag);

// Recursive walks over values (equality, display, debug form) stop here and
// fail instead of exhausting the stack.
inline constexpr size_t kMaxValueNesting = 10000;
// "Maximum value nesting depth of 10000 exceeded while {activity}".
std::string value_nesting_error(std::string_view activity);

// ---- shared heap objects ----------------------------------------------------

struct RecordObject;
// A private copy of a shared record, for a change: a freed one of its type
// and keys kept by the record pool where there is one, else a new copy.
RecordObject* copy_record(const RecordObject& source);

struct Object {
    std::atomic<uint32_t> refs{1};

    Object() = default;
    // A copy is a new object with one reference, whatever the source had.
    Object(const Object&) : refs(1) {}
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;
};

// Frees an object whose count reached zero. A release that happens while
// another object is being freed is queued and run by the outermost one, so
// freeing a value nested 100,000 levels deep never recurses.
void destroy_object(Object* object) noexcept;

// A count at or above this marks an object that lives until the process
// ends (constant texts, builtin function names): copies of it change no
// count, so values every loop iteration pushes cost no atomic operation.
inline constexpr uint32_t kImmortalRefs = 1u << 31;

inline void retain_object(Object* object) noexcept {
    uint32_t refs = object->refs.load(std::memory_order_relaxed);
    if (refs >= kImmortalRefs) return;
    if (values_shared()) [[unlikely]] {
        object->refs.fetch_add(1, std::memory_order_relaxed);
    } else {
        object->refs.store(refs + 1, std::memory_order_relaxed);
    }
}

inline void release_object(Object* object) noexcept {
    // A sole owner can skip the atomic read-modify-write: nobody else can
    // add a reference to an object they do not hold.
    uint32_t refs = object->refs.load(std::memory_order_acquire);
    if (refs >= kImmortalRefs) return;
    if (refs == 1) {
        destroy_object(object);
    } else if (values_shared()) [[unlikely]] {
        if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy_object(object);
    } else {
        object->refs.store(refs - 1, std::memory_order_relaxed);
    }
}

// Owning pointer to an Object subtype; copying adds a reference.
template <typename T>
class Ref {
public:
    Ref() noexcept = default;
    // Adopts an object whose one reference the caller hands over.
    static Ref adopt(T* object) noexcept {
        Ref r;
        r.ptr_ = object;
        return r;
    }
    template <typename... Args>
    static Ref make(Args&&... args) {
        return adopt(new T(std::forward<Args>(args)...));
    }

    Ref(const Ref& other) noexcept : ptr_(other.ptr_) {
        if (ptr_) retain_object(ptr_);
    }
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <typename U>
        requires std::is_convertible_v<U*, T*>
    Ref(Ref<U> other) noexcept : ptr_(other.release()) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~Ref() {
        if (ptr_) release_object(ptr_);
    }

    T* get() const noexcept { return ptr_; }
    T& operator*() const noexcept { return *ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }
    // Gives up ownership without releasing.
    T* release() noexcept { return std::exchange(ptr_, nullptr); }

private:
    T* ptr_ = nullptr;
};

// Shared text: Str, Secret, dictionary keys, and the texts of Error, Enum
// and NativeFunction. The hash and the character count are cached (0
// means not computed yet; the count is kept plus one).
struct StrObject final : Object {
    std::string text;
    mutable std::atomic<uint64_t> cached_hash{0};
    mutable std::atomic<uint64_t> cached_chars{0};

    explicit StrObject(std::string s) : text(std::move(s)) {}
    // The characters copied once, straight into place.
    StrObject(const char* data, size_t size) : text(data, size) {}
    StrObject(const StrObject& other) : Object(other), text(other.text) {}

    uint64_t hash() const noexcept {
        uint64_t h = cached_hash.load(std::memory_order_relaxed);
        if (h == 0) {
            h = hash_text(text) | 1;  // never 0, so 0 can mean "not computed"
            cached_hash.store(h, std::memory_order_relaxed);
        }
        return h;
    }
    // Loops test len(text) and read text[i] on every step: counting once
    // per text keeps them linear.
    uint64_t char_count() const noexcept {
        uint64_t n = cached_chars.load(std::memory_order_relaxed);
        if (n == 0) {
            n = count_chars_in(text) + 1;
            cached_chars.store(n, std::memory_order_relaxed);
        }
        return n - 1;
    }
    bool is_ascii() const noexcept { return char_count() == text.size(); }
    // A count its maker already knows (an ASCII text's is its size).
    void know_char_count(uint64_t n) const noexcept { cached_chars.store(n + 1, std::memory_order_relaxed); }
};
using StrRef = Ref<StrObject>;

StrRef make_text(std::string text);

// Dictionary keys are shared texts; lookups take a plain view.
struct TextKeyTraits {
    using Key = StrRef;
    using View = std::string_view;
    static uint64_t hash(View v) noexcept { return hash_text(v) | 1; }
    static uint64_t hash_of(const Key& k) noexcept { return k->hash(); }
    // A key looked up with the text a table stores (one read from another
    // table, a constant) is equal without a byte compare.
    static bool same(const Key& k, View v) noexcept {
        const std::string& text = k->text;
        return text.size() == v.size() && (text.data() == v.data() || std::memcmp(text.data(), v.data(), v.size()) == 0);
    }
    static View view(const Key& k) noexcept { return k->text; }
};

struct IntKeyTraits {
    using Key = int64_t;
    using View = int64_t;
    static uint64_t hash(View v) noexcept { return hash_int(v); }
    static uint64_t hash_of(const Key& k) noexcept { return hash_int(k); }
    static bool same(const Key& k, View v) noexcept { return k == v; }
    static View view(const Key& k) noexcept { return k; }
};

class Value;
// Map from shared key text to Value: Dict tables and the field and method
// maps of Tagged, Struct and StructDef.
using DictMap = HashTable<TextKeyTraits, Value>;
using IntDictMap = HashTable<IntKeyTraits, Value>;

// Inserts under a key given as text (made a shared text).
void dict_insert(DictMap& map, std::string_view key, Value value);

// ---- the value --------------------------------------------------------------

enum class Equality : uint8_t { Unequal, Equal, TooDeep };

class Value {
public:
    Value() noexcept : head_(kNullHead), bits_(0) {}
    Value(const Value& other) noexcept : head_(other.head_), bits_(other.bits_) {
        if (has_object()) retain_object(obj_);
    }
    Value(Value&& other) noexcept : head_(other.head_), bits_(other.bits_) { other.head_ = kNullHead; }
    // Both assignments write the new value before releasing the old one
    // (freeing it may reach this slot again) and are safe on themselves.
    Value& operator=(const Value& other) noexcept {
        if (other.has_object()) retain_object(other.obj_);
        replace_with(other.head_, other.bits_);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        uint64_t head = other.head_;
        uint64_t bits = other.bits_;
        other.head_ = kNullHead;
        replace_with(head, bits);
        return *this;
    }
    ~Value() {
        if (has_object()) release_object(obj_);
    }
    void swap(Value& other) noexcept {
        std::swap(head_, other.head_);
        std::swap(bits_, other.bits_);
    }

    // Scalars.
    static Value from_int(int64_t v) noexcept { return Value(ValueTag::Int, static_cast<uint64_t>(v)); }
    static Value from_float(double v) noexcept {
        Value r(ValueTag::Float, 0);
        r.f_ = v;
        return r;
    }
    static Value from_bool(bool v) noexcept { return Value(ValueTag::Bool, v ? 1 : 0); }
    static Value null() noexcept { return Value(); }
    static Value array_marker() noexcept { return Value(ValueTag::ArrayMarker, 0); }

    // Wraps an object of a heap kind; the object's reference moves in.
    template <typename T>
    static Value from_object(ValueTag tag, Ref<T> object, bool flag = false) noexcept {
        Value r(tag, 0);
        r.head_ = head_of(tag, flag);
        r.obj_ = object.release();
        return r;
    }

    ValueTag tag() const noexcept { return static_cast<ValueTag>(static_cast<uint8_t>(head_)); }
    bool is(ValueTag t) const noexcept { return tag() == t; }
    // Whether the payload is a heap object (every kind but the scalars).
    bool has_object() const noexcept { return (kObjectTags >> static_cast<unsigned>(tag())) & 1; }
    static bool tag_has_object(ValueTag t) noexcept { return (kObjectTags >> static_cast<unsigned>(t)) & 1; }

    int64_t as_int() const noexcept { return i_; }
    double as_float() const noexcept { return f_; }
    bool as_bool() const noexcept { return i_ != 0; }
    // is_ok of a Result, is_some of an Option.
    bool flag() const noexcept { return static_cast<uint8_t>(head_ >> 8) != 0; }

    Object* object() const noexcept { return obj_; }
    template <typename T>
    const T& payload() const noexcept {
        return *static_cast<const T*>(obj_);
    }
    // The payload, made private to this value first when it is shared.
    template <typename T>
    T& mut_payload() {
        if (obj_->refs.load(std::memory_order_acquire) != 1) {
            T* copy = nullptr;
            if constexpr (std::is_same_v<T, RecordObject>) {
                copy = copy_record(payload<T>());
            } else {
                copy = new T(payload<T>());
            }
            release_object(obj_);
            obj_ = copy;
        }
        return *static_cast<T*>(obj_);
    }
    // Lets go of a payload whose other holders include one value that this
    // thread alone can reach (a frame slot, a private global, a locked
    // cell): when those two are all, a plain store lowers the count. The
    // value is Null afterwards.
    void release_beside_private() noexcept {
        if (has_object()) {
            if (obj_->refs.load(std::memory_order_relaxed) == 2) {
                obj_->refs.store(1, std::memory_order_relaxed);
            } else {
                release_object(obj_);
            }
        }
        head_ = kNullHead;
    }
    // Whether this value is the only holder of its payload.
    bool payload_is_unique() const noexcept { return obj_->refs.load(std::memory_order_acquire) == 1; }

    // Places a finished map in a fresh shared payload and returns a Dict.
    static Value new_dict(DictMap map);

    // Convenience accessors for the common kinds (the tag must match).
    const std::string& text() const noexcept;  // Str, Secret, Error, Enum, NativeFunction
    // One more reference to the shared text, e.g. to use it as a key.
    StrRef shared_text() const noexcept {
        retain_object(obj_);
        return StrRef::adopt(static_cast<StrObject*>(obj_));
    }
    // The text made private for an in-place change (appending to a Str);
    // its cached hash is forgotten, so change it before anything hashes it.
    std::string& mut_text();
    const std::vector<Value>& items() const noexcept;  // Array, DenseIntDict, Set, Stack
    std::vector<Value>& mut_items();
    const DictMap& dict() const noexcept;  // Dict
    DictMap& mut_dict();
    DictMap& mut_fields();  // Struct, Tagged
    const Value& inner() const noexcept;  // Return, Result, Option

    // The everyday copy (shares what the sharing rules share).
    Value clone() const { return *this; }
    static Box<Value> clone_boxed(const Box<Value>& boxed) { return Box<Value>(*boxed); }

    // Truthiness; never fails.
    bool is_truthy() const noexcept;
    // Deep equality. Nesting beyond kMaxValueNesting answers TooDeep rather
    // than recursing further.
    Equality equals(const Value& other) const noexcept;
    // The debug form, appended to `out`; fails only on nesting too deep.
    Status<std::string> debug_text(std::string& out) const;
    Result<std::string, std::string> debug_string() const;

private:
    // Bit i set: tag i points to a heap object.
    static constexpr uint64_t kScalarTags =
        (1ull << static_cast<unsigned>(ValueTag::Int)) | (1ull << static_cast<unsigned>(ValueTag::Float)) |
        (1ull << static_cast<unsigned>(ValueTag::Bool)) | (1ull << static_cast<unsigned>(ValueTag::Null)) |
        (1ull << static_cast<unsigned>(ValueTag::ArrayMarker));
    static constexpr uint64_t kObjectTags = ((1ull << kValueTagCount) - 1) & ~kScalarTags;

    // Tag and flag side by side in one word, so a copy moves two words.
    static constexpr uint64_t head_of(ValueTag tag, bool flag) noexcept {
        return static_cast<uint64_t>(tag) | (static_cast<uint64_t>(flag) << 8);
    }
    static constexpr uint64_t kNullHead = static_cast<uint64_t>(ValueTag::Null);

    Value(ValueTag tag, uint64_t bits) noexcept : head_(head_of(tag, false)), bits_(bits) {}
    Equality equals_slow(const Value& other) const noexcept;
    bool is_truthy_slow() const noexcept;

    void replace_with(uint64_t head, uint64_t bits) noexcept {
        ValueTag old_tag = tag();
        Object* old_obj = obj_;
        head_ = head;
        bits_ = bits;
        if (tag_has_object(old_tag)) release_object(old_obj);
    }

    // The tag in the low byte, the flag in the next; nothing reads the rest.
    uint64_t head_;
    union {
        uint64_t bits_;
        int64_t i_;
        double f_;
        Object* obj_;
    };
};
static_assert(sizeof(Value) == 16, "Value must stay two words");
static_assert(std::endian::native == std::endian::little, "the tag is the head word's low byte");

// ---- payloads of the built-in kinds ----------------------------------------

struct BytesObject final : Object {
    std::vector<uint8_t> bytes;
    explicit BytesObject(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    BytesObject(const BytesObject&) = default;
};

// Array, DenseIntDict, Set and Stack: a list of values.
struct ListObject : Object {
    // Set on a SetObject, whose member index must follow every change.
    // Declared first, it takes the padding after the count.
    bool indexed_set = false;
    // One more than the nesting depth of the list, recorded by an array
    // literal so that a literal holding it need not walk it again; 0 when
    // unknown. Every change goes through `Value::mut_items`, which forgets
    // it, and a copy starts without it.
    uint16_t nesting = 0;
    std::vector<Value> items;
    explicit ListObject(std::vector<Value> v) : items(std::move(v)) {}
    // A copy is a plain list: a set's index is a cache it can rebuild.
    ListObject(const ListObject& other) : Object(other), items(other.items) {}
};
static_assert(sizeof(ListObject) == 40, "a list stays five words");

// The members of a large set by equality hash; the set natives define it.
struct SetMemberIndex;
void free_set_member_index(SetMemberIndex* index) noexcept;

// A Set's list with the index that answers membership in constant time.
// It is built on first need and published once; while the list is shared
// it is only read, and whoever holds the list alone changes both.
struct SetObject final : ListObject {
    std::atomic<SetMemberIndex*> index{nullptr};
    explicit SetObject(std::vector<Value> v) : ListObject(std::move(v)) { indexed_set = true; }
    ~SetObject() override { drop_index(); }
    void drop_index() noexcept {
        if (SetMemberIndex* old = index.exchange(nullptr, std::memory_order_acq_rel)) free_set_member_index(old);
    }
};

struct QueueObject final : Object {
    std::deque<Value> items;
    explicit QueueObject(std::deque<Value> v) : items(std::move(v)) {}
    QueueObject(const QueueObject&) = default;
};

struct DictObject final : Object {
    DictMap map;
    explicit DictObject(DictMap m) : map(std::move(m)) {}
    DictObject(const DictObject&) = default;
};

struct IntDictObject final : Object {
    IntDictMap map;
    explicit IntDictObject(IntDictMap m) : map(std::move(m)) {}
    IntDictObject(const IntDictObject&) = default;
};

// The shape of a FixedDict: its key list, shared and never changed.
struct KeyListObject final : Object {
    std::vector<StrRef> keys;
    explicit KeyListObject(std::vector<StrRef> k) : keys(std::move(k)) {}
    KeyListObject(const KeyListObject&) = default;
};

struct FixedDictObject final : Object {
    std::vector<Value> values;
    Ref<KeyListObject> keys;
    FixedDictObject(std::vector<Value> v, Ref<KeyListObject> k) : values(std::move(v)), keys(std::move(k)) {}
    FixedDictObject(const FixedDictObject&) = default;
    // Entry i is (keys[i], values[i]) for i below this count.
    size_t entry_count() const { return std::min(values.size(), keys->keys.size()); }
};

struct DenseIntObject final : Object {
    std::vector<std::optional<int64_t>> slots;
    explicit DenseIntObject(std::vector<std::optional<int64_t>> s) : slots(std::move(s)) {}
    DenseIntObject(const DenseIntObject&) = default;
};

struct DenseIntFullObject final : Object {
    std::vector<int64_t> slots;
    explicit DenseIntFullObject(std::vector<int64_t> s) : slots(std::move(s)) {}
    DenseIntFullObject(const DenseIntFullObject&) = default;
};

// Tagged (tag + fields) and Struct (name + fields).
struct RecordObject final : Object {
    // One more than the nesting depth of the record, recorded by a literal
    // as arrays record theirs; 0 when unknown. Every change goes through
    // `Value::mut_fields`, which forgets it, and a copy starts without it.
    uint16_t nesting = 0;
    // The number `struct_type_id` gave the name (0: none): records of one
    // type compare as one number. It fits the padding before the name.
    uint16_t type_id = 0;
    std::string name;
    DictMap fields;
    RecordObject(std::string n, DictMap f) : name(std::move(n)), fields(std::move(f)) {}
    RecordObject(const RecordObject& other)
        : Object(other), type_id(other.type_id), name(other.name), fields(other.fields) {}
};

struct StructDefObject final : Object {
    std::string name;
    std::vector<std::string> field_names;
    DictMap methods;
    StructDefObject(std::string n, std::vector<std::string> f, DictMap m)
        : name(std::move(n)), field_names(std::move(f)), methods(std::move(m)) {}
    StructDefObject(const StructDefObject&) = default;
};

// Return, Result and Option: one boxed value.
struct BoxObject final : Object {
    Value value;
    explicit BoxObject(Value v) : value(std::move(v)) {}
    BoxObject(const BoxObject&) = default;
};

struct ErrorObjectPayload final : Object {
    std::string message;
    std::vector<std::string> stack;
    std::optional<uint64_t> line;
    std::optional<Value> cause;
    ErrorObjectPayload(std::string m, std::vector<std::string> s, std::optional<uint64_t> l, std::optional<Value> c)
        : message(std::move(m)), stack(std::move(s)), line(l), cause(std::move(c)) {}
    ErrorObjectPayload(const ErrorObjectPayload&) = default;
};

// The cell holding a closure's captured environment, shared by every copy of
// the function value and locked around each copy in and out. The scopes
// module derives the concrete cell that holds the Environment.
struct ClosureCell : Object {
    std::mutex mutex;
};

// Function, AsyncFunction and GeneratorDef.
struct FunctionObject final : Object {
    std::vector<std::string> params;
    FunctionBodyHandle body;
    Ref<ClosureCell> closure;
    FunctionObject(std::vector<std::string> p, FunctionBodyHandle b, Ref<ClosureCell> c)
        : params(std::move(p)), body(std::move(b)), closure(std::move(c)) {}
    FunctionObject(const FunctionObject&) = default;
};

// A compiled function: the compiler module derives it with its chunk, the
// captured cells by name and the name-to-kind map, and answers what the
// value layer asks of them.
struct BytecodeChunk;
struct CompiledFunction : Object {
    virtual std::optional<std::string_view> chunk_name() const = 0;
    virtual size_t instruction_count() const = 0;
    virtual size_t captured_count() const = 0;
    // Equal chunks, identical cells under the same names, equal kind maps.
    virtual bool same_function(const CompiledFunction& other) const = 0;
};

// Tree-walker generator state; the interpreter derives it with the frame.
struct GeneratorState : Object {
    std::mutex mutex;
    bool exhausted = false;  // guarded by mutex
};

struct GeneratorObject final : Object {
    std::vector<std::string> params;
    Ref<GeneratorState> state;
    GeneratorObject(std::vector<std::string> p, Ref<GeneratorState> s) : params(std::move(p)), state(std::move(s)) {}
    GeneratorObject(const GeneratorObject&) = default;
};

struct IteratorObject final : Object {
    std::optional<uint64_t> limit;  // set by take(); a negative count wraps to no limit
    Value source;
    uint64_t index = 0;
    std::optional<Value> map_fn;
    std::optional<Value> filter_fn;
    explicit IteratorObject(Value src) : source(std::move(src)) {}
    IteratorObject(const IteratorObject&) = default;
};

// ---- host payloads: bases that their subsystems derive ----------------------

// Each carries the fields the debug form reads; kTag ties it to its variant.
struct BytecodeGeneratorState : Object {
    static constexpr ValueTag kTag = ValueTag::BytecodeGenerator;
    // Read by any holder at any time (print shows them), written by the one
    // resumer of the moment: the position of the next resumption (0 without
    // one), and whether the body has ended.
    std::atomic<uint64_t> ip{0};
    std::atomic<bool> exhausted{false};
    size_t param_count = 0;  // set at creation, never changed: shown by print
};
// The channel module derives the queue (interpreter/channels.cpp).
struct ChannelObject : Object {
    static constexpr ValueTag kTag = ValueTag::Channel;
};
// A script server's routes (matched in src/http_server/routes.cpp).
struct HttpRoute {
    std::string method;
    std::string path;  // a pattern when it holds a ':'
    Value handler;
};
struct HttpUploadRoute {
    std::string method;
    std::string path;
    std::string spool_directory;
    int64_t max_body_bytes = 0;  // 1 .. 64 MiB
    Value authorize_function;
    Value handler_function;
};
// A plain value: `route` and `route_upload` return a new server.
struct HttpServerObject : Object {
    static constexpr ValueTag kTag = ValueTag::HttpServer;
    std::string host;
    uint16_t port = 0;
    std::vector<HttpRoute> routes;
    std::vector<HttpUploadRoute> upload_routes;
};
struct HttpResponseObject : Object {
    static constexpr ValueTag kTag = ValueTag::HttpResponse;
    uint16_t status = 200;
    std::vector<uint8_t> body;
    std::vector<std::pair<std::string, std::string>> headers;
};
struct HttpStreamingResponseObject : Object {
    static constexpr ValueTag kTag = ValueTag::HttpStreamingResponse;
    uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
};
// An open (or closed) database connection; copies of the value share it.
struct DatabaseObject : Object {
    static constexpr ValueTag kTag = ValueTag::Database;
    explicit DatabaseObject(DatabaseHandle h) : handle(std::move(h)) {}
    DatabaseHandle handle;
};
// A connection pool, shared by every copy of the value.
struct DatabasePoolObject : Object {
    static constexpr ValueTag kTag = ValueTag::DatabasePool;
    explicit DatabasePoolObject(std::shared_ptr<DatabasePoolHandle> p) : pool(std::move(p)) {}
    std::shared_ptr<DatabasePoolHandle> pool;
};
struct ImageObject : Object {
    static constexpr ValueTag kTag = ValueTag::Image;
    std::string format;
    std::mutex mutex;
    uint32_t width = 0;   // guarded by mutex
    uint32_t height = 0;  // guarded by mutex
};
struct ZipArchiveObject : Object {
    static constexpr ValueTag kTag = ValueTag::ZipArchive;
    std::string path;
};
// Socket and TLS cells are defined by their families (net_sockets.hpp,
// tls_session.hpp); every copy of a value shares its cell, so closing
// through one copy closes them all.
struct SharedTcpStreamSocket;
struct SharedTcpListenerSocket;
struct SharedUdpSocket;
struct SharedTlsSession;
struct TlsServerContext;
struct TcpListenerObject : Object {
    static constexpr ValueTag kTag = ValueTag::TcpListener;
    std::string addr;
    std::shared_ptr<SharedTcpListenerSocket> socket;
};
struct TcpStreamObject : Object {
    static constexpr ValueTag kTag = ValueTag::TcpStream;
    std::string peer;
    std::shared_ptr<SharedTcpStreamSocket> socket;
};
struct TlsStreamObject : Object {
    static constexpr ValueTag kTag = ValueTag::TlsStream;
    std::string peer_address;
    std::string server_name;
    std::string protocol;
    std::string cipher;
    std::optional<std::string> peer_certificate_sha256;
    std::shared_ptr<SharedTlsSession> session;
    bool peer_verified = false;
};
struct TlsAcceptorObject : Object {
    static constexpr ValueTag kTag = ValueTag::TlsAcceptor;
    std::string certificate_sha256;
    std::string min_protocol;
    std::shared_ptr<TlsServerContext> context;
};
// The io family derives the mutex-guarded spool state, which every copy
// shares (native_functions/io/private.hpp).
struct PrivateSpoolObject : Object {
    static constexpr ValueTag kTag = ValueTag::PrivateSpool;
    std::string destination;
};
struct UdpSocketObject : Object {
    static constexpr ValueTag kTag = ValueTag::UdpSocket;
    std::string addr;
    std::shared_ptr<SharedUdpSocket> socket;
};
// ---- async payloads ----------------------------------------------------------

// What a promise delivers: a value, or an error message.
struct PromiseOutcome {
    Value value;                       // the result when `error` is empty
    std::optional<std::string> error;  // a rejection message

    static PromiseOutcome resolved(Value v) { return PromiseOutcome{std::move(v), std::nullopt}; }
    static PromiseOutcome rejected(std::string message) { return PromiseOutcome{Value(), std::move(message)}; }
    bool is_error() const { return error.has_value(); }
};

// The shared slot of a promise's one-shot channel (interpreter/promises.hpp).
struct OneShotState;

// The cloneable receiving side of a one-shot channel: every copy yields the
// same single outcome.
struct SharedReceiver {
    std::shared_ptr<OneShotState> channel;
};

// One lock-guarded part of shared async state. `poisoned` is set when a
// holder unwound with the lock held; lockers then report it by name.
template <typename T>
struct SharedAsyncState final : Object {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
    T content{};            // guarded by mutex
    SharedAsyncState() = default;
    explicit SharedAsyncState(T initial) : content(std::move(initial)) {}
};

// Three parts shared by every copy of the value; lock `is_polled` before
// `cached_result`, `receiver` alone.
struct PromiseObject final : Object {
    static constexpr ValueTag kTag = ValueTag::Promise;
    Ref<SharedAsyncState<std::optional<SharedReceiver>>> receiver;
    Ref<SharedAsyncState<bool>> is_polled;
    Ref<SharedAsyncState<std::optional<PromiseOutcome>>> cached_result;

    // No receiver, not polled, nothing cached.
    PromiseObject()
        : receiver(Ref<SharedAsyncState<std::optional<SharedReceiver>>>::make()),
          is_polled(Ref<SharedAsyncState<bool>>::make(false)),
          cached_result(Ref<SharedAsyncState<std::optional<PromiseOutcome>>>::make()) {}
};

// The task record behind a TaskHandle; the task runtime derives it
// (TaskControl, interpreter/tasks.hpp) with the parts only it touches.
struct TaskObject : Object {
    static constexpr ValueTag kTag = ValueTag::TaskHandle;
    Value promise;  // always a Promise once the task exists
    // Set once by cancellation, never cleared; shared with the task's runtime.
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    bool is_cancelled() const { return cancel_flag->load(std::memory_order_acquire); }
};

// Wraps a host payload in the value of its kind.
template <typename T>
    requires requires { T::kTag; }
Value host_value(Ref<T> object) noexcept {
    return Value::from_object(T::kTag, std::move(object));
}

// ---- constructors -----------------------------------------------------------

// The one immortal text of this content (tag Str), or builtin function
// value of this name (tag NativeFunction): made on first request, then
// shared by every thread for the rest of the process.
Value immortal_text_value(ValueTag tag, std::string_view text);
// Wraps an owned text in a fresh shared text without copying it.
Value value_string_from_owned(std::string text);
// Copies a text view into a fresh shared text.
Value value_string_from_str(std::string_view text);
Value value_secret(std::string text);
Value value_bytes(std::vector<uint8_t> bytes);
Value value_error(std::string message);
// An Error a script holds as data instead of raising it (the element of a
// URL that parallel_http could not fetch): its flag marks it, and the
// interpreter reads, binds and passes it like any value, as the VM does
// with every Error.
Value value_held_error(std::string message);
// What the interpreter propagates as a raised error: every ErrorObject and
// every Error that is not held.
inline bool is_raised_error(const Value& v) {
    return (v.is(ValueTag::Error) && !v.flag()) || v.is(ValueTag::ErrorObject);
}
Value value_error_object(std::string message, std::vector<std::string> stack, std::optional<uint64_t> line,
                         std::optional<Value> cause);
Value value_enum(std::string text);
Value value_native_function(std::string name);
// tag is Function, AsyncFunction or GeneratorDef.
Value value_function(ValueTag tag, std::vector<std::string> params, FunctionBodyHandle body,
                     Ref<ClosureCell> closure);
Value value_compiled_function(Ref<CompiledFunction> function);
Value value_generator(std::vector<std::string> params, Ref<GeneratorState> state);
Value value_iterator(Ref<IteratorObject> iterator);
Value value_return(Value inner);
Value value_ok(Value inner);
Value value_err(Value inner);
Value value_some(Value inner);
Value value_none();
Value value_array(std::vector<Value> items);
Value value_dense_int_dict(std::vector<Value> slots);
Value value_dense_int_dict_int(std::vector<std::optional<int64_t>> slots);
Value value_dense_int_dict_int_full(std::vector<int64_t> slots);
Value value_set(std::vector<Value> items);
Value value_stack(std::vector<Value> items);
Value value_queue(std::deque<Value> items);
Value value_int_dict(IntDictMap map);
Value value_fixed_dict(std::vector<Value> values, Ref<KeyListObject> keys);
Value value_tagged(std::string tag, DictMap fields);
Value value_struct(std::string name, DictMap fields);
Value value_struct_def(std::string name, std::vector<std::string> field_names, DictMap methods);


// The type name that operand and argument messages use ("int", "dict", ...).
const char* runtime_type_name(const Value& value);

// ---- inline definitions -----------------------------------------------------

inline const std::string& Value::text() const noexcept { return payload<StrObject>().text; }
inline std::string& Value::mut_text() {
    StrObject& s = mut_payload<StrObject>();
    s.cached_hash.store(0, std::memory_order_relaxed);
    s.cached_chars.store(0, std::memory_order_relaxed);
    return s.text;
}
inline const std::vector<Value>& Value::items() const noexcept { return payload<ListObject>().items; }
inline std::vector<Value>& Value::mut_items() {
    ListObject& list = mut_payload<ListObject>();
    if (list.indexed_set) static_cast<SetObject&>(list).drop_index();
    list.nesting = 0;
    return list.items;
}
inline const DictMap& Value::dict() const noexcept { return payload<DictObject>().map; }
inline DictMap& Value::mut_dict() { return mut_payload<DictObject>().map; }
inline DictMap& Value::mut_fields() {
    RecordObject& record = mut_payload<RecordObject>();
    record.nesting = 0;
    return record.fields;
}
inline const Value& Value::inner() const noexcept { return payload<BoxObject>().value; }

inline bool Value::is_truthy() const noexcept {
    switch (tag()) {
        case ValueTag::Bool: return i_ != 0;
        case ValueTag::Int: return i_ != 0;
        case ValueTag::Null: return false;
        case ValueTag::Float: return f_ != 0.0;
        case ValueTag::Str: return !text().empty();
        case ValueTag::Array: return !items().empty();
        case ValueTag::Dict: return !dict().empty();
        default: return is_truthy_slow();
    }
}

inline Equality Value::equals(const Value& other) const noexcept {
    if (tag() == ValueTag::Int && other.tag() == ValueTag::Int) {
        return i_ == other.i_ ? Equality::Equal : Equality::Unequal;
    }
    if (tag() == ValueTag::Str && other.tag() == ValueTag::Str) {
        if (obj_ == other.obj_) return Equality::Equal;
        return text() == other.text() ? Equality::Equal : Equality::Unequal;
    }
    return equals_slow(other);
}

}  // namespace zorv
