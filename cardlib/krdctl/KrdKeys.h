// The request codes of the card's driver and the access keys that select
// space, width and operation of mode-register and local-device requests.
#pragma once
#include <cstdint>

namespace krd {

constexpr uint32_t kDeviceType = 0x9C42;
constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;
constexpr uint32_t kMethodBuffered = 0;
constexpr uint32_t kMethodInDirect = 1;
constexpr uint32_t kMethodOutDirect = 2;

constexpr uint32_t ioctlCode(uint32_t function, uint32_t access, uint32_t method) {
    return (kDeviceType << 16) | (access << 14) | (function << 2) | method;
}

// key = operation * 16 + width * 2 + space (space 1 I/O, 0 memory; width
// 0 byte, 1 word, 2 long).
enum Operation : uint32_t { OP_WRITE, OP_BIS, OP_BIC, OP_INC, OP_DEC, OP_COM, OP_NEG, OP_SHL, OP_SHR, OP_ASR, OP_ROL, OP_ROR };
constexpr uint32_t makeKey(uint32_t op, uint32_t width, uint32_t space) { return op * 16 + width * 2 + space; }

struct KeyEntry {
    int32_t key;        // -1 ends a table
    const char* text;   // the request's error text
};

enum Table : uint32_t { TABLE_READ_MODE, TABLE_SEND_MODE, TABLE_READ_LOCAL, TABLE_SEND_LOCAL };
// The key's entry, or the table's closing "NO SUCH ACCESS" entry.
const KeyEntry& findKey(Table table, uint32_t key);
inline bool isKnownKey(Table table, uint32_t key) { return findKey(table, key).key >= 0; }

// Function numbers of the keyed requests; 0 for a key outside the table.
// second: the second range of the local-device requests.
uint32_t readModeFunction(uint32_t key);
uint32_t sendModeFunction(uint32_t key);
uint32_t readLocalFunction(uint32_t key, bool second);
uint32_t sendLocalFunction(uint32_t key, bool second);

} // namespace krd
