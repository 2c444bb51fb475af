// The worker's resolver: a libunbound context of its own per lookup,
// configured from /etc/resolv.conf and /etc/hosts, with a deadline of our
// own around each attempt, since the library has no per-query timeout.
#include <poll.h>
#include <unbound.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "interpreter/native_functions/dns/lookup.hpp"
#include "interpreter/native_functions/dns/records.hpp"
#include "lazy_libraries/dns_library.hpp"

namespace zorv {
namespace {

// The root trust anchor of the dns-root-data package.
constexpr const char* kRootTrustAnchor = "/usr/share/dns/root.key";
constexpr int kClassIn = 1;
constexpr int kRcodeNxdomain = 3;

struct ContextDeleter {
    void operator()(ub_ctx* context) const { ub_ctx_delete(context); }
};
using Context = std::unique_ptr<ub_ctx, ContextDeleter>;

struct AnswerDeleter {
    void operator()(ub_result* result) const { ub_resolve_free(result); }
};
using Answer = std::unique_ptr<ub_result, AnswerDeleter>;

// Filled by the library's callback, which runs inside ub_process.
struct PendingAnswer {
    bool done = false;
    int error = 0;
    Answer answer;
};

void on_answer(void* slot, int error, ub_result* result) {
    auto* pending = static_cast<PendingAnswer*>(slot);
    pending->done = true;
    pending->error = error;
    pending->answer.reset(result);
}

std::string failed(const DnsLookupRequest& request, std::string_view why) {
    return std::string("dns ") + dns_type_upper(request.type) + " lookup failed: " + std::string(why);
}

const char* rcode_name(int rcode) {
    static constexpr const char* kNames[] = {"NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED"};
    return rcode >= 0 && rcode < 6 ? kNames[rcode] : "an unknown response code";
}

// The in-addr.arpa or ip6.arpa name of an address's canonical text.
std::optional<std::string> reverse_name(const std::string& address) {
    unsigned char bytes[16];
    static constexpr char kHex[] = "0123456789abcdef";
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        return std::to_string(bytes[3]) + "." + std::to_string(bytes[2]) + "." + std::to_string(bytes[1]) + "." +
               std::to_string(bytes[0]) + ".in-addr.arpa.";
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return std::nullopt;
    std::string name;
    for (int i = 15; i >= 0; --i) {
        name += kHex[bytes[i] & 0x0F];
        name += '.';
        name += kHex[bytes[i] >> 4];
        name += '.';
    }
    return name + "ip6.arpa.";
}

// Zones the library would answer itself with NXDOMAIN without asking the
// name servers; a development or home resolver serves names under them.
// localhost and the loopback reverse zones stay local, answered from
// /etc/hosts; so does onion., whose names must never reach a name server.
constexpr const char* kServedSpecialZones[] = {"test.", "invalid.", "home.arpa."};

// Threads, not the forked helper process the library uses by default:
// the caller is a threaded program.
Result<Context, std::string> make_context() {
    Context context(ub_ctx_create());
    if (!context) return fail(std::string("dns resolver runtime initialization failed: out of memory"));
    if (int rc = ub_ctx_async(context.get(), 1); rc != 0) {
        return fail(std::string("dns resolver runtime initialization failed: ") + ub_strerror(rc));
    }
    return context;
}

// The private-address reverse zones (10.in-addr.arpa. and the like) go to
// the name servers too, which are the host's own and may well hold them.
// Removing a zone finalizes the context, so this comes after every option.
int pass_special_zones(ub_ctx* context) {
    int rc = ub_ctx_set_option(context, "unblock-lan-zones:", "yes");
    for (const char* zone : kServedSpecialZones) {
        if (rc == 0) rc = ub_ctx_zone_remove(context, zone);
    }
    return rc;
}

Status<std::string> configure(ub_ctx* context, const DnsLookupRequest& request) {
    if (int rc = ub_ctx_resolvconf(context, nullptr); rc != 0) {
        std::string why = rc == UB_READFILE ? std::strerror(errno) : ub_strerror(rc);
        return fail("dns resolver configuration failed: /etc/resolv.conf: " + why);
    }
    if (int rc = ub_ctx_hosts(context, nullptr); rc != 0) {
        std::string why = rc == UB_READFILE ? std::strerror(errno) : ub_strerror(rc);
        return fail("dns resolver configuration failed: /etc/hosts: " + why);
    }
    // A name server of the host's configuration may well be on loopback.
    int rc = ub_ctx_set_option(context, "do-not-query-localhost:", "no");
    if (rc == 0 && request.dnssec) {
        rc = ub_ctx_add_ta_file(context, kRootTrustAnchor);
        // Records that fail validation come back marked bogus rather than
        // as a server failure, so the result can say so.
        if (rc == 0) rc = ub_ctx_set_option(context, "val-permissive-mode:", "yes");
    } else if (rc == 0) {
        rc = ub_ctx_set_option(context, "module-config:", "iterator");
    }
    if (rc == 0) rc = pass_special_zones(context);
    if (rc != 0) return fail(std::string("dns resolver initialization failed: ") + ub_strerror(rc));
    return Unit{};
}

// Waits for the answer until the deadline; false when it passed first.
Result<bool, std::string> await_answer(ub_ctx* context, PendingAnswer& pending,
                                       std::chrono::steady_clock::time_point deadline,
                                       const DnsLookupRequest& request) {
    while (!pending.done) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{ub_fd(context), POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(left.count()) + 1);
        if (polled < 0 && errno != EINTR) return fail(failed(request, std::strerror(errno)));
        if (polled > 0) {
            if (int rc = ub_process(context); rc != 0) return fail(failed(request, ub_strerror(rc)));
        }
    }
    return true;
}

// Each attempt asks afresh and waits timeout_ms for its answer.
Result<Answer, std::string> resolve(ub_ctx* context, PendingAnswer& pending, const std::string& name,
                                    const DnsLookupRequest& request) {
    for (uint64_t attempt = 0; attempt < request.attempts; ++attempt) {
        int id = 0;
        int rc =
            ub_resolve_async(context, name.c_str(), dns_type_code(request.type), kClassIn, &pending, on_answer, &id);
        if (rc == UB_SYNTAX) return fail(failed(request, ub_strerror(rc)));
        if (rc != 0) return fail(std::string("dns resolver initialization failed: ") + ub_strerror(rc));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeout_ms);
        auto answered = await_answer(context, pending, deadline, request);
        if (!answered) return fail(std::move(answered).error());
        if (*answered) {
            if (pending.error != 0) return fail(failed(request, ub_strerror(pending.error)));
            return std::move(pending.answer);
        }
        ub_cancel(context, id);
    }
    return fail(failed(request, "no answer within " + std::to_string(request.timeout_ms) + " ms in " +
                                    std::to_string(request.attempts) +
                                    (request.attempts == 1 ? " attempt" : " attempts")));
}

DnssecProof answer_proof(const ub_result& answer, bool dnssec) {
    if (!dnssec) return DnssecProof::Indeterminate;
    if (answer.secure) return DnssecProof::Secure;
    if (answer.bogus) return DnssecProof::Bogus;
    return DnssecProof::Insecure;
}

Result<DnsLookupOutcome, std::string> outcome_of(const ub_result& answer, const DnsLookupRequest& request) {
    DnsLookupOutcome outcome;
    if (answer.rcode == kRcodeNxdomain) {
        outcome.nxdomain = outcome.no_records = true;
        return outcome;
    }
    if (answer.rcode != 0) {
        std::string why = std::string("the name server answered ") + rcode_name(answer.rcode);
        if (answer.why_bogus != nullptr) why += std::string(" (") + answer.why_bogus + ")";
        return fail(failed(request, why));
    }
    std::span<const uint8_t> packet(static_cast<const uint8_t*>(answer.answer_packet),
                                    answer.answer_packet == nullptr ? 0 : static_cast<size_t>(answer.answer_len));
    // No answer records at all: the name exists without this type.
    if (packet.size() < 8 || (packet[6] == 0 && packet[7] == 0)) {
        outcome.no_records = true;
        return outcome;
    }
    auto items = collect_dns_items(packet, request, answer_proof(answer, request.dnssec));
    if (!items) return fail(std::move(items).error());
    outcome.items = std::move(items).value();
    return outcome;
}

Result<DnsLookupOutcome, std::string> run_lookup(const DnsLookupRequest& request) {
    std::string name = request.query;
    if (request.type == DnsRecordType::Ptr) {
        std::optional<std::string> reversed = reverse_name(request.query);
        if (!reversed) return fail(std::string("dns_lookup_ptr requires a valid IPv4 or IPv6 address"));
        name = std::move(*reversed);
    }
    // Declared before the context, so the context (which may still hold
    // the callback's argument) goes first.
    PendingAnswer pending;
    auto context = make_context();
    if (!context) return fail(std::move(context).error());
    if (auto configured = configure(context->get(), request); !configured) return fail(std::move(configured).error());
    auto answer = resolve(context->get(), pending, name, request);
    if (!answer) return fail(std::move(answer).error());
    return outcome_of(**answer, request);
}

const DnsLibrary kDnsLibrary{run_lookup};

}  // namespace
}  // namespace zorv

extern "C" const void* zorv_lazy_dns() { return &zorv::kDnsLibrary; }
