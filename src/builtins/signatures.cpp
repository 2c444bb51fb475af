/*
 * Answers how many arguments a native function takes and what its parameters are called. Both
 * public lookups go through `stored_signature`, which searches the written rows by key and then
 * scans the two family tables; one lookup returns only the name and counts, the other an owned
 * copy with parameter names. Alias resolution is a separate step that the lookups do not perform,
 * so a caller that wants it has to apply `canonical_builtin_name` first. The tables are constant,
 * so lookups share no mutable state.
 */
#include <cstdint>

#include "builtins/registry.hpp"
#include "support/sorted_rows.hpp"

namespace zorv {

namespace {

// Marks a row without an upper bound, which means that a real maximum can be at most 254.
// `stored_signature` turns it into an empty optional, so the marker does not reach callers.
constexpr uint8_t kUnbounded = 0xff;

// One written signature: the key, the name arity messages use, the counts
// and the parameter names separated by single spaces.
struct SignatureRow {
    // What a lookup matches. It differs from `name` where several spellings share one function:
    // "await_all" is found by its own key but reported as "Promise.all".
    std::string_view key;
    std::string_view name;
    // Arguments beyond this count may be left out. `http_request` has a minimum of 1 and three
    // names, so one, two or three arguments fit.
    uint8_t min_args;
    uint8_t max_args;  // kUnbounded: no upper bound
    // In rows with an upper bound this holds exactly `max_args` names, optional ones included;
    // unbounded rows leave it empty. Nothing here checks the match, so change the counts and the
    // names together.
    std::string_view params;
};

// Rows may stand in any order, because the search goes through `kSignatureOrder` and not through
// their position. A row also takes precedence over a family-table entry of the same name, so
// adding one here replaces the numbered parameter names and the fixed arity that entry would have
// given.
constexpr SignatureRow kSignatureRows[] = {
    {"print", "print", 0, kUnbounded, ""},
    {"eprint", "eprint", 0, kUnbounded, ""},
    {"bit_and", "bit_and", 2, 2, "left right"},
    {"bit_or", "bit_or", 2, 2, "left right"},
    {"bit_xor", "bit_xor", 2, 2, "left right"},
    {"bit_not", "bit_not", 1, 1, "value"},
    {"bit_shl", "bit_shl", 2, 2, "left right"},
    {"bit_shr", "bit_shr", 2, 2, "left right"},
    {"vec_dot", "vec_dot", 2, 2, "a b"},
    {"vec_norm", "vec_norm", 1, 1, "a"},
    {"vec_normalize", "vec_normalize", 1, 1, "a"},
    {"vec_cosine", "vec_cosine", 2, 2, "a b"},
    {"vec_top_k", "vec_top_k", 3, 3, "query matrix k"},
    {"ai_count_tokens", "ai_count_tokens", 1, 2, "text_or_messages options"},
    {"ai_fit_context", "ai_fit_context", 2, 3, "messages max_tokens options"},
    {"ai_text", "ai_text", 1, 1, "content"},
    {"ai_image_url", "ai_image_url", 1, 2, "url detail"},
    {"ai_message", "ai_message", 2, 2, "role content_or_blocks"},
    {"len", "len", 1, 1, "value"},
    {"__vm_for_iterable", "__vm_for_iterable", 1, 1, "value"},
    {"substring", "substring", 3, 3, "value start end"},
    {"to_upper", "to_upper", 1, 1, "value"},
    {"upper", "upper", 1, 1, "value"},
    {"to_lower", "to_lower", 1, 1, "value"},
    {"lower", "lower", 1, 1, "value"},
    {"capitalize", "capitalize", 1, 1, "value"},
    {"trim", "trim", 1, 1, "value"},
    {"trim_start", "trim_start", 1, 1, "value"},
    {"trim_end", "trim_end", 1, 1, "value"},
    {"contains", "contains", 2, 2, "value needle"},
    {"replace", "replace", 3, 3, "value from to"},
    {"split", "split", 2, 2, "value delimiter"},
    {"join", "join", 2, 2, "values separator"},
    {"starts_with", "starts_with", 2, 2, "value prefix"},
    {"ends_with", "ends_with", 2, 2, "value suffix"},
    {"pad_left", "pad_left", 3, 3, "value width pad_char"},
    {"pad_right", "pad_right", 3, 3, "value width pad_char"},
    {"pad_start", "pad_left", 3, 3, "value width pad_char"},
    {"pad_end", "pad_right", 3, 3, "value width pad_char"},
    {"index_of", "index_of", 2, 2, "value needle"},
    {"repeat", "repeat", 2, 2, "value count"},
    {"concat", "concat", 2, 2, "left right"},
    {"input", "input", 0, 1, "prompt"},
    {"read_stdin", "read_stdin", 1, 1, "max_bytes"},
    {"secret", "secret", 1, 1, "value"},
    {"reveal", "reveal", 1, 1, "secret"},
    {"bytes_is_ascii", "bytes_is_ascii", 1, 1, "value"},
    {"byte_length", "byte_length", 1, 1, "value"},
    {"dict", "dict", 0, 0, ""},
    {"array", "array", 0, kUnbounded, ""},
    {"error", "error", 1, 1, "message"},
    {"type", "type", 1, 1, "value"},
    {"type_of", "type", 1, 1, "value"},
    {"is_truthy", "is_truthy", 1, 1, "value"},
    {"is_secret", "is_secret", 1, 1, "value"},
    {"debug", "debug", 0, kUnbounded, ""},
    {"read_file_lossy", "read_file_lossy", 1, 1, "path"},
    {"read_file_beneath", "read_file_beneath", 3, 3, "root relative_path max_bytes"},
    {"sha256_file_beneath", "sha256_file_beneath", 3, 3, "root relative_path max_bytes"},
    {"copy_file_beneath", "copy_file_beneath", 5, 5, "source_root source_path target_root target_path max_bytes"},
    {"list_dir_beneath", "list_dir_beneath", 6, 6, "root relative_directory after suffix limit max_entries"},
    {"read_binary_file_beneath", "read_binary_file_beneath", 3, 3, "root relative_path max_bytes"},
    {"digest_file_beneath", "digest_file_beneath", 3, 3, "root relative_path max_bytes"},
    {"read_binary_prefix_beneath", "read_binary_prefix_beneath", 3, 3, "root relative_path max_bytes"},
    {"write_file_atomic", "write_file_atomic", 2, 3, "path content_or_bytes overwrite"},
    {"sync_directory_beneath", "sync_directory_beneath", 2, 2, "root relative_directory"},
    {"write_file_atomic_beneath", "write_file_atomic_beneath", 3, 4, "root relative_path content_or_bytes overwrite"},
    {"jsonl_query", "jsonl_query", 2, 2, "path options"},
    {"list_dir_page", "list_dir_page", 4, 4, "path after limit suffix"},
    {"publish_file_noreplace", "publish_file_noreplace", 2, 2, "source_path destination_path"},
    {"io_set_permissions", "io_set_permissions", 2, 2, "path mode"},
    {"io_write_private_file", "io_write_private_file", 3, 3, "path content mode"},
    {"io_private_spool_open", "io_private_spool_open", 3, 3, "path max_bytes mode"},
    {"io_private_spool_write", "io_private_spool_write", 2, 2, "spool content"},
    {"io_private_spool_write_file_range", "io_private_spool_write_file_range", 5, 5, "spool path offset count mode"},
    {"io_private_spool_finish", "io_private_spool_finish", 1, 1, "spool"},
    {"io_private_spool_abort", "io_private_spool_abort", 1, 1, "spool"},
    {"parse_xml_bounded", "parse_xml_bounded", 2, 2, "xml options"},
    {"json_schema_validate", "json_schema_validate", 2, 2, "value schema"},
    {"pdf_render_html", "pdf_render_html", 3, 3, "html options assets"},
    {"pdf_render_html_to_file", "pdf_render_html_to_file", 4, 4, "html options assets destination"},
    {"decode_base64_utf8", "decode_base64_utf8", 1, 1, "text"},
    {"decode_charset", "decode_charset", 3, 3, "bytes_data charset max_output_bytes"},
    {"secure_random_token", "secure_random_token", 1, 1, "byte_length"},
    {"format_date_tz", "format_date_tz", 3, 3, "timestamp format timezone"},
    {"parse_datetime", "parse_datetime", 1, 1, "value"},
    {"exit", "exit", 0, 1, "code"},
    {"path_is_symlink", "path_is_symlink", 1, 1, "path"},
    {"http_request", "http_request", 1, 3, "request_or_url options on_stream_event"},
    {"http_stream_collect", "http_stream_collect", 2, 2, "response callback"},
    {"http_download_file", "http_download_file", 3, 3, "url output_path options"},
    {"http_upload_file", "http_upload_file", 3, 3, "url input_path options"},
    {"ai_request_hash", "ai_request_hash", 2, 2, "prompt_or_messages options"},
    {"ai_chat", "ai_chat", 2, 2, "prompt_or_messages options"},
    {"ai_stream_chat", "ai_stream_chat", 2, 3, "prompt_or_messages options on_chunk"},
    {"ai_embedding", "ai_embedding", 2, 2, "input options"},
    {"ai_tool_loop", "ai_tool_loop", 2, 2, "prompt_or_messages options"},
    {"db_connect_postgres_tls", "db_connect_postgres_tls", 2, 2, "connection_string ca_pem"},
    {"db_pool_postgres_tls", "db_pool_postgres_tls", 3, 3, "connection_string ca_pem options"},
    {"Promise.all", "Promise.all", 1, 2, "promises concurrency"},
    {"promise_all", "Promise.all", 1, 2, "promises concurrency"},
    {"await_all", "Promise.all", 1, 2, "promises concurrency"},
    {"promise_wait", "promise_wait", 1, 1, "promise"},
    {"parallel_map", "parallel_map", 2, 3, "items mapper concurrency"},
    {"par_map", "par_map", 2, 3, "items mapper concurrency"},
    {"par_each", "par_each", 2, 3, "items mapper concurrency"},
    {"gzip_compress", "gzip_compress", 1, 1, "bytes_data"},
    {"gzip_decompress", "gzip_decompress", 2, 2, "bytes_data max_output_bytes"},
    {"zip_single_file_read", "zip_single_file_read", 2, 2, "bytes_data max_output_bytes"},
    {"hmac_sha256", "hmac_sha256", 2, 2, "secret message"},
    {"hmac_sha256_verify", "hmac_sha256_verify", 3, 3, "secret message expected_hex"},
    {"sha256_file", "sha256_file", 1, 1, "path"},
    {"sha256_file_range", "sha256_file_range", 3, 3, "path offset count"},
    {"decode_file_range_info", "decode_file_range_info", 6, 6, "path offset count encoding max_output_bytes prefix_bytes"},
    {"decode_text_file_range_info", "decode_text_file_range_info", 7, 7, "path offset count transfer_encoding charset max_output_bytes prefix_bytes"},
    {"sha256_canonical_text_file_range", "sha256_canonical_text_file_range", 4, 4, "path offset count mode"},
    {"aes_encrypt_file_stream", "aes_encrypt_file_stream", 4, 4, "input_path output_path key chunk_size"},
    {"aes_decrypt_file_stream", "aes_decrypt_file_stream", 3, 3, "input_path output_path key"},
    {"rsa_public_key_info", "rsa_public_key_info", 1, 1, "key"},
    {"ip_cidr_contains", "ip_cidr_contains", 2, 2, "address cidr"},
    {"ip_classify", "ip_classify", 1, 1, "address"},
    {"tcp_bind_probe", "tcp_bind_probe", 1, 1, "address"},
    {"tcp_send_file_range", "tcp_send_file_range", 4, 4, "stream path offset count"},
    {"tls_send_file_range", "tls_send_file_range", 4, 4, "stream path offset count"},
    {"collect", "collect", 1, 1, "iterable"},
};

// Maps another spelling to the name it stands for. Unlike a signature row with a differing `name`,
// it carries no counts.
struct AliasRow {
    std::string_view alias;
    std::string_view canonical;
};

// No canonical name here is itself an alias, so a single lookup is enough; keep it that way, since
// the result is not resolved again. An alias shorter than 3 or longer than 15 bytes would never be
// found unless the length test in `canonical_builtin_name` is widened too. "str" and
// "now_utc_seconds" sit exactly on those limits.
constexpr AliasRow kAliases[] = {
    {"str", "to_string"},     {"time", "current_timestamp"}, {"substr", "substring"},
    {"println", "print"},     {"type_of", "type"},           {"pad_end", "pad_right"},
    {"pad_start", "pad_left"}, {"now_utc_seconds", "now_unix"},
};

// A signature as stored: either a written row or a family-table row.
struct StoredSignature {
    // The part that `builtin_signature_view` hands out unchanged; the two fields below serve only
    // to build parameter names.
    SignatureView view;
    std::string_view params;  // written rows only
    bool numbered = false;    // family rows: parameters "arg0", "arg1", ...
};

// Building the order and searching it must use the same key, otherwise the search would follow an
// order that does not fit its comparisons. Sharing this one function guarantees that.
constexpr auto row_key = [](const SignatureRow& row) { return row.key; };
// Computed at compile time, so the table can stay grouped by topic in the source without any
// sorting at startup.
constexpr auto kSignatureOrder = sorted_row_order(kSignatureRows, row_key);

// A written row first; the family tables only for names no row covers.
std::optional<StoredSignature> stored_signature(std::string_view name) {
    if (const SignatureRow* row = find_sorted_row(kSignatureRows, kSignatureOrder, name, row_key)) {
        // Stays empty for an unbounded row. That is different from a maximum of 0: `dict` gets an
        // optional that holds 0 and so accepts no arguments, while `print` gets an empty one.
        std::optional<size_t> max;
        if (row->max_args != kUnbounded) max = row->max_args;
        return StoredSignature{SignatureView{row->name, row->min_args, max}, row->params, false};
    }
    // A family row has one arity, used as both minimum and maximum, so these functions have no
    // optional arguments. It carries no parameter names either, hence the `true` that asks for
    // numbered ones.
    auto family = [](const FamilyNative& row) {
        return StoredSignature{SignatureView{row.name, row.arity, row.arity}, {}, true};
    };
    // The family tables are scanned from front to back, and a name present in both is answered
    // from this one. A name found in neither yields no signature, which is an ordinary result and
    // not an error.
    for (const FamilyNative& row : WEB_DATA_NATIVES) {
        if (row.name == name) return family(row);
    }
    for (const FamilyNative& row : PLATFORM_NATIVES) {
        if (row.name == name) return family(row);
    }
    return std::nullopt;
}

// Cuts at every single space: "left right" gives "left" and "right", and an empty text gives no
// names. Two spaces in a row would produce an empty name, which is why the rows must use single
// ones.
std::vector<std::string> split_params(std::string_view params) {
    std::vector<std::string> out;
    while (!params.empty()) {
        size_t space = params.find(' ');
        // For the last name `space` is `npos`, and `substr` then takes everything that is left.
        out.emplace_back(params.substr(0, space));
        if (space == std::string_view::npos) break;
        params.remove_prefix(space + 1);
    }
    return out;
}

}  // namespace

// Returns the canonical spelling for an alias and otherwise `name` itself, known or not. In the
// second case the result is still the caller's view, so it must not outlive the caller's text.
std::string_view canonical_builtin_name(std::string_view name) {
    // Every alias is 3 to 15 bytes long; most names are rejected by length
    // and first byte before a full compare.
    if (name.size() < 3 || name.size() > 15) return name;
    for (const AliasRow& row : kAliases) {
        // Size and first byte alone do not decide: "trim" agrees with the alias "time" in both,
        // and only the full compare tells them apart. Reading `name[0]` needs the length test
        // above, which has ruled out an empty name.
        if (row.alias.size() == name.size() && row.alias[0] == name[0] && row.alias == name) return row.canonical;
    }
    return name;
}

// `count` is the number of arguments actually given. The message uses the stored name and not the
// spelling looked up, so a wrong call of `par_map` names `par_map`, but one of `pad_start` names
// `pad_left`.
std::string SignatureView::arity_error(size_t count) const {
    return format_arity_error(Arity{std::string(name), min_args, max_args}, count);
}

// Builds a full copy whose strings belong to the caller, at the cost of allocating the parameter
// names. Where the counts are enough, `builtin_signature_view` avoids that work.
std::optional<BuiltinSignature> builtin_signature(std::string_view name) {
    std::optional<StoredSignature> found = stored_signature(name);
    if (!found) return std::nullopt;
    const StoredSignature& stored = *found;
    BuiltinSignature out{std::string(stored.view.name), stored.view.min_args, stored.view.max_args, {}};
    if (stored.numbered) {
        // Counting to the minimum covers every parameter, because minimum and maximum are equal in
        // family rows. An arity of 2 gives "arg0" and "arg1".
        for (size_t i = 0; i < stored.view.min_args; ++i) out.param_names.push_back("arg" + std::to_string(i));
    } else {
        out.param_names = split_params(stored.params);
    }
    return out;
}

// Same search and same precedence as `builtin_signature`, but without parameter names, so a caller
// cannot tell a written row from a family row by the result.
std::optional<SignatureView> builtin_signature_view(std::string_view name) {
    std::optional<StoredSignature> found = stored_signature(name);
    if (!found) return std::nullopt;
    return found->view;
}

}  // namespace zorv
