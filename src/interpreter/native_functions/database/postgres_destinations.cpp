// The PostgreSQL hosts under the outbound destination policy. libpq would
// resolve host names itself, after the policy looked; so each host is
// resolved here once, judged, and handed to libpq as hostaddr beside its
// name (which still serves TLS verification and the messages).
#include <algorithm>
#include <charconv>
#include <memory>

#include "interpreter/native_functions/database/postgres.hpp"
#include "net/socket_address.hpp"
#include "net/socket_destinations.hpp"

namespace zorv {

namespace {

struct ConndefaultsFree {
    void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};

const char* find_option(const PQconninfoOption* options, std::string_view keyword) {
    for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (keyword == option->keyword) return option->val;
    }
    return nullptr;
}

// The string's own setting, else libpq's default (PGHOST, PGPORT, ...),
// which libpq would otherwise fill in after the policy looked.
std::string setting_or_default(const PQconninfoOption* options, const PQconninfoOption* defaults,
                               std::string_view keyword) {
    if (const char* own = find_option(options, keyword)) return own;
    const char* fallback = find_option(defaults, keyword);
    return fallback ? fallback : "";
}

// libpq's lists split at every comma, without escapes; an unset list has
// no entries.
std::vector<std::string> comma_list(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    items.push_back(text.substr(start));
    return items;
}

// An empty entry is libpq's default port; anything but digits reads as
// out of range, so the check below refuses it.
int64_t port_number(const std::string& text) {
    if (text.empty()) return 5432;
    int64_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size() ? port : -1;
}

// A host entry beginning with '/' or '@', or an empty one, is a Unix socket.
bool is_socket_host(const std::string& host) { return host.empty() || host.front() == '/' || host.front() == '@'; }

void append_entry(PostgresHostSettings& out, const std::string& host, const std::string& address, int64_t port) {
    bool first = out.hostaddr.empty();
    out.host += (first ? "" : ",") + host;
    out.hostaddr += (first ? "" : ",") + address;
    out.port += (first ? "" : ",") + std::to_string(port);
}

// One entry of the lists: its judged addresses appended, or the refusal.
Status<std::string> pin_entry(PostgresHostSettings& out, const std::string& host, const std::string& address,
                              int64_t port, std::string_view op) {
    if (address.empty() && is_socket_host(host)) return check_local_socket_destination(op);
    // libpq takes a hostaddr only as a numeric address; a name there must
    // not be resolved into one.
    if (!address.empty() && !parse_ip_literal(address)) {
        return fail("could not parse network address \"" + address + "\"");
    }
    auto addrs = pinned_destination_addrs(address.empty() ? host : address, port, op);
    if (!addrs) return fail(std::move(addrs).error());
    for (const SocketAddress& judged : **addrs) {
        append_entry(out, is_socket_host(host) ? address : host, format_ip_address(judged.ip), port);
    }
    return Unit{};
}

}  // namespace

Result<std::optional<PostgresHostSettings>, std::string> pin_postgres_hosts(const PQconninfoOption* options,
                                                                            std::string_view op) {
    auto denied = private_destinations_denied();
    if (!denied) return fail(std::move(denied).error());
    if (!*denied) return std::optional<PostgresHostSettings>();
    std::unique_ptr<PQconninfoOption, ConndefaultsFree> defaults(PQconndefaults());
    auto hosts = comma_list(setting_or_default(options, defaults.get(), "host"));
    auto addresses = comma_list(setting_or_default(options, defaults.get(), "hostaddr"));
    auto ports = comma_list(setting_or_default(options, defaults.get(), "port"));
    if (!hosts.empty() && !addresses.empty() && hosts.size() != addresses.size()) {
        return fail("could not match " + std::to_string(hosts.size()) + " host names to " +
                    std::to_string(addresses.size()) + " hostaddr values");
    }
    size_t count = std::max<size_t>({hosts.size(), addresses.size(), 1});
    if (ports.size() > 1 && ports.size() != count) {
        return fail("could not match " + std::to_string(ports.size()) + " port numbers to " + std::to_string(count) +
                    " hosts");
    }
    PostgresHostSettings pinned;
    for (size_t i = 0; i < count; ++i) {
        std::string host = i < hosts.size() ? hosts[i] : "";
        std::string address = i < addresses.size() ? addresses[i] : "";
        int64_t port = port_number(ports.empty() ? "" : ports[ports.size() == 1 ? 0 : i]);
        if (auto pinned_entry = pin_entry(pinned, host, address, port, op); !pinned_entry) {
            return fail(std::move(pinned_entry).error());
        }
    }
    return std::optional<PostgresHostSettings>(std::move(pinned));
}

}  // namespace zorv
