#pragma once
// Route handlers of the VM's script servers: each call runs in a fresh VM
// that holds the server's grants and shares the listening script's globals.
#include <string>

#include "http_server/library.hpp"
#include "interpreter/mod.hpp"
#include "support/result.hpp"
#include "http_server/listen.hpp"

namespace zorv {

struct Vm;

// Calls the handler with the request in a fresh VM made from `context`
// (its grants and shared globals); the handler's value or the error text.
Result<Value, std::string> invoke_route_handler_vm(Vm& context, const Value& handler, Value request);

// The body of one worker thread: runs the handler, writes the answer.
void run_vm_route_worker(const CapabilityFlags& capabilities, const SharedEnvironmentHandle& globals,
                         HttpRouteJob& job);

}  // namespace zorv
