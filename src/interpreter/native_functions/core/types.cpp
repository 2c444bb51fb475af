// `type` and the `is_` predicates of the core family.
#include "interpreter/native_functions/core/core.hpp"
#include "interpreter/value_ops.hpp"

#include <array>

namespace zorv {

namespace {

const char* tag_type_name(ValueTag tag) {
    // Tags that differ only in how a value is stored share a name, so the six dictionary tags all
    // read "dict". There is no default case, which lets a compiler warn about a tag without a
    // name.
    switch (tag) {
        case ValueTag::Tagged: return "tagged";
        case ValueTag::Int: return "int";
        case ValueTag::Float: return "float";
        case ValueTag::Str: return "string";
        case ValueTag::Secret: return "secret";
        case ValueTag::Bool: return "bool";
        case ValueTag::Null: return "null";
        case ValueTag::Bytes: return "bytes";
        case ValueTag::Function:
        case ValueTag::NativeFunction:
        case ValueTag::BytecodeFunction: return "function";
        // Async functions have a name of their own, so a script comparing with "function" does not
        // match them.
        case ValueTag::AsyncFunction: return "asyncfunction";
        case ValueTag::BytecodeGenerator:
        case ValueTag::Generator: return "generator";
        case ValueTag::ArrayMarker: return "arraymarker";
        case ValueTag::Return: return "return";
        case ValueTag::Error:
        case ValueTag::ErrorObject: return "error";
        case ValueTag::Enum: return "enum";
        case ValueTag::Struct: return "struct";
        case ValueTag::StructDef: return "structdef";
        case ValueTag::Array: return "array";
        case ValueTag::Dict:
        case ValueTag::FixedDict:
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict:
        case ValueTag::DenseIntDictInt:
        case ValueTag::DenseIntDictIntFull: return "dict";
        case ValueTag::Set: return "set";
        case ValueTag::Queue: return "queue";
        case ValueTag::Stack: return "stack";
        case ValueTag::Channel: return "channel";
        case ValueTag::HttpServer: return "httpserver";
        case ValueTag::HttpResponse:
        case ValueTag::HttpStreamingResponse: return "httpresponse";
        case ValueTag::Database: return "database";
        case ValueTag::DatabasePool: return "databasepool";
        case ValueTag::Image: return "image";
        case ValueTag::ZipArchive: return "ziparchive";
        case ValueTag::TcpListener: return "tcplistener";
        case ValueTag::TcpStream: return "tcpstream";
        case ValueTag::TlsStream: return "tlsstream";
        case ValueTag::TlsAcceptor: return "tlsacceptor";
        case ValueTag::PrivateSpool: return "privatespool";
        case ValueTag::UdpSocket: return "udpsocket";
        case ValueTag::Result: return "result";
        case ValueTag::Option: return "option";
        case ValueTag::GeneratorDef: return "generatordef";
        case ValueTag::Iterator: return "iterator";
        case ValueTag::Promise: return "promise";
        case ValueTag::TaskHandle: return "taskhandle";
    }
    // The answer for a tag value not listed above. It also means the table in type_name_value gets
    // a text for each index.
    return "value";
}

}  // namespace

// Makes the names available outside this file's unnamed namespace, as a constant that the caller
// must not free.
const char* core_type_name(const Value& value) { return tag_type_name(value.tag()); }

namespace {


// The predicate of an `is_` name that checks its own count; `is_secret`
// and `is_truthy` have signatures and never come here with a wrong count.
bool holds_kind(std::string_view name, const Value& v) {
    ValueTag tag = v.tag();
    // The letter after "is_" selects the test, so the name must already be one that core_part
    // admits. Two letters serve two names each, "f" for is_float and is_function and "s" for
    // is_string and is_secret, and those compare the whole name. A new predicate starting with a
    // letter in use needs the same treatment, or it would be answered by the existing case.
    switch (name[3]) {
        case 'i': return tag == ValueTag::Int;
        case 'f': return name == "is_float" ? tag == ValueTag::Float
                                            : tag == ValueTag::Function || tag == ValueTag::NativeFunction;
        case 's': return name == "is_string" ? tag == ValueTag::Str : tag == ValueTag::Secret;
        case 'b': return tag == ValueTag::Bool;
        case 'n': return tag == ValueTag::Null;
        case 'a': return tag == ValueTag::Array;
        case 'd': return is_dict_kind(tag);
        default: return v.is_truthy();  // is_truthy
    }
}

// `type` is common in checks inside loops; each name is built once and
// shared (a shared text is copied before anyone changes it).
Value type_name_value(const Value& v) {
    // Built on the first call; C++ makes the initialization of a local static run once even when
    // threads arrive together. The index is the numeric tag, so the tags must run from 0 to
    // kValueTagCount - 1 without going past the end.
    static const std::array<Value, kValueTagCount> names = [] {
        std::array<Value, kValueTagCount> built;
        for (size_t i = 0; i < kValueTagCount; ++i) {
            built[i] = value_string_from_str(tag_type_name(static_cast<ValueTag>(i)));
        }
        return built;
    }();
    return names[static_cast<size_t>(v.tag())];
}

}  // namespace

NativeOutcome call_core_type_native(std::string_view name, std::span<const Value> args) {
    // `type` reads args[0] at once and so needs at least one argument on entry.
    if (name == "type") return type_name_value(args[0]);
    // A predicate called with nothing answers false, while one called with two or more arguments
    // fails. This test also makes args[0] valid for holds_kind.
    if (args.empty()) return Value::from_bool(false);
    if (args.size() > 1) return native_failure(std::string(name) + "() expects 1 argument");
    return Value::from_bool(holds_kind(name, args[0]));
}

}  // namespace zorv
