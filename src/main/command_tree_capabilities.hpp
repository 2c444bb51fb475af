/*
 * Holds the capability switches as one compile-time table, so the commands that join it into their
 * arguments accept the same names with the same help, and read_capability_args can look those
 * names up in either.
 */
#pragma once
// The seventeen capability flags as tree arguments, in their fixed order;
// `run` and `test-run` both carry them.
#include <array>

#include "main/command_tree.hpp"

namespace zorv::cli {

// The names are lookup keys: read_capability_args asks for the same strings, so a rename or a new
// entry has to be made in both places. The help texts show how a name looks on the command line,
// with allow_net_client written as --allow-net-client. The array length is spelled out, so an
// eighteenth entry does not compile until the 17 is raised.
inline constexpr std::array<ArgSpec, 17> capability_flag_args{{
    flag("untrusted", "Restrict host-effect native APIs by default; opt in with --allow-* flags"),
    flag("allow_all", "Allow all host-effect capabilities (trusted mode)"),
    flag("allow_fs_read", "Allow filesystem reads and metadata probes"),
    flag("allow_fs_write", "Allow filesystem writes and in-place file mutations"),
    flag("allow_fs_delete", "Allow filesystem delete operations"),
    flag("allow_process_exec", "Allow process execution APIs (non-shell argv execution)"),
    flag("allow_shell_exec", "Allow shell command execution APIs"),
    flag("allow_env_read", "Allow environment variable reads"),
    flag("allow_env_write", "Allow environment variable writes"),
    flag("allow_net_client", "Allow outbound network client APIs (HTTP/TCP/UDP client calls)"),
    flag("allow_net_server", "Allow network listener/server APIs"),
    flag("allow_net", "Convenience alias to enable both --allow-net-client and --allow-net-server"),
    flag("allow_ai", "Allow high-level AI provider helper APIs (ai_*)"),
    flag("allow_database", "Allow database connection and query APIs"),
    flag("allow_clock", "Allow wall-clock/time APIs"),
    flag("allow_random", "Allow random-number generation APIs"),
    flag("deny_private_net",
         "Force outbound HTTP/TCP/UDP clients to reject private, local, link-local, multicast, and unspecified "
         "destinations"),
}};

}  // namespace zorv::cli
