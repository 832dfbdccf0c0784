// Test control of the serial ports: line errors and a stalled line, which
// a pseudo-terminal never gives, provoked on a port by its COM number, the
// count of bytes the ports have put on their lines, and stretched read
// time-outs.
#pragma once
#include <cstdint>

namespace plat {

// The next serialClearErrors on port COMn reports these error bits too.
void serialInjectLineErrors(uint32_t comNumber, uint32_t errors);
// While on, the line of port COMn takes no byte: writes stay in flight.
void serialStallWrites(uint32_t comNumber, bool on);
// Bytes written to the line of port COMn since the process started.
uint64_t serialBytesWritten(uint32_t comNumber);
// Every synchronous read of every port waits this many times its total
// time-out (1, the line's own, until set): the far end of a test's line is
// a thread that a loaded machine may hold up past a real-time wait.
void serialScaleReadTimeouts(uint32_t factor);

} // namespace plat
