// jsonl_query: the options decoded here, the scan in the query engine.
#include "interpreter/native_functions/filesystem/jsonl.hpp"

#include "interpreter/value_ops.hpp"
#include "files/jsonl_query.hpp"

namespace zorv {

namespace {

// A Str option; an empty text reads as absent.
Status<std::string> string_option(const Value& options, std::string_view key, std::string& out) {
    // An absent key is a success that leaves `out` as it was, so the query keeps its default; a
    // present value of another type is an error and is not converted.
    const Value* value = dict_get(options, key);
    if (!value) return Unit{};
    if (!value->is(ValueTag::Str)) return fail("jsonl_query option '" + std::string(key) + "' must be a string");
    out = value->text();
    return Unit{};
}

// Relies on the caller having checked that path is a Str and options a dictionary. The first bad
// option ends decoding, so the order of the blocks decides which message a script sees when
// several are wrong.
Result<JsonlQuery, std::string> decode_query(const Value& path, const Value& options) {
    JsonlQuery query;
    query.path = path.text();
    if (auto ok = string_option(options, "filter_field", query.filter_field); !ok) return fail(std::move(ok.error()));
    // Stored with no type check and no test that filter_field was given too.
    if (const Value* equals = dict_get(options, "filter_equals")) query.filter_equals = *equals;
    if (const Value* rows = dict_get(options, "max_rows")) {
        if (!rows->is(ValueTag::Int) || rows->as_int() < 1) {
            return fail(std::string("jsonl_query option 'max_rows' must be a positive integer"));
        }
        // The limit itself is accepted; one more fails.
        if (rows->as_int() > kJsonlMaxRowsLimit) {
            return fail("jsonl_query max_rows cannot exceed " + std::to_string(kJsonlMaxRowsLimit));
        }
        query.max_rows = rows->as_int();
    }
    for (auto [key, out] : {std::pair<std::string_view, std::string*>{"join_path", &query.join_path},
                            {"left_field", &query.left_field},
                            {"right_field", &query.right_field}}) {
        if (auto ok = string_option(options, key, *out); !ok) return fail(std::move(ok.error()));
    }
    // Each test adds 0 or 1, so this counts the non-empty join options. join_path with left_field
    // alone gives 2 and fails; 0 means no join and 3 a complete one.
    size_t given = !query.join_path.empty() + !query.left_field.empty() + !query.right_field.empty();
    if (given != 0 && given != 3) {
        return fail(std::string("jsonl_query joins require join_path, left_field, and right_field together"));
    }
    return query;
}

}  // namespace

NativeOutcome call_filesystem_jsonl_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    // A foreign name is declined and not failed, so another handler can still be asked.
    if (name != "jsonl_query") return native_not_handled();
    if (args.size() != 2) return native_failure("jsonl_query requires (path, options) arguments");
    if (!args[0].is(ValueTag::Str) || !(args[1].is(ValueTag::Dict) || args[1].is(ValueTag::FixedDict))) {
        return native_failure("jsonl_query requires a string path and options dictionary");
    }
    auto query = decode_query(args[0], args[1]);
    if (!query) return native_failure(std::move(query.error()));
    auto rows = run_jsonl_query(*query);
    if (!rows) return native_failure(std::move(rows.error()));
    return value_array(std::move(rows.value()));
}

}  // namespace zorv
