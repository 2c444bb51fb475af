/*
 * Asks Linux for the running binary's path through a /proc link.
 */
#include "support/current_executable.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "files/confined_path.hpp"

namespace zorv {

Result<std::string, std::string> current_executable() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0) return fail(os_error_text(errno));
    // readlink adds no terminating null, so the returned count sets the length.
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace zorv
