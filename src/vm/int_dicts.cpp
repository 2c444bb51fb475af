// Integer-keyed dictionary representations: not yet supported by the VM.
#include "vm/handlers.hpp"
