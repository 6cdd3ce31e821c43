#include "app/dispatch.hpp"

bool dispatch_command(const shell::AppHandle&, shell::Invocation&) { return false; }
