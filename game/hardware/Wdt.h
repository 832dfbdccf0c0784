// The watchdog link on COM2: frames with a sync byte, an escape byte, the
// node, a length, the data and an 8-bit sum. A link thread sends the
// queued commands of a node as one request per poll and hands each
// command's report to the report handler. The game side opens the link
// with its start sequence, kicks it once per frame and closes it at exit.
#pragma once
#include <cstdint>

enum WdtLinkState : int32_t {
    WDT_CLOSED = -1,
    WDT_STARTING = 0,
    WDT_IDLE = 1,
    WDT_POLLING = 2,
    WDT_AWAITING = 3,
    WDT_FAILED = -3,
};

enum : uint8_t {
    WDT_SYNC = 0xE0,
    WDT_ESCAPE = 0xD0,
    WDT_STATUS_NORMAL = 1,
    WDT_STATUS_UNKNOWN = 2,
    WDT_STATUS_RESEND = 3,
    WDT_STATUS_OVERFLOW = 4,
};

// Gets one command's bytes and the report bytes from the command's
// position to the end of the reply; returns how many report bytes the
// command used, or a negative value to stop the walk.
using WdtReportHandler = int32_t (*)(uint32_t node, const uint8_t* command, uint32_t commandLength,
                                     const uint8_t* report, uint32_t reportLength);

// ---- the library ----
bool wdtInit(const char* portName, WdtReportHandler handler);
void wdtShutdown();
bool wdtPoll();
int32_t wdtGetState();
// A null command empties the node's queue. Nodes above 1 mean node 1.
bool wdtQueueCommand(uint32_t node, const uint8_t* bytes, uint32_t count);
bool wdtSendRequest(uint32_t node);
// The data bytes of one checked reply frame, or -1.
int32_t wdtReadReply(uint8_t* buffer, uint32_t maximum);
bool wdtOpenPort(const char* name);
const char* wdtGetVersion();
uint32_t wdtGetFailureCount();
uint32_t wdtGetLastNode();   // the node count - 1
// The status byte of the node's last reply (0 before one).
uint32_t wdtGetNodeEntry(uint32_t node);
// Bytes of queued command k of a node, with their count; null for none.
const uint8_t* wdtGetCommand(uint32_t node, uint32_t k, uint32_t* length);

// ---- the game side ----
// Non-zero when the link is up and the watchdog started with the time-out.
int32_t wdtOpen(uint32_t timeout);
bool wdtKick();
void wdtClose();
int32_t wdtGetStatus();
int32_t wdtReportCallback(uint32_t node, const uint8_t* command, uint32_t commandLength, const uint8_t* report,
                          uint32_t reportLength);
bool wdtWaitIdle();
