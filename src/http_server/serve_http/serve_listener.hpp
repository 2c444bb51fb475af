#pragma once
// The listening socket of the serve command, bound before the server
// library takes it over.
#include <string_view>

#include "files/plain_io.hpp"
#include "support/result.hpp"

namespace zorv {

// Binds "host:port" and listens: a numeric socket address first, else the
// host resolved by name, the first address that binds winning. Error: the
// system's text.
Result<FileDescriptor, std::string> bind_serve_listener(std::string_view address);

}  // namespace zorv
