// `serve` and `repl`: the static-file preview server and the interactive
// REPL.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

constexpr std::array<ArgSpec, 16> serve_args{{
    positional("dir", ValueKind::Path, "Directory to serve (default: current directory)").with_default("."),
    option("port", ValueKind::U16, "Port to bind").with_default("8080"),
    option("host", ValueKind::Text, "Host/interface to bind").with_default("127.0.0.1"),
    option("index", ValueKind::Text, "Default index file when requesting '/'").with_default("index.html"),
    option("hardened", ValueKind::Bool, "Enable hardened defaults (security headers + strict static behavior)")
        .with_default("true"),
    option("cache_max_age", ValueKind::U32, "Cache-Control max-age in seconds for successful file responses")
        .with_default("300"),
    flag("access_log", "Enable concise access logs for each request"),
    option("tls_cert", ValueKind::Path, "TLS certificate path (PEM). Requires --tls-key"),
    option("tls_key", ValueKind::Path, "TLS private key path (PEM). Requires --tls-cert"),
    option("max_request_line_bytes", ValueKind::Size, "Maximum HTTP request line size in bytes").with_default("8192"),
    option("max_header_bytes", ValueKind::Size, "Maximum combined HTTP header bytes").with_default("16384"),
    option("max_header_count", ValueKind::Size, "Maximum HTTP header count").with_default("100"),
    option("max_request_body_bytes", ValueKind::Size, "Maximum request body bytes accepted by the static server")
        .with_default("1048576"),
    option("read_timeout_ms", ValueKind::U64, "Per-connection read timeout in milliseconds").with_default("5000"),
    option("write_timeout_ms", ValueKind::U64, "Per-connection write timeout in milliseconds").with_default("5000"),
    option("max_connections", ValueKind::Size, "Maximum number of concurrent request handlers").with_default("128"),
}};

// repl leaves out the args member and so keeps its default, as the command declares no arguments
// of its own.
constexpr std::array<CommandSpec, 2> commands{{
    {.name = "serve", .about = "Serve a directory over HTTP for local preview/testing", .args = serve_args},
    {.name = "repl", .about = "Launch interactive Zorv REPL"},
}};

// Copies the settings without opening a socket or touching the directory. Numbers with defaults
// use the plain reader, and the TLS paths use the optional one.
Result<Commands, CommandLineError> read_serve(Matches& matches) {
    FieldReader r(matches);
    cmd::Serve serve;
    serve.dir = r.text("dir");
    // The cast is sound because the table declares the port as U16. With a wider kind it would
    // drop the high bits without an error: 65616 would become 80.
    serve.port = static_cast<uint16_t>(r.unsigned_value("port"));
    serve.host = r.text("host");
    serve.index = r.text("index");
    // The flag reader also serves for options of kind Bool, so `--hardened false` and an omitted
    // option, which means true, arrive through the same call.
    serve.hardened = r.flag("hardened");
    // Narrowed like the port, here to 32 bits, so the U32 kind in the table and this cast belong
    // together. The value is in seconds: the default 300 is five minutes.
    serve.cache_max_age = static_cast<uint32_t>(r.unsigned_value("cache_max_age"));
    serve.access_log = r.flag("access_log");
    // The certificate and key paths have no default. An absent value means that the option was not
    // given, which an empty string would not make clear.
    serve.tls_cert = r.optional_text("tls_cert");
    serve.tls_key = r.optional_text("tls_key");
    serve.max_request_line_bytes = r.unsigned_value("max_request_line_bytes");
    serve.max_header_bytes = r.unsigned_value("max_header_bytes");
    serve.max_header_count = r.unsigned_value("max_header_count");
    serve.max_request_body_bytes = r.unsigned_value("max_request_body_bytes");
    // Both timeouts are in milliseconds, so the default 5000 is five seconds, unlike cache_max_age
    // above.
    serve.read_timeout_ms = r.unsigned_value("read_timeout_ms");
    serve.write_timeout_ms = r.unsigned_value("write_timeout_ms");
    serve.max_connections = r.unsigned_value("max_connections");
    return finish<Commands>(r, std::move(serve));
}

}  // namespace

// The returned view points at a constant table and outlives any caller.
std::span<const CommandSpec> serve_and_repl_commands() { return commands; }

// Chooses by the matched name and expects matches.command to be set. Names from other groups get
// the unrecognized-subcommand error.
Result<Commands, CommandLineError> read_serve_and_repl_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "serve") return read_serve(matches);
    // With no arguments to fetch there is no reader and nothing that could fail, so the empty
    // command is built on the spot.
    if (name == "repl") return Commands{cmd::Repl{}};
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
