// The DNS family: six lookups of one record type each. The handler checks
// the name and the options (plain errors), runs the lookup on a worker
// thread of its own and turns the worker's failures into error objects.
#include "interpreter/native_functions/dns/dns.hpp"

#include <array>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <pthread.h>

#include "interpreter/native_functions/dns/lookup.hpp"
#include "interpreter/native_functions/dns/names.hpp"
#include "interpreter/value_ops.hpp"
#include "support/value_sharing.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

constexpr std::array<std::string_view, 6> kBuiltins{
    "dns_lookup_a", "dns_lookup_aaaa", "dns_lookup_mx", "dns_lookup_txt", "dns_lookup_ptr", "dns_lookup_tlsa",
};

std::optional<DnsRecordType> builtin_type(std::string_view name) {
    for (size_t i = 0; i < kBuiltins.size(); ++i) {
        if (kBuiltins[i] == name) return static_cast<DnsRecordType>(i);
    }
    return std::nullopt;
}

struct IntOption {
    std::string_view key;
    uint64_t fallback;
    uint64_t min;
    uint64_t max;
    uint64_t DnsLookupRequest::*field;
};

constexpr std::array<IntOption, 3> kIntOptions{{
    {"timeout_ms", 5000, 250, 30000, &DnsLookupRequest::timeout_ms},
    {"attempts", 2, 1, 5, &DnsLookupRequest::attempts},
    {"max_records", 64, 1, 256, &DnsLookupRequest::max_records},
}};

std::optional<std::string> read_int_option(const Value& options, const IntOption& option, DnsLookupRequest& request) {
    const Value* given = dict_get(options, option.key);
    if (given == nullptr) {
        request.*option.field = option.fallback;
        return std::nullopt;
    }
    std::string key(option.key);
    if (!given->is(ValueTag::Int)) return "dns lookup option '" + key + "' must be an integer";
    int64_t value = given->as_int();
    if (value < static_cast<int64_t>(option.min) || value > static_cast<int64_t>(option.max)) {
        return "dns lookup option '" + key + "' must be between " + std::to_string(option.min) + " and " +
               std::to_string(option.max) + ", got " + std::to_string(value);
    }
    request.*option.field = static_cast<uint64_t>(value);
    return std::nullopt;
}

// The values first, in table order, then the keys: a bad value is reported
// ahead of an unknown key.
std::optional<std::string> read_options(Args args, DnsLookupRequest& request) {
    if (args.size() < 2) return std::nullopt;
    const Value& options = args[1];
    if (!options.is(ValueTag::Dict) && !options.is(ValueTag::FixedDict)) {
        return "dns lookup options must be a dictionary";
    }
    for (const IntOption& option : kIntOptions) {
        if (auto fault = read_int_option(options, option, request)) return fault;
    }
    if (const Value* dnssec = dict_get(options, "dnssec")) {
        if (!dnssec->is(ValueTag::Bool)) return "dns lookup option 'dnssec' must be a boolean";
        request.dnssec = dnssec->as_bool();
    }
    auto entries = dict_entries(options);
    for (const auto& [key, value] : *entries) {
        bool known = key == "dnssec";
        for (const IntOption& option : kIntOptions) known = known || key == option.key;
        if (!known) return "unknown dns lookup option '" + key + "'";
    }
    return std::nullopt;
}

// The address literal's canonical text (dotted decimal, or compressed
// lower-case IPv6), or nothing for anything else.
std::optional<std::string> canonical_address(const std::string& text) {
    unsigned char bytes[16];
    char shown[INET6_ADDRSTRLEN];
    int family = inet_pton(AF_INET, text.c_str(), bytes) == 1 ? AF_INET : AF_INET6;
    if (family == AF_INET6 && inet_pton(AF_INET6, text.c_str(), bytes) != 1) return std::nullopt;
    if (inet_ntop(family, bytes, shown, sizeof shown) == nullptr) return std::nullopt;
    return std::string(shown);
}

struct CheckedQuery {
    DnsLookupRequest request;
    std::string shown;  // the `query` of the result
};

Result<CheckedQuery, std::string> check_query(const std::string& text, DnsRecordType type) {
    if (!is_dns_query_text(text)) {
        return fail(std::string("dns lookup name must be a non-empty DNS name of at most 253 bytes"));
    }
    CheckedQuery checked;
    checked.request.type = type;
    if (type == DnsRecordType::Ptr) {
        std::optional<std::string> address = canonical_address(text);
        if (!address) return fail(std::string("dns_lookup_ptr requires a valid IPv4 or IPv6 address"));
        checked.request.query = checked.shown = std::move(*address);
        return checked;
    }
    checked.shown = text.substr(0, text.find_last_not_of('.') + 1);
    std::optional<std::string> ascii = dns_ascii_name(checked.shown + ".");
    if (!ascii) return fail(std::string("dns lookup name is not a valid DNS name"));
    checked.request.query = std::move(*ascii);
    return checked;
}

// Worker failures are the call's value, not a raised error.
Value error_object(std::string message) {
    return value_error_object(std::move(message), {}, std::nullopt, std::nullopt);
}

// The caller waits for the worker; the resolver's deadlines bound the wait.
Result<DnsLookupOutcome, Value> run_on_worker(const DnsLookupRequest& request) {
    // Stays empty when the worker ends without an answer.
    std::optional<Result<DnsLookupOutcome, std::string>> answer;
    share_values();
    try {
        std::thread worker([&answer, &request] {
            std::string name = std::string("zorv-dns-") + dns_type_lower(request.type);
            pthread_setname_np(pthread_self(), name.c_str());
            try {
                answer = run_dns_lookup_worker(request);
            } catch (...) {
                answer.reset();
            }
        });
        worker.join();
    } catch (const std::system_error& error) {
        return fail(error_object(std::string("dns lookup worker failed to start: ") + error.what()));
    }
    if (!answer) return fail(error_object("dns lookup worker terminated unexpectedly"));
    if (!*answer) return fail(error_object(std::move(*answer).error()));
    return std::move(*answer).value();
}

const char* dnssec_status(bool dnssec, const std::vector<DnsRecordItem>& items) {
    if (!dnssec) return "NOT_CHECKED";
    bool all_secure = !items.empty();
    bool any_insecure = false;
    for (const DnsRecordItem& item : items) {
        if (item.proof == DnssecProof::Bogus) return "BOGUS";
        all_secure = all_secure && item.proof == DnssecProof::Secure;
        any_insecure = any_insecure || item.proof == DnssecProof::Insecure;
    }
    if (all_secure) return "SECURE";
    return any_insecure ? "INSECURE" : "INDETERMINATE";
}

Value text_value(std::string_view text) { return value_string_from_str(text); }

Value record_value(const DnsRecordItem& item) {
    DictMap map;
    switch (item.kind) {
        case DnsRecordItem::Kind::Mx:
            dict_insert(map, "preference", Value::from_int(item.preference));
            dict_insert(map, "exchange", text_value(item.text));
            break;
        case DnsRecordItem::Kind::Tlsa:
            dict_insert(map, "certificate_usage", Value::from_int(item.usage));
            dict_insert(map, "selector", Value::from_int(item.selector));
            dict_insert(map, "matching_type", Value::from_int(item.matching_type));
            dict_insert(map, "certificate_association_data", text_value(item.text));
            break;
        default: dict_insert(map, "value", text_value(item.text)); break;
    }
    dict_insert(map, "ttl", Value::from_int(item.ttl));
    dict_insert(map, "dnssec", text_value(dnssec_proof_name(item.proof)));
    return Value::new_dict(std::move(map));
}

Value result_value(const CheckedQuery& query, const DnsLookupOutcome& outcome) {
    std::vector<Value> records;
    records.reserve(outcome.items.size());
    for (const DnsRecordItem& item : outcome.items) records.push_back(record_value(item));
    DictMap map;
    dict_insert(map, "schema_version", text_value("zorv.dns.lookup.v1"));
    dict_insert(map, "query", text_value(query.shown));
    dict_insert(map, "record_type", text_value(dns_type_upper(query.request.type)));
    dict_insert(map, "dnssec_status", text_value(dnssec_status(query.request.dnssec, outcome.items)));
    dict_insert(map, "status", text_value(outcome.no_records ? "NO_RECORDS" : "OK"));
    dict_insert(map, "response_code", text_value(outcome.nxdomain ? "NXDOMAIN" : "NOERROR"));
    dict_insert(map, "name_exists", Value::from_bool(!outcome.nxdomain));
    dict_insert(map, "records", value_array(std::move(records)));
    return Value::new_dict(std::move(map));
}

NativeOutcome dns_lookup(DnsRecordType type, Args args) {
    std::string prefix = std::string("dns_lookup_") + dns_type_lower(type);
    if (args.empty() || args.size() > 2) {
        return native_failure(prefix + " requires (string_name_or_ip, optional_options) arguments");
    }
    if (!args[0].is(ValueTag::Str)) return native_failure(prefix + " requires a string query");
    auto query = check_query(args[0].text(), type);
    if (!query) return native_failure(std::move(query).error());
    if (auto fault = read_options(args, query->request)) return native_failure(std::move(*fault));
    auto outcome = run_on_worker(query->request);
    if (!outcome) return std::move(outcome).error();
    return result_value(*query, *outcome);
}

}  // namespace

NativeOutcome call_dns_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    std::optional<DnsRecordType> type = builtin_type(name);
    if (!type) return native_not_handled();
    return dns_lookup(*type, args);
}

}  // namespace zorv
