// The TLS family's dispatch: the length of the name narrows the search
// before any text is compared. The natives run in the crypto library, which
// only these names open.
#include "interpreter/native_functions/tls/tls.hpp"

#include "lazy_libraries/crypto_library.hpp"

namespace zorv {

namespace {

// A library that cannot be loaded fails the call as a TLS failure would.
NativeOutcome call_tls(CryptoLibrary::Native CryptoLibrary::*native, std::span<const Value> args) {
    auto library = crypto_library();
    if (!library) return value_error_object(std::move(library).error(), {}, std::nullopt, std::nullopt);
    return ((*library)->*native)(args);
}

}  // namespace

NativeOutcome call_tls_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    switch (name.size()) {
        case 8:
            if (name == "tls_info") return call_tls(&CryptoLibrary::tls_info, args);
            if (name == "tls_send") return call_tls(&CryptoLibrary::tls_send, args);
            break;
        case 9:
            if (name == "tls_close") return call_tls(&CryptoLibrary::tls_close, args);
            break;
        case 11:
            if (name == "tls_connect") return call_tls(&CryptoLibrary::tls_connect, args);
            if (name == "tls_receive") return call_tls(&CryptoLibrary::tls_receive, args);
            break;
        case 12:
            if (name == "tls_acceptor") return call_tls(&CryptoLibrary::tls_acceptor, args);
            break;
        case 18:
            if (name == "tls_upgrade_client") return call_tls(&CryptoLibrary::tls_upgrade_client, args);
            if (name == "tls_upgrade_server") return call_tls(&CryptoLibrary::tls_upgrade_server, args);
            break;
        case 19:
            if (name == "tls_send_file_range") return call_tls(&CryptoLibrary::tls_send_file_range, args);
            break;
        default: break;
    }
    return native_not_handled();
}

}  // namespace zorv
