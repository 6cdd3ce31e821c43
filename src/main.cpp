/*
 * Hands the whole program to run(), which does all the work.
 */
#include "app/run.hpp"

int main() { run(); }
