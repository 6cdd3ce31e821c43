#include "app/setup.hpp"

void start_modules(const shell::AppHandle&) {}
