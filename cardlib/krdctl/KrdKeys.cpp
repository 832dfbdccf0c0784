/*
 * Turns a packed access key into the driver function number that performs the access and into the
 * message for its failure. Bit 0 of a key is the space (1 for I/O, 0 for memory), the next three
 * bits are the width code and the bits from 4 up are the operation. The message tables also define
 * which keys exist: each function lookup first checks its key against its table and gives 0 for an
 * unknown one, and only then computes the number. There is no changing state, so calls may come in
 * any order.
 */
#include "cardlib/krdctl/KrdKeys.h"

namespace krd {
namespace {

// Entries may stand in any order since the search is linear, but the entry with key -1 has to be
// last: it ends the search and is the answer for unknown keys.
const KeyEntry kReadMode[] = {
    {1, "READ MODE REG ERROR(I/O)"}, {0, "READ MODE REG ERROR(MEMORY)"}, {-1, "NO SUCH ACCESS"}};
// Mode keys have no width bits, only the space and the operation: 0x21 is operation 2 (BIC) on
// I/O.
const KeyEntry kSendMode[] = {{0x01, "WRITE MODE REG ERROR(I/O)"}, {0x11, "BIS MODE REG ERROR(I/O)"},
                              {0x21, "BIC MODE REG ERROR(I/O)"},   {0x00, "WRITE MODE REG ERROR(MEM)"},
                              {0x10, "BIS MODE REG ERROR(MEM)"},   {0x20, "BIC MODE REG ERROR(MEM)"},
                              {-1, "NO SUCH ACCESS"}};
// Width codes 0, 1 and 2 are B, W and L, so key 4 is width 2 in memory and key 5 the same width in
// I/O.
const KeyEntry kReadLocal[] = {
    {0, "READ LOCAL ERROR(MEM-B)"},
    {1, "READ LOCAL ERROR(I/O-B)"},
    {2, "READ LOCAL ERROR(MEM-W)"},
    {3, "READ LOCAL ERROR(I/O-W)"},
    {4, "READ LOCAL ERROR(MEM-L)"},
    {5, "READ LOCAL ERROR(I/O-L)"},
    {-1, "NO SUCH ACCESS"}};
// Twelve operations with three widths and two spaces make 72 keys. For example, 0x95 is operation
// 9 (ASR), width 2 (L), I/O.
const KeyEntry kSendLocal[] = {
    {0x00, "WRITE LOCAL ERROR(MEM-B)"},
    {0x01, "WRITE LOCAL ERROR(I/O-B)"},
    {0x02, "WRITE LOCAL ERROR(MEM-W)"},
    {0x03, "WRITE LOCAL ERROR(I/O-W)"},
    {0x04, "WRITE LOCAL ERROR(MEM-L)"},
    {0x05, "WRITE LOCAL ERROR(I/O-L)"},
    {0x10, "BIS LOCAL ERROR(MEM-B)"},
    {0x11, "BIS LOCAL ERROR(I/O-B)"},
    {0x12, "BIS LOCAL ERROR(MEM-W)"},
    {0x13, "BIS LOCAL ERROR(I/O-W)"},
    {0x14, "BIS LOCAL ERROR(MEM-L)"},
    {0x15, "BIS LOCAL ERROR(I/O-L)"},
    {0x20, "BIC LOCAL ERROR(MEM-B)"},
    {0x21, "BIC LOCAL ERROR(I/O-B)"},
    {0x22, "BIC LOCAL ERROR(MEM-W)"},
    {0x23, "BIC LOCAL ERROR(I/O-W)"},
    {0x24, "BIC LOCAL ERROR(MEM-L)"},
    {0x25, "BIC LOCAL ERROR(I/O-L)"},
    {0x30, "INC LOCAL ERROR(MEM-B)"},
    {0x31, "INC LOCAL ERROR(I/O-B)"},
    {0x32, "INC LOCAL ERROR(MEM-W)"},
    {0x33, "INC LOCAL ERROR(I/O-W)"},
    {0x34, "INC LOCAL ERROR(MEM-L)"},
    {0x35, "INC LOCAL ERROR(I/O-L)"},
    {0x40, "DEC LOCAL ERROR(MEM-B)"},
    {0x41, "DEC LOCAL ERROR(I/O-B)"},
    {0x42, "DEC LOCAL ERROR(MEM-W)"},
    {0x43, "DEC LOCAL ERROR(I/O-W)"},
    {0x44, "DEC LOCAL ERROR(MEM-L)"},
    {0x45, "DEC LOCAL ERROR(I/O-L)"},
    {0x50, "COM LOCAL ERROR(MEM-B)"},
    {0x51, "COM LOCAL ERROR(I/O-B)"},
    {0x52, "COM LOCAL ERROR(MEM-W)"},
    {0x53, "COM LOCAL ERROR(I/O-W)"},
    {0x54, "COM LOCAL ERROR(MEM-L)"},
    {0x55, "COM LOCAL ERROR(I/O-L)"},
    {0x60, "NEG LOCAL ERROR(MEM-B)"},
    {0x61, "NEG LOCAL ERROR(I/O-B)"},
    {0x62, "NEG LOCAL ERROR(MEM-W)"},
    {0x63, "NEG LOCAL ERROR(I/O-W)"},
    {0x64, "NEG LOCAL ERROR(MEM-L)"},
    {0x65, "NEG LOCAL ERROR(I/O-L)"},
    {0x70, "SHL LOCAL ERROR(MEM-B)"},
    {0x71, "SHL LOCAL ERROR(I/O-B)"},
    {0x72, "SHL LOCAL ERROR(MEM-W)"},
    {0x73, "SHL LOCAL ERROR(I/O-W)"},
    {0x74, "SHL LOCAL ERROR(MEM-L)"},
    {0x75, "SHL LOCAL ERROR(I/O-L)"},
    {0x80, "SHR LOCAL ERROR(MEM-B)"},
    {0x81, "SHR LOCAL ERROR(I/O-B)"},
    {0x82, "SHR LOCAL ERROR(MEM-W)"},
    {0x83, "SHR LOCAL ERROR(I/O-W)"},
    {0x84, "SHR LOCAL ERROR(MEM-L)"},
    {0x85, "SHR LOCAL ERROR(I/O-L)"},
    {0x90, "ASR LOCAL ERROR(MEM-B)"},
    {0x91, "ASR LOCAL ERROR(I/O-B)"},
    {0x92, "ASR LOCAL ERROR(MEM-W)"},
    {0x93, "ASR LOCAL ERROR(I/O-W)"},
    {0x94, "ASR LOCAL ERROR(MEM-L)"},
    {0x95, "ASR LOCAL ERROR(I/O-L)"},
    {0xA0, "ROL LOCAL ERROR(MEM-B)"},
    {0xA1, "ROL LOCAL ERROR(I/O-B)"},
    {0xA2, "ROL LOCAL ERROR(MEM-W)"},
    {0xA3, "ROL LOCAL ERROR(I/O-W)"},
    {0xA4, "ROL LOCAL ERROR(MEM-L)"},
    {0xA5, "ROL LOCAL ERROR(I/O-L)"},
    {0xB0, "ROR LOCAL ERROR(MEM-B)"},
    {0xB1, "ROR LOCAL ERROR(I/O-B)"},
    {0xB2, "ROR LOCAL ERROR(MEM-W)"},
    {0xB3, "ROR LOCAL ERROR(I/O-W)"},
    {0xB4, "ROR LOCAL ERROR(MEM-L)"},
    {0xB5, "ROR LOCAL ERROR(I/O-L)"},
    {-1, "NO SUCH ACCESS"}};

// The other operations' order in the driver's function numbers.
constexpr uint32_t kOtherIndex[12] = {0, 0, 0, /*INC*/ 0, /*DEC*/ 1, /*COM*/ 2, /*NEG*/ 3,
                                      /*SHL*/ 4, /*SHR*/ 5, /*ASR*/ 8, /*ROL*/ 6, /*ROR*/ 7};

uint32_t spaceOf(uint32_t key) { return key & 1; }
uint32_t widthOf(uint32_t key) { return (key >> 1) & 7; }
// Nothing masks the upper bits, so an arbitrary key can give a large value. The table check has to
// come first wherever the result is used as an index.
uint32_t opOf(uint32_t key) { return key >> 4; }
// The function numbers count the memory space as 1, the I/O space as 0.
uint32_t memoryBit(uint32_t key) { return 1 - spaceOf(key); }

} // namespace

// Returns a reference into a constant table, so it stays valid for the whole run. A table value
// other than the first three selects kSendLocal.
const KeyEntry& findKey(Table table, uint32_t key) {
    const KeyEntry* t = table == TABLE_READ_MODE    ? kReadMode
                        : table == TABLE_SEND_MODE  ? kSendMode
                        : table == TABLE_READ_LOCAL ? kReadLocal
                                                    : kSendLocal;
    // The loop stops on the negative key before comparing it, so a request for 0xFFFFFFFF cannot
    // match the terminator by way of the cast.
    for (; t->key >= 0; ++t)
        if (static_cast<uint32_t>(t->key) == key) return *t;
    return *t;
}

uint32_t readModeFunction(uint32_t key) {
    if (!isKnownKey(TABLE_READ_MODE, key)) return 0;
    return spaceOf(key) ? 0x805 : 0x806;
}

uint32_t sendModeFunction(uint32_t key) {
    if (!isKnownKey(TABLE_SEND_MODE, key)) return 0;
    // Two numbers per operation, I/O then memory. Key 0x21 gives 0x807 + 4 + 0 = 0x80B; key 0x00
    // gives 0x808.
    return 0x807 + 2 * opOf(key) + memoryBit(key);
}

uint32_t readLocalFunction(uint32_t key, bool second) {
    if (!isKnownKey(TABLE_READ_LOCAL, key)) return 0;
    // The second flag selects another block of six numbers with the same layout. Key 4 gives 0x80F
    // + 4 + 1 = 0x814, or 0x862 with the flag set.
    return (second ? 0x85D : 0x80F) + 2 * widthOf(key) + memoryBit(key);
}

// The numbers fall into two groups, each ordered by width, then operation, then space. The first
// three operations take 6 numbers per width, and the other nine take 18.
uint32_t sendLocalFunction(uint32_t key, bool second) {
    if (!isKnownKey(TABLE_SEND_LOCAL, key)) return 0;
    const uint32_t op = opOf(key), w = widthOf(key), m = memoryBit(key);
    // Key 0x12 has op 1, w 1 and m 1, giving 0x815 + 6 + 2 + 1 = 0x81E. This group ends at 0x826,
    // just before the other one starts.
    if (op <= OP_BIC) return (second ? 0x863 : 0x815) + 6 * w + 2 * op + m;
    // The check above limits op to 11, the last index of kOtherIndex. ASR is numbered after ROR
    // here although its key comes before ROL, hence the lookup: key 0x95 gives 0x827 + 36 + 16 + 0
    // = 0x85B.
    return (second ? 0x875 : 0x827) + 18 * w + 2 * kOtherIndex[op] + m;
}

} // namespace krd
