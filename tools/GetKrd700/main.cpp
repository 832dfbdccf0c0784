/*
 * Runs the dump once, taking no arguments; the exit code never shows a failure.
 */
#include "tools/GetKrd700/GetKrd700.h"

int main() { return getKrd700Main(); }
