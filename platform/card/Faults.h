// Test control of the emulated card: injected write and read failures,
// power cuts and stalls, its memory size, and counters of what reached the
// SRAM file.
//
// In a child process the same faults come from QD7_CARD_FAULT, read once
// when the card is first opened: "fail:K" fails the K-th write request to
// the SRAM, "fail:K:N" fails it and the N - 1 requests after it (N failures
// in a row, as of one word and its retries), "stop:K" kills the process
// (SIGKILL) as soon as the K-th 32-bit word has reached the file. Several
// items may be joined with commas; every one of them holds.
#pragma once
#include <cstdint>

namespace plat::card {

// The k-th write request to the SRAM from now on (1 = the next) and the
// count - 1 after it fail without touching the file; replaces the failures
// set before.
void failWrites(uint32_t k, uint32_t count = 1);
// The k-th read request of the SRAM from now (an item or a block; 1 = the
// next) and the count - 1 after it fail; replaces the read failures set
// before.
void failReads(uint32_t k, uint32_t count = 1);
// The card has this much SRAM (a multiple of 4, at most 1 MiB; its file
// grows to it) and reports it, until the faults are cleared; false for a
// size it cannot take.
bool setMemorySpaceSize(uint32_t bytes);
// Once the k-th word from now has reached the file the card loses power:
// every later request fails and nothing more reaches the file.
void cutAfterWord(uint32_t k);
// While held, write requests to the SRAM wait (for real) until released.
void holdWrites(bool hold);
// The card reports this memory space size until the faults are cleared;
// accesses still reach only the SRAM the card has (32 KiB unless set).
void reportMemorySpaceSize(uint32_t bytes);
// While set, closing a device handle releases it but reports failure, as a
// close of a handle the system no longer knows does.
void failCloses(bool fail);
// Clears every fault and gives the card power again.
void clearFaults();
bool isPowerCut();

// What reached the SRAM since the process started.
uint64_t sramWriteRequests();
uint64_t sramWordsWritten();
// Device I/O control requests that reached the driver.
uint64_t deviceRequests();

// Back to the power-on state of the card's volatile parts (I/O space, mode
// registers, EEPROM, interrupts) and no faults. The SRAM file is kept.
void resetEmulatedCard();

} // namespace plat::card
