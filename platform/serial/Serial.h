// Serial ports as the communications functions offer them: open by name,
// a device-control block, time-outs, queue sizes, purge, line errors with
// the bytes waiting, the modem lines, and reads and writes either
// synchronous or overlapped with completion polled.
//
// "COM1" ... "COM8" open the path in QD7_COM1 ... QD7_COM8 (default
// /dev/ttyS0 ... /dev/ttyS7); no other name opens anything. A port is
// opened exclusively and raw, keeping the line's flow control and parity
// check, which its block then reports; the settings change only what the
// device-control block asks for.
#pragma once
#include <atomic>
#include <cstdint>

namespace plat {

struct SerialPort;

enum : uint8_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
enum : uint8_t { kStopBits1 = 0, kStopBits1_5 = 1, kStopBits2 = 2 };

// Flag word of the device-control block.
enum : uint32_t {
    kSerialBinary = 1u << 0,
    kSerialParityCheck = 1u << 1,
    kSerialOutxCtsFlow = 1u << 2,
    kSerialOutxDsrFlow = 1u << 3,
    kSerialDtrShift = 4,   // two bits: kLineDisable, kLineEnable, kLineHandshake
    kSerialDtrMask = 3u << 4,
    kSerialDsrSensitivity = 1u << 6,
    kSerialTxContinueOnXoff = 1u << 7,
    kSerialOutX = 1u << 8,
    kSerialInX = 1u << 9,
    kSerialErrorChar = 1u << 10,
    kSerialDiscardNul = 1u << 11,
    kSerialRtsShift = 12,   // two bits: kLineDisable, kLineEnable, kLineHandshake, kLineToggle
    kSerialRtsMask = 3u << 12,
    kSerialAbortOnError = 1u << 14,
};
enum : uint32_t { kLineDisable = 0, kLineEnable = 1, kLineHandshake = 2, kLineToggle = 3 };

struct SerialSettings {
    uint32_t baudRate = 9600;
    uint32_t flags = 0;
    uint16_t xonLimit = 0;
    uint16_t xoffLimit = 0;
    uint8_t byteSize = 8;
    uint8_t parity = kParityNone;
    uint8_t stopBits = kStopBits1;
    char xonChar = 0x11;
    char xoffChar = 0x13;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;
};

// Milliseconds. A read waits at most its total time-out (multiplier per
// byte asked for, plus the constant); with no total time-out it takes what
// is waiting. A write with no total time-out gives up after a second in
// which the line took no byte.
struct SerialTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

struct SerialProperties {
    uint32_t currentTxQueue = 0;
    uint32_t currentRxQueue = 0;
    uint32_t maxBaud = 0;
};

struct SerialStatus {
    uint32_t inQueue = 0;    // bytes waiting to be read
    uint32_t outQueue = 0;   // bytes not yet taken by the line
};

// Line errors, as reported once by serialClearErrors.
enum : uint32_t {
    kSerialErrRxOver = 0x0001,
    kSerialErrOverrun = 0x0002,
    kSerialErrRxParity = 0x0004,
    kSerialErrFrame = 0x0008,
    kSerialErrBreak = 0x0010,
    kSerialErrTxFull = 0x0100,
    kSerialErrIoe = 0x0400,
    kSerialErrMode = 0x8000,
};

enum : uint32_t { kPurgeTxAbort = 1, kPurgeRxAbort = 2, kPurgeTxClear = 4, kPurgeRxClear = 8 };
enum SerialEscape : uint32_t { kSerialSetRts, kSerialClrRts, kSerialSetDtr, kSerialClrDtr };

// Opened for overlapped operation: reads and writes take a record.
enum : uint32_t { kSerialOverlapped = 1 };

// An overlapped operation. Its status reads kIoPending until the operation
// completes; serialPoll moves a write in flight on and updates it.
enum : uint32_t { kIoDone = 0, kIoPending = 1, kIoFailed = 2 };
struct SerialOverlapped {
    std::atomic<uint32_t> status{kIoDone};
    uint32_t transferred = 0;
    SerialPort* port = nullptr;
};

// Null when the name is not COM1-COM8, the path is not a terminal, or the
// port is open elsewhere.
SerialPort* serialOpen(const char* name, uint32_t openFlags);
void serialClose(SerialPort* port);
// 1-8 for a name that serialOpen takes, else 0.
uint32_t serialPortNumber(const char* name);

bool serialGetSettings(SerialPort* port, SerialSettings* out);
// False for settings the line cannot take (an unknown baud rate, byte size
// or parity); flow control by DSR and the DTR handshake have no line here
// and are only kept.
bool serialSetSettings(SerialPort* port, const SerialSettings& settings);
bool serialSetTimeouts(SerialPort* port, const SerialTimeouts& timeouts);
bool serialSetupQueues(SerialPort* port, uint32_t rxBytes, uint32_t txBytes);
bool serialGetProperties(SerialPort* port, SerialProperties* out);
bool serialPurge(SerialPort* port, uint32_t flags);
// Reads and clears the line errors met since the last call (0 where the
// driver counts none, as on a pseudo-terminal) and the queue state.
bool serialClearErrors(SerialPort* port, uint32_t* errors, SerialStatus* status);
// RTS and DTR; ignored where the line has none.
bool serialEscape(SerialPort* port, SerialEscape function);

// Overlapped (record given): a read takes at most n of the bytes waiting
// and completes at once; a write completes at once or stays pending with
// the data copied, one write in flight per port. Synchronous (record
// null): waits as the time-outs say. *count gets the bytes moved so far.
uint32_t serialRead(SerialPort* port, void* buffer, uint32_t n, uint32_t* count, SerialOverlapped* record);
uint32_t serialWrite(SerialPort* port, const void* data, uint32_t n, uint32_t* count, SerialOverlapped* record);
// Moves a write in flight on; at its write time-out (injectable clock) it
// completes with the bytes taken. Returns the record's status.
uint32_t serialPoll(SerialOverlapped* record);

} // namespace plat
