/*
 * Supplies the global names a script starts with and binds them into an environment. Data flows
 * one way: the three name arrays feed a process-wide table that pairs each name with its value,
 * that table fills one ready-made scope, and an environment receives either a copy of the scope or
 * the table's entries one by one. The table and the scope are built on first use and only read
 * afterwards. A family native stands both in the main list and in its own table, and the builder
 * takes it from the latter so that it is added once.
 */
#include "builtins/registry.hpp"


#include "interpreter/environment.hpp"

namespace zorv {

// Positions in the group comments count from 1, so "abs" at 4 is BUILTIN_NAMES[3] and "len" at 33
// is BUILTIN_NAMES[32]; inserting a name shifts the later ranges. The size is fixed in the header
// and has to change with the list: one name too many does not compile, while one too few does,
// leaving an empty name at the end that would be registered like the others.
const std::array<std::string_view, kBuiltinNameCount> BUILTIN_NAMES = {
    // 1 to 3: output
    "print", "println", "eprint",
    // 4 to 16: numbers
    "abs", "sqrt", "pow", "floor", "ceil", "round", "min", "max", "sin", "cos", "tan", "log", "exp",
    // 17 to 22: bit operations
    "bit_and", "bit_or", "bit_xor", "bit_not", "bit_shl", "bit_shr",
    // 23 to 27: vectors
    "vec_dot", "vec_norm", "vec_normalize", "vec_cosine", "vec_top_k",
    // 28 to 32: AI message helpers
    "ai_count_tokens", "ai_fit_context", "ai_text", "ai_image_url", "ai_message",
    // 33 to 34: length and iteration
    "len", "__vm_for_iterable",
    // 35 to 76: strings and text rendering
    "substring", "substr", "to_upper", "upper", "to_lower", "lower", "capitalize", "escape_xml",
    "render_markdown", "render_listing_card", "render_layout_native", "trim", "trim_start", "trim_end",
    "contains", "replace_str", "replace", "split", "join", "ssg_render_pages", "ssg_build_output_paths",
    "ssg_render_and_write_pages", "ssg_read_render_and_write_pages", "starts_with", "ends_with", "pad_left",
    "pad_right", "pad_start", "pad_end", "lines", "words", "str_reverse", "slugify", "truncate",
    "to_camel_case", "to_snake_case", "to_kebab_case", "index_of", "repeat", "char_at", "is_empty",
    "count_chars",
    // 77 to 104: arrays and sequences
    "push", "append", "pop", "insert", "remove", "remove_at", "clear", "slice", "concat", "map", "filter",
    "reduce", "find", "sort", "reverse", "unique", "sum", "any", "all", "chunk", "flatten", "zip",
    "enumerate", "take", "skip", "windows", "range", "format",
    // 105 to 113: dictionaries
    "keys", "values", "items", "has_key", "get", "merge", "invert", "update", "get_default",
    // 114 to 115: console input
    "input", "read_stdin",
    // 116 to 144: conversions, type tests and checks
    "parse_int", "parse_float", "to_int", "to_float", "to_string", "str", "secret", "reveal", "to_bool",
    "bytes", "bytes_is_ascii", "byte_length", "dict", "array", "error", "type", "type_of", "is_truthy",
    "is_int", "is_float", "is_string", "is_secret", "is_bool", "is_array", "is_dict", "is_null",
    "is_function", "assert", "debug",
    // 145 to 188: files and byte I/O
    "read_file", "read_file_lossy", "read_file_beneath", "sha256_file_beneath", "copy_file_beneath",
    "list_dir_beneath", "read_binary_file_beneath", "digest_file_beneath", "read_binary_prefix_beneath",
    "write_file", "write_file_atomic", "sync_directory_beneath", "write_file_atomic_beneath", "append_file",
    "file_exists", "read_lines", "jsonl_query", "list_dir", "list_dir_page", "create_dir", "file_size",
    "delete_file", "rename_file", "publish_file_noreplace", "copy_file", "read_binary_file",
    "write_binary_file", "io_read_bytes", "io_write_bytes", "io_append_bytes", "io_read_at", "io_write_at",
    "io_seek_read", "io_file_metadata", "io_set_permissions", "io_write_private_file",
    "io_private_spool_open", "io_private_spool_write", "io_private_spool_write_file_range",
    "io_private_spool_finish", "io_private_spool_abort", "io_truncate", "io_copy_range", "parse_json",
    // 189 to 212: web-data and platform natives
    "http_get_file_response", "xml_file_select", "http_destination_check", "process_usage", "rate_limit_wait",
    "regular_file_digest", "jsonl_wrap_array", "html_tokens", "url_normalize", "url_components",
    "decode_text_lossy", "text_file_read", "json_file_read", "json_file_write", "jsonl_read_chunk",
    "jsonl_write", "jsonl_sort", "file_lock", "file_unlock", "symlink_atomic", "exec_process", "path_owned",
    "create_temp_dir", "publish_directory_noreplace",
    // 213 to 238: data formats, encodings and random values
    "parse_xml_bounded", "to_json", "to_json_pretty", "json_schema_validate", "pdf_render_html",
    "pdf_render_html_to_file", "parse_toml", "to_toml", "parse_yaml", "to_yaml", "parse_csv", "to_csv",
    "encode_base64", "decode_base64", "decode_base64_utf8", "decode_charset", "encode_uri_component",
    "decode_uri_component", "random", "random_int", "random_choice", "uuid_v4", "random_id",
    "secure_random_token", "set_random_seed", "clear_random_seed",
    // 239 to 253: time
    "now", "now_utc", "now_unix", "now_utc_seconds", "current_timestamp", "time", "performance_now",
    "time_us", "time_ns", "format_duration", "elapsed", "format_date", "format_date_tz", "parse_date",
    "parse_datetime",
    // 254 to 284: environment, arguments, processes and paths
    "env", "env_or", "env_int", "env_float", "env_bool", "env_required", "kv_set", "kv_get", "env_set",
    "env_list", "args", "arg_parser", "exit", "sleep", "execute", "execute_status", "os_getcwd", "os_chdir",
    "os_rmdir", "os_environ", "join_path", "dirname", "basename", "path_exists", "path_is_absolute",
    "path_join", "path_absolute", "path_is_dir", "path_is_file", "path_is_symlink", "path_extension",
    // 285 to 288: regular expressions
    "regex_match", "regex_find_all", "regex_replace", "regex_split",
    // 289 to 317: HTTP, AI requests, tokens and responses
    "http_get", "http_request", "http_stream_collect", "http_post", "http_put", "http_delete",
    "http_get_binary", "http_download_file", "http_upload_file", "ai_request_hash", "ai_chat",
    "ai_stream_chat", "ai_embedding", "ai_tool_loop", "parallel_http", "jwt_encode", "jwt_decode",
    "jwt_verify", "oauth2_auth_url", "oauth2_get_token", "http_get_stream", "http_server", "http_listen",
    "http_response", "json_response", "html_response", "redirect_response", "set_header", "set_headers",
    // 318 to 334: databases
    "db_connect", "db_connect_postgres_tls", "db_connect_readonly", "db_execute", "db_query", "db_close",
    "db_pool", "db_pool_postgres_tls", "db_pool_acquire", "db_pool_release", "db_pool_stats", "db_pool_close",
    "db_begin", "db_begin_immediate", "db_commit", "db_rollback", "db_last_insert_id",
    // 335 to 356: sets, queues and stacks
    "Set", "set_add", "set_has", "set_remove", "set_union", "set_intersect", "set_difference", "set_to_array",
    "Queue", "queue_enqueue", "queue_dequeue", "queue_peek", "queue_size", "queue_is_empty", "queue_to_array",
    "Stack", "stack_push", "stack_pop", "stack_peek", "stack_size", "stack_is_empty", "stack_to_array",
    // 357 to 362: channels and shared state
    "channel", "shared_set", "shared_get", "shared_has", "shared_delete", "shared_add_int",
    // 363 to 382: async tasks and parallel maps
    "async_sleep", "async_timeout", "async_http_get", "async_http_post", "async_read_file",
    "async_read_files", "async_write_file", "async_write_files", "spawn_task", "await_task", "cancel_task",
    "Promise.all", "promise_all", "await_all", "promise_wait", "parallel_map", "par_map", "par_each",
    "set_task_pool_size", "get_task_pool_size",
    // 383 to 386: assertions
    "assert_equal", "assert_true", "assert_false", "assert_contains",
    // 387 to 396: images, archives and compression
    "load_image", "gif_to_webp", "zip_create", "zip_add_file", "zip_add_dir", "zip_close", "unzip",
    "gzip_compress", "gzip_decompress", "zip_single_file_read",
    // 397 to 420: hashes and cryptography
    "sha256", "hmac_sha256", "hmac_sha256_verify", "sha256_file", "sha256_file_range",
    "decode_file_range_info", "decode_text_file_range_info", "sha256_canonical_text_file_range", "md5",
    "md5_file", "hash_password", "verify_password", "aes_encrypt", "aes_decrypt", "aes_encrypt_bytes",
    "aes_decrypt_bytes", "aes_encrypt_file_stream", "aes_decrypt_file_stream", "rsa_generate_keypair",
    "rsa_public_key_info", "rsa_encrypt", "rsa_decrypt", "rsa_sign", "rsa_verify",
    // 421 to 422: processes
    "spawn_process", "pipe_commands",
    // 423 to 440: IP addresses and sockets
    "ip_cidr_contains", "ip_classify", "tcp_bind_probe", "tcp_listen", "tcp_accept", "tcp_connect",
    "tcp_connect_bound", "tcp_send", "tcp_send_file_range", "tcp_receive", "tcp_close", "tcp_set_nonblocking",
    "tcp_info", "tcp_set_timeouts", "udp_bind", "udp_send_to", "udp_receive_from", "udp_close",
    // 441 to 446: DNS
    "dns_lookup_a", "dns_lookup_aaaa", "dns_lookup_mx", "dns_lookup_txt", "dns_lookup_ptr", "dns_lookup_tlsa",
    // 447 to 455: TLS
    "tls_connect", "tls_upgrade_client", "tls_acceptor", "tls_upgrade_server", "tls_send",
    "tls_send_file_range", "tls_receive", "tls_close", "tls_info",
};

// Row order is registration order. Each name also has to be in BUILTIN_NAMES, or it would be bound
// without showing up in builtin_function_names(). The length 19 is repeated in the header's
// declaration and the two must agree. The double braces are needed because the elements are brace
// lists themselves.
const std::array<FamilyNative, 19> WEB_DATA_NATIVES = {{
    {"http_get_file_response", 3},
    {"xml_file_select", 2},
    {"http_destination_check", 1},
    {"process_usage", 0},
    {"rate_limit_wait", 2},
    {"regular_file_digest", 2},
    {"jsonl_wrap_array", 5},
    {"html_tokens", 2},
    {"url_normalize", 3},
    {"url_components", 1},
    {"decode_text_lossy", 3},
    {"text_file_read", 2},
    {"json_file_read", 2},
    {"json_file_write", 3},
    {"jsonl_read_chunk", 4},
    {"jsonl_write", 4},
    {"jsonl_sort", 4},
    {"create_temp_dir", 2},
    {"publish_directory_noreplace", 2},
}};

// Registered after all other names, so "path_owned" is the final entry of the binding table. As
// above, the names are repeated in BUILTIN_NAMES and the length in the header.
const std::array<FamilyNative, 5> PLATFORM_NATIVES = {{
    {"file_lock", 2},
    {"file_unlock", 1},
    {"symlink_atomic", 2},
    {"exec_process", 2},
    {"path_owned", 1},
}};

std::vector<std::string_view> builtin_function_names() {
    return std::vector<std::string_view>(BUILTIN_NAMES.begin(), BUILTIN_NAMES.end());
}

namespace {

// The seven globals bound to the native function of another name. `substr`
// is not among them: it keeps its own name and is resolved at call time.
std::string_view registration_target(std::string_view name) {
    // One step is enough, as no target here is itself an alias. The global keeps the name tested
    // while its value is made under the name returned: add("pad_start") stores an entry
    // "pad_start" holding the native function "pad_left".
    if (name == "println") return "print";
    if (name == "pad_start") return "pad_left";
    if (name == "pad_end") return "pad_right";
    if (name == "str") return "to_string";
    if (name == "type_of") return "type";
    if (name == "now_utc_seconds") return "now_unix";
    if (name == "time") return "current_timestamp";
    return name;
}

// A plain scan over 24 rows will do, since it runs only during the single build of the binding
// table. A true answer makes the main loop there leave the name to the family loops.
bool is_family_native(std::string_view name) {
    for (const FamilyNative& row : WEB_DATA_NATIVES) {
        if (row.name == name) return true;
    }
    for (const FamilyNative& row : PLATFORM_NATIVES) {
        if (row.name == name) return true;
    }
    return false;
}

struct Registration {
    // Has no storage of its own; it stays valid as long as the table because the names come from
    // string literals, in the arrays above or in the calls to add.
    std::string_view name;
    Value value;
};

// The 458 bindings in registration order, made once: every interpreter of
// the process (tasks and route handlers included) shares these immutable
// native-function values instead of building its own. Never freed, so no
// exit-time destructor races a thread that still runs.
const std::vector<Registration>& registrations() {
    // The language runs a static local's initializer once and makes threads that arrive meanwhile
    // wait, so no lock is needed. Holding a pointer instead of a vector is what keeps the
    // destructor from running at exit.
    static const std::vector<Registration>* table = [] {
        auto* out = new std::vector<Registration>();
        out->reserve(kBuiltinNameCount + 3);
        auto add = [out](std::string_view name) {
            out->push_back({name, value_native_function(std::string(registration_target(name)))});
        };
        add("print");
        add("println");
        add("eprint");
        // Constants go in directly, as add() would wrap them as native functions. They are not in
        // BUILTIN_NAMES, so the loop below does not reach them.
        out->push_back({"null", Value::null()});
        out->push_back({"PI", Value::from_float(3.141592653589793)});
        out->push_back({"E", Value::from_float(2.718281828459045)});
        for (std::string_view name : BUILTIN_NAMES) {
            // Skips the names bound above and those the family loops bind below, so none is added
            // twice. Of the 455 names, 3 output names and 24 family natives are left out and 428
            // added; with the 6 entries above and the 24 below that makes 458.
            if (name == "print" || name == "println" || name == "eprint" || is_family_native(name)) continue;
            add(name);
        }
        for (const FamilyNative& row : WEB_DATA_NATIVES) add(row.name);
        for (const FamilyNative& row : PLATFORM_NATIVES) add(row.name);
        return out;
    }();
    return *table;
}

// The same bindings as one scope, made once and never freed: a fresh global
// scope takes a copy, which spares every new interpreter the hashing and
// table growth of 458 inserts.
const Scope& builtin_scope() {
    // Filled from registrations(), so the first use builds that table too if need be, and both
    // ways of registering give the same names and values.
    static const Scope* scope = [] {
        auto* out = new Scope();
        for (const Registration& entry : registrations()) {
            out->bind(std::string(entry.name), entry.value, BindingKind::Mutable);
        }
        return out;
    }();
    return *scope;
}

}  // namespace

void register_builtins(Environment& environment) {
    std::vector<Scope>& scopes = environment.mut_scopes();
    // The assignment replaces a whole scope, so each test guards something: with several scopes
    // the front one need not be the innermost, a scope in use would lose its bindings, and a
    // tracker would be bypassed, since the copy does not go through define().
    if (scopes.size() == 1 && scopes.front().empty() && !environment.tracker()) {
        // Has to be a copy, because the bindings can be reassigned and the prepared scope serves
        // the whole process: a script that rebinds "len" must change its own scope only.
        scopes.front() = builtin_scope();
        return;
    }
    for (const Registration& entry : registrations()) {
        // Same order, values and Mutable kind as in the prepared scope. Change the kind in both
        // places, or whether a builtin can be reassigned would depend on the path taken.
        environment.define(std::string(entry.name), entry.value, BindingKind::Mutable);
    }
}

}  // namespace zorv
