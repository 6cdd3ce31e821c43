// Module set-up: the data folder, then nodes, exchange, private messages and
// last the maker's chain, on the detached start-up thread.
#pragma once

#include "shell/shell.hpp"

void start_modules(const shell::AppHandle& app);
