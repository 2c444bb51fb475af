#pragma once
// Process-wide flags that SIGINT and SIGTERM set once their consumers ask
// for them: one for the HTTP servers of scripts, one for the natives that
// run external processes. Until a consumer installs its handlers, both
// signals keep their default action and end the process; a signal that
// finds its flag already up ends the process as well.
namespace zorv {

// First call installs the handlers for SIGINT, then SIGTERM; later calls
// do nothing. Called by the HTTP server loops before they serve.
void install_server_interrupt_handlers();
// The same for the process-running natives.
void install_process_interrupt_handlers();

bool server_interrupted();
// A server that starts listening begins with the flag down.
void clear_server_interrupted();
bool process_interrupted();

// ZORV_HASHMAP_PROFILE present with valid text (the empty text too), read
// once per process.
bool hashmap_profile_enabled();

}  // namespace zorv
