// The static shapes of the builtins as the checker reads them. An empty
// parameter list leaves a call unchecked; an untyped entry makes itself and
// every later parameter optional.
#include "type_checker/builtin_signatures.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "builtins/registry.hpp"

namespace zorv {

namespace {

using Entry = std::optional<Type>;  // absent: untyped parameter or unknown result

// The middle member of Type stays empty, as kind and arguments are all a composite needs here. The
// arguments are moved in, not copied again.
Type composite(Type::Kind kind, std::vector<Type> args) { return Type{kind, {}, std::move(args)}; }

// Several names sharing one signature, inserted in list order; a later
// insert of a name replaces the earlier entry.
void enter(SignatureTable& table, std::initializer_list<std::string_view> names, std::initializer_list<Entry> params,
           const Entry& result) {
    // The parameter list is copied into a new signature for each name, so names entered together
    // share no storage and one can be replaced later without changing the others.
    for (std::string_view name : names) table.insert_or_assign(std::string(name), FunctionSignature{params, result});
}

// Entered from one list each: one-argument math with (Float) -> Float and
// the type predicates with (_) -> Bool.
constexpr std::string_view kUnaryMath[] = {"abs", "sqrt", "floor", "ceil", "round",
                                           "sin", "cos",  "tan",   "log",  "exp"};
constexpr std::string_view kTypePredicates[] = {"is_int",   "is_float", "is_string", "is_secret", "is_array",
                                                "is_dict",  "is_bool",  "is_null",   "is_function"};

// The registry's host helpers: as many untyped parameters as the row's
// arity, result unknown.
template <size_t N>
void enter_host_helpers(SignatureTable& table, const std::array<FamilyNative, N>& rows) {
    for (const FamilyNative& row : rows) {
        // A vector built from a count holds that many absent entries: arity 2 gives the same list
        // as {_, _}, where both arguments are optional. Arity 0 gives an empty list, which leaves
        // the call unchecked instead of demanding that it has no arguments.
        table.insert_or_assign(std::string(row.name), FunctionSignature{std::vector<Entry>(row.arity), std::nullopt});
    }
}

void enter_core(SignatureTable& t) {
    // The absent entry, read by position: in a parameter list it is an untyped parameter, as the
    // last argument of enter() an unknown result. It also ends the required part of a list, so {S,
    // _} requires one argument and {_, S} requires none.
    const Entry _;
    // A is the type Any, not an absent entry. Both leave the argument's type open, but
    // bytes_is_ascii with {A} requires its argument, while len with {_} does not. Swapping one for
    // the other changes which calls are accepted.
    const Entry I = Type::simple(Type::Kind::Int), F = Type::simple(Type::Kind::Float),
                S = Type::simple(Type::Kind::String), B = Type::simple(Type::Kind::Bool),
                A = Type::simple(Type::Kind::Any);

    // Math.
    for (std::string_view name : kUnaryMath) enter(t, {name}, {F}, F);
    enter(t, {"pow", "min", "max"}, {F, F}, F);
    // Length and bytes.
    enter(t, {"len"}, {_}, I);
    enter(t, {"bytes_is_ascii"}, {A}, B);
    enter(t, {"byte_length"}, {A}, I);
    // Strings.
    enter(t,
          {"to_upper", "upper", "to_lower", "lower", "capitalize", "trim", "trim_start", "trim_end", "str_reverse",
           "slugify", "to_camel_case", "to_snake_case", "to_kebab_case"},
          {S}, S);
    enter(t, {"char_at"}, {S, I}, S);
    enter(t, {"is_empty"}, {S}, B);
    enter(t, {"count_chars"}, {S}, I);
    enter(t, {"contains"}, {A, A}, A);
    enter(t, {"substring"}, {S, I, I}, S);
    enter(t, {"replace_str", "replace"}, {S, S, S}, S);
    enter(t, {"starts_with", "ends_with"}, {S, S}, B);
    enter(t, {"index_of"}, {A, A}, I);
    enter(t, {"repeat"}, {S, F}, S);
    // The result is left unknown, so the table records neither an array nor an element type for
    // what split returns.
    enter(t, {"split"}, {S, S}, _);
    // The untyped first parameter makes the second optional too, although a type is recorded for
    // it.
    enter(t, {"join"}, {_, S}, S);
    // The third parameter is typed and therefore required for all five names; writing _ there
    // would make it optional and drop its type.
    enter(t, {"pad_left", "pad_start", "pad_right", "pad_end", "truncate"}, {S, I, S}, S);
    enter(t, {"lines", "words"}, {S}, _);
}

void enter_collections(SignatureTable& t) {
    const Entry _;
    const Entry I = Type::simple(Type::Kind::Int), S = Type::simple(Type::Kind::String),
                B = Type::simple(Type::Kind::Bool);
    const Entry S_or_I = composite(Type::Kind::Union, {*S, *I});

    // Arrays, dictionaries and ranges.
    enter(t, {"push", "append", "concat", "map", "filter", "find", "zip", "merge", "update"}, {_, _}, _);
    // A single untyped parameter is not the same as an empty list: the argument's type stays open,
    // but the call does not become unchecked.
    enter(t,
          {"pop", "clear", "sort", "reverse", "unique", "sum", "flatten", "enumerate", "keys", "values", "items",
           "invert"},
          {_}, _);
    // The Int in second place is recorded but not required, because the untyped entry before it
    // already makes all three parameters optional.
    enter(t, {"insert"}, {_, I, _}, _);
    enter(t, {"remove_at", "chunk", "take", "skip", "windows"}, {_, I}, _);
    enter(t, {"slice"}, {_, I, I}, _);
    enter(t, {"reduce"}, {_, _, _}, _);
    enter(t, {"any", "all"}, {_, _}, B);
    enter(t, {"has_key"}, {_, S_or_I}, I);
    enter(t, {"get", "get_default"}, {_, S_or_I, _}, _);
    // The empty list means that the arguments are not checked, not that range takes none.
    enter(t, {"range"}, {}, _);
    // Formatting.
    enter(t, {"format"}, {}, S);
    // Host helpers, in the registry's order.
    enter_host_helpers(t, WEB_DATA_NATIVES);
    // Order decides between duplicates: a name in both registry tables keeps the row from
    // PLATFORM_NATIVES, and a name entered by hand further down or in a later group replaces
    // either row.
    enter_host_helpers(t, PLATFORM_NATIVES);
    // Bytes and bit operations.
    enter(t, {"bytes", "bit_not"}, {_}, _);
    enter(t, {"bit_and", "bit_or", "bit_xor", "bit_shl", "bit_shr"}, {_, _}, _);
    // Generic HTTP request.
    enter(t, {"http_request"}, {}, _);
    enter(t, {"http_stream_collect"}, {_, _}, _);
}

void enter_data_and_runtime(SignatureTable& t) {
    const Entry _;
    const Entry I = Type::simple(Type::Kind::Int), F = Type::simple(Type::Kind::Float),
                S = Type::simple(Type::Kind::String), B = Type::simple(Type::Kind::Bool);

    // Data formats.
    enter(t, {"parse_json", "parse_toml", "parse_yaml", "parse_csv"}, {S}, _);
    enter(t, {"parse_xml_bounded"}, {S, _}, _);
    enter(t, {"to_json", "to_json_pretty", "to_toml", "to_yaml", "to_csv"}, {_}, S);
    // Conversions and type predicates.
    enter(t, {"to_int"}, {_}, I);
    enter(t, {"to_float"}, {_}, F);
    enter(t, {"to_string", "reveal", "type"}, {_}, S);
    enter(t, {"secret"}, {S}, _);
    enter(t, {"to_bool"}, {_}, B);
    // A name added to kTypePredicates gets its signature here, with no further line to write.
    for (std::string_view name : kTypePredicates) enter(t, {name}, {_}, B);
    // Assertions.
    enter(t, {"assert", "assert_equal", "assert_contains"}, {_, _}, B);
    enter(t, {"assert_true", "assert_false"}, {B}, B);
    // Debugging, random values, PDF rendering.
    enter(t, {"debug", "clear_random_seed"}, {}, _);
    // Leaving the list empty turns off the argument check but not the result type: random is still
    // known to give a Float.
    enter(t, {"random"}, {}, F);
    enter(t, {"random_int"}, {F, F}, F);
    enter(t, {"random_choice"}, {_}, _);
    enter(t, {"uuid_v4"}, {}, S);
    enter(t, {"random_id"}, {I}, S);
    enter(t, {"secure_random_token", "set_random_seed"}, {I}, _);
    enter(t, {"pdf_render_html"}, {S, _, _}, _);
    // The last parameter keeps its String type but is optional, since it follows untyped entries.
    // A list cannot express a required parameter after an optional one.
    enter(t, {"pdf_render_html_to_file"}, {S, _, _, S}, _);
    // Time.
    enter(t, {"now", "current_timestamp", "time", "performance_now", "time_us", "time_ns"}, {}, F);
    enter(t, {"now_utc"}, {}, S);
    enter(t, {"now_unix", "now_utc_seconds"}, {}, I);
    enter(t, {"format_duration"}, {F}, S);
    enter(t, {"elapsed"}, {F, F}, F);
    enter(t, {"format_date"}, {F, S}, S);
    enter(t, {"format_date_tz"}, {F, S, S}, S);
    enter(t, {"parse_date"}, {S, S}, F);
    enter(t, {"parse_datetime"}, {S}, F);
    // Environment, key-value store, arguments, process control.
    enter(t, {"env", "kv_get"}, {S}, S);
    enter(t, {"kv_set"}, {S, S}, B);
    enter(t, {"args"}, {}, _);
    enter(t, {"exit", "sleep"}, {F}, _);
    enter(t, {"execute"}, {S, _}, S);
    // Has the same parameters as execute but an unknown result, so the two need separate calls:
    // enter() gives all its names a single result.
    enter(t, {"execute_status"}, {S, _}, _);
}

void enter_files(SignatureTable& t) {
    const Entry _;
    const Entry I = Type::simple(Type::Kind::Int), S = Type::simple(Type::Kind::String),
                B = Type::simple(Type::Kind::Bool), A = Type::simple(Type::Kind::Any);

    // Paths and files, the confined family, private spools, file-stream
    // encryption.
    enter(t, {"join_path"}, {}, S);
    enter(t, {"dirname", "basename", "read_file"}, {S}, S);
    enter(t, {"path_exists", "path_is_absolute", "file_exists", "create_dir", "delete_file"}, {S}, B);
    // Six typed entries make all six arguments required. The result is the type Any, not the
    // unknown result that list_dir_page has.
    enter(t, {"list_dir_beneath"}, {S, S, S, S, I, I}, A);
    enter(t, {"copy_file_beneath"}, {S, S, S, S, I}, A);
    enter(t, {"sha256_file_beneath", "read_binary_file_beneath", "digest_file_beneath", "read_binary_prefix_beneath"},
          {S, S, I}, A);
    enter(t, {"read_file_beneath"}, {S, S, I}, S);
    enter(t, {"write_file"}, {S, S, _}, B);
    enter(t, {"sync_directory_beneath", "append_file", "rename_file", "copy_file"}, {S, S}, B);
    enter(t, {"write_file_atomic_beneath"}, {S, S, _, _}, B);
    // Requires just the first argument, whereas write_file requires two because its second entry
    // is typed.
    enter(t, {"write_file_atomic"}, {S, _, _}, B);
    enter(t, {"io_write_private_file"}, {S, _, I}, _);
    enter(t, {"io_private_spool_open"}, {S, I, I}, _);
    enter(t, {"io_private_spool_write"}, {_, _}, _);
    // The first entry is absent, so all five parameters are optional, including the four that
    // carry types.
    enter(t, {"io_private_spool_write_file_range"}, {_, S, I, I, S}, _);
    enter(t, {"io_private_spool_finish", "io_private_spool_abort"}, {_}, _);
    enter(t, {"aes_encrypt_file_stream"}, {S, S, S, I}, _);
    enter(t, {"aes_decrypt_file_stream"}, {S, S, S}, _);
    enter(t, {"read_lines", "list_dir"}, {S}, _);
    enter(t, {"jsonl_query"}, {S, _}, _);
    enter(t, {"list_dir_page"}, {S, S, I, S}, _);
    enter(t, {"file_size"}, {S}, I);
    enter(t, {"publish_file_noreplace"}, {S, S}, _);
    // Regular expressions.
    enter(t, {"regex_match"}, {S, S}, B);
    enter(t, {"regex_find_all", "regex_split"}, {S, S}, _);
    enter(t, {"regex_replace"}, {S, S, S}, S);
}

void enter_network_and_data(SignatureTable& t) {
    const Entry _;
    const Entry I = Type::simple(Type::Kind::Int), S = Type::simple(Type::Kind::String),
                B = Type::simple(Type::Kind::Bool);

    // HTTP client calls and HTTP server objects.
    enter(t, {"http_get", "http_delete"}, {S}, _);
    enter(t, {"http_post", "http_put"}, {S, S}, _);
    enter(t, {"http_server"}, {I}, _);
    enter(t, {"http_listen"}, {S, I}, _);
    enter(t, {"http_response"}, {I, S}, _);
    enter(t, {"json_response"}, {I, _}, _);
    enter(t, {"redirect_response"}, {S, _}, _);
    enter(t, {"set_header"}, {_, S, S}, _);
    enter(t, {"set_headers"}, {_, _}, _);
    // Databases.
    enter(t, {"db_connect", "db_connect_readonly", "db_connect_postgres_tls"}, {S, S}, _);
    enter(t, {"db_execute", "db_query"}, {_, S, _}, _);
    enter(t, {"db_close"}, {_}, B);
    enter(t, {"db_pool", "db_pool_postgres_tls"}, {S, S, _}, _);
    enter(t,
          {"db_pool_acquire", "db_pool_stats", "db_pool_close", "db_begin", "db_begin_immediate", "db_commit",
           "db_rollback"},
          {_}, _);
    enter(t, {"db_pool_release"}, {_, _}, B);
    enter(t, {"db_last_insert_id"}, {_}, I);
    // Binary files, HTTP transfers, tokens, OAuth, HTML responses.
    enter(t, {"write_binary_file"}, {S, _, _}, B);
    enter(t, {"http_get_stream"}, {S}, _);
    enter(t, {"http_download_file", "http_upload_file"}, {S, S, _}, _);
    // The untyped first parameter lifts the requirement from the second as well, so this entry is
    // looser than jwt_decode and jwt_verify with {S, S}.
    enter(t, {"jwt_encode"}, {_, S}, S);
    enter(t, {"jwt_decode"}, {S, S}, _);
    enter(t, {"jwt_verify"}, {S, S}, B);
    enter(t, {"oauth2_auth_url"}, {S, S, S, S}, S);
    enter(t, {"oauth2_get_token"}, {S, S, S, S, S}, _);
    enter(t, {"html_response"}, {I, S}, _);
    // Sets, queues and stacks.
    enter(t,
          {"Set", "set_to_array", "Queue", "queue_dequeue", "queue_peek", "queue_to_array", "Stack", "stack_pop",
           "stack_peek", "stack_to_array"},
          {_}, _);
    enter(t, {"set_add", "set_remove", "set_union", "set_intersect", "set_difference", "queue_enqueue", "stack_push"},
          {_, _}, _);
    enter(t, {"set_has"}, {_, _}, B);
    enter(t, {"queue_is_empty", "stack_is_empty"}, {_}, B);
    // Images.
    enter(t, {"load_image"}, {S}, _);
    // Two arguments are required and the three untyped ones after them are optional.
    enter(t, {"gif_to_webp"}, {S, S, _, _, _}, B);
}

void enter_system(SignatureTable& t) {
    const Entry _;
    const Entry I = Type::simple(Type::Kind::Int), F = Type::simple(Type::Kind::Float),
                S = Type::simple(Type::Kind::String), B = Type::simple(Type::Kind::Bool),
                A = Type::simple(Type::Kind::Any);

    // Console, parsing, errors.
    enter(t, {"print"}, {}, _);
    enter(t, {"input"}, {S}, S);
    enter(t, {"read_stdin"}, {I}, S);
    enter(t, {"parse_int"}, {S}, I);
    enter(t, {"parse_float"}, {S}, F);
    enter(t, {"throw"}, {_}, _);
    // Environment variables and argument parsing.
    enter(t, {"env_or"}, {S, S}, S);
    enter(t, {"env_int"}, {S}, I);
    enter(t, {"env_float"}, {S}, F);
    enter(t, {"env_bool"}, {S}, B);
    enter(t, {"env_required"}, {S}, S);
    enter(t, {"env_set"}, {S, S}, _);
    enter(t, {"env_list", "arg_parser"}, {}, _);
    // Archives and compression.
    enter(t, {"zip_create"}, {S}, _);
    enter(t, {"zip_add_file", "zip_add_dir"}, {_, S}, _);
    enter(t, {"zip_close", "gzip_compress"}, {_}, _);
    enter(t, {"unzip"}, {S, S}, B);
    enter(t, {"gzip_decompress", "zip_single_file_read"}, {_, I}, _);
    // Hashes, HMAC, passwords.
    enter(t, {"sha256", "md5", "md5_file", "sha256_file", "hash_password"}, {S}, S);
    enter(t, {"hmac_sha256"}, {S, S}, S);
    enter(t, {"hmac_sha256_verify"}, {S, S, S}, B);
    enter(t, {"sha256_file_range"}, {S, I, I}, S);
    enter(t, {"decode_file_range_info"}, {S, I, I, S, I, I}, A);
    enter(t, {"decode_text_file_range_info"}, {S, I, I, S, S, I, I}, A);
    enter(t, {"sha256_canonical_text_file_range"}, {S, I, I, S}, S);
    enter(t, {"verify_password"}, {S, S}, B);
    // Processes, working directory, path queries.
    enter(t, {"spawn_process", "pipe_commands"}, {A, _}, _);
    // The empty list leaves path_join's arguments open, and os_getcwd shares the entry, so
    // arguments passed to it go unchecked too.
    enter(t, {"os_getcwd", "path_join"}, {}, S);
    enter(t, {"os_chdir", "os_rmdir", "path_is_dir", "path_is_file", "path_is_symlink"}, {S}, B);
    enter(t, {"os_environ"}, {}, _);
    enter(t, {"path_absolute", "path_extension"}, {S}, S);
    // Encodings.
    enter(t, {"encode_base64"}, {_}, S);
    enter(t, {"decode_base64"}, {S}, _);
    enter(t, {"decode_base64_utf8", "encode_uri_component", "decode_uri_component"}, {S}, S);
    enter(t, {"decode_charset"}, {_, S, I}, S);
    // Binary and positional I/O.
    enter(t, {"read_binary_file", "http_get_binary", "io_file_metadata"}, {S}, _);
    enter(t, {"io_read_bytes", "io_seek_read", "io_set_permissions"}, {S, I}, _);
    enter(t, {"io_write_bytes", "io_append_bytes"}, {S, _}, B);
    enter(t, {"io_read_at"}, {S, I, I}, _);
    enter(t, {"io_write_at"}, {S, I, _}, B);
    enter(t, {"io_truncate"}, {S, I}, B);
    enter(t, {"io_copy_range"}, {S, S, I, _}, B);
}

void enter_async(SignatureTable& t) {
    const Entry _;
    const Entry I = Type::simple(Type::Kind::Int);
    // Kept as a plain Type because composite() takes types; A below is the same type wrapped as an
    // entry.
    const Type any = Type::simple(Type::Kind::Any);
    // These are initialised from left to right, and array_promise dereferences any_array, so
    // any_array has to come earlier in the list. The types nest: array_promise is a Promise of an
    // Array of Any.
    const Entry A = any, any_array = composite(Type::Kind::Array, {any}),
                any_promise = composite(Type::Kind::Promise, {any}),
                array_promise = composite(Type::Kind::Promise, {*any_array});

    // Async tasks, promises, channels, parallel maps.
    enter(t, {"async_sleep"}, {I}, any_promise);
    enter(t, {"await_task"}, {A}, any_promise);
    enter(t, {"promise_all", "await_all"}, {any_array, _}, array_promise);
    enter(t, {"channel"}, {}, _);
    enter(t, {"parallel_http", "promise_wait"}, {_}, _);
    // The array and the second argument are required, the third is optional. par_each takes the
    // same parameters but gives a Promise of Any, hence its own call.
    enter(t, {"parallel_map", "par_map"}, {any_array, A, _}, array_promise);
    enter(t, {"par_each"}, {any_array, A, _}, any_promise);
    enter(t, {"set_task_pool_size"}, {I}, I);
    enter(t, {"get_task_pool_size"}, {}, I);
}

}  // namespace

// Fills the function table group by group, then adds the two constants. Entries are assigned, not
// just inserted, so a signature already in the table under one of these names is replaced, and
// between groups the later one wins. Run it before register_remaining_builtin_names(), which
// copies from the entries made here.
void register_builtin_signatures(SignatureTable& functions, VariableTypeTable& variables) {
    enter_core(functions);
    enter_collections(functions);
    enter_data_and_runtime(functions);
    enter_files(functions);
    enter_network_and_data(functions);
    enter_system(functions);
    enter_async(functions);
    // Constants live in the variable table, apart from the function signatures, so they are read
    // as Float values and not as calls.
    variables.insert_or_assign("PI", Type::simple(Type::Kind::Float));
    variables.insert_or_assign("E", Type::simple(Type::Kind::Float));
}

// Gives the registry's other names an entry, so that each name it lists is in the table
// afterwards. Run on an empty table, it would find no signatures to copy and would leave the calls
// unchecked.
void register_remaining_builtin_names(SignatureTable& functions) {
    for (std::string_view name : builtin_function_names()) {
        // A signature entered by hand takes precedence; without this test the lookup below would
        // be wasted, as emplace does not replace an existing key.
        if (functions.contains(std::string(name))) continue;
        // An alias takes the signature of its canonical name. If that name has no entry at this
        // point, the alias gets a default signature with an empty parameter list, even when the
        // canonical name follows later in the loop.
        auto canonical = functions.find(std::string(canonical_builtin_name(name)));
        // The conditional yields a copy of the signature before the insertion starts, so growing
        // the table cannot disturb the entry being copied.
        functions.emplace(std::string(name), canonical != functions.end() ? canonical->second : FunctionSignature{});
    }
}

}  // namespace zorv
