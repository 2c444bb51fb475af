// The lookup itself runs in the resolver library, opened on first use.
#include "interpreter/native_functions/dns/lookup.hpp"
#include "lazy_libraries/dns_library.hpp"
#include "lazy_libraries/loader.hpp"

namespace zorv {

Result<DnsLookupOutcome, std::string> run_dns_lookup_worker(const DnsLookupRequest& request) {
    auto library = lazy_library<DnsLibrary>("dns", zorv_lazy_dns);
    if (!library) return fail(std::move(library).error());
    return (*library)->run_lookup(request);
}

}  // namespace zorv
