// The modules' view of the running application.
#pragma once

#include "platform/host.hpp"
#include "shell/shell.hpp"

// A host over the application: events and tasks go through the shell, states
// come from its registry. Cheap to make; callable from any thread.
platform::Host module_host(const shell::AppHandle& app);
