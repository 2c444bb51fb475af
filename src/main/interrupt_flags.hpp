#pragma once
// Process-wide flags that SIGINT and SIGTERM set once their consumers ask
// for them: one for the HTTP servers of scripts, one for the natives that
// run external processes, and the REPL's for the input it runs. Until a
// consumer installs its handlers, both signals keep their default action
// and end the process; a signal that finds its flag already up ends the
// process as well.
#include <atomic>
#include <memory>

namespace zorv {

// First call installs the handlers for SIGINT, then SIGTERM; later calls
// do nothing. Called by the HTTP server loops before they serve.
void install_server_interrupt_handlers();
// The same for the process-running natives.
void install_process_interrupt_handlers();

// The REPL's: SIGINT alone, so SIGTERM still ends the session.
void install_input_interrupt_handler();
// The flag SIGINT raises while a REPL input runs, in the form an
// interpreter polls as its cancel flag. It is down only while an input
// runs: outside one, SIGINT finds it up and ends the process.
std::shared_ptr<std::atomic<bool>> input_interrupt_flag();
void arm_input_interrupt();
// Puts the flag back up; true when a SIGINT came while the input ran.
bool disarm_input_interrupt();

bool server_interrupted();
// A server that starts listening begins with the flag down.
void clear_server_interrupted();
bool process_interrupted();

// ZORV_HASHMAP_PROFILE present with valid text (the empty text too), read
// once per process.
bool hashmap_profile_enabled();

}  // namespace zorv
