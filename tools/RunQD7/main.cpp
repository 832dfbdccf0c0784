/*
 * Runs the launcher chain; exits with 0 even when a program fails.
 */
#include "tools/RunQD7/RunQD7.h"

int main() { return runQd7Main(); }
