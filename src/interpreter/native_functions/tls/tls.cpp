// The TLS family's dispatch: the length of the name narrows the search
// before any text is compared.
#include "interpreter/native_functions/tls/tls.hpp"

#include "interpreter/native_functions/tls/internal.hpp"

namespace zorv {

NativeOutcome call_tls_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    switch (name.size()) {
        case 8:
            if (name == "tls_info") return tls_info_native(args);
            if (name == "tls_send") return tls_send_native(args);
            break;
        case 9:
            if (name == "tls_close") return tls_close_native(args);
            break;
        case 11:
            if (name == "tls_connect") return tls_connect_native(args);
            if (name == "tls_receive") return tls_receive_native(args);
            break;
        case 12:
            if (name == "tls_acceptor") return tls_acceptor_native(args);
            break;
        case 18:
            if (name == "tls_upgrade_client") return tls_upgrade_client_native(args);
            if (name == "tls_upgrade_server") return tls_upgrade_server_native(args);
            break;
        case 19:
            if (name == "tls_send_file_range") return tls_send_file_range_native(args);
            break;
        default: break;
    }
    return native_not_handled();
}

}  // namespace zorv
