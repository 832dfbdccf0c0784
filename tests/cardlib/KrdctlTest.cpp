// krdctl: the request codes and keys, and every export through the card's
// driver.
#include "cardlib/krdctl/KrdKeys.h"
#include "cardlib/krdctl/krdctl.h"
#include "platform/card/Faults.h"

#include "tests/support/CardFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each row pairs the inputs that pick a request (table, key and range) with the three results it
// must give. The rows are data only: functionOf turns the inputs into a function number, and the
// test below it compares the rest. A key that has no row here is not covered by that test.
struct CodeRow {
    krd::Table table;
    // In the local rows bit 0 is the space (1 for I/O, 0 for memory), bits 1 and 2 are the width
    // (0 byte, 1 word, 2 long), and the high four bits are the operation. Key 0x35 is operation 3,
    // width 2, I/O, which matches its text "INC LOCAL ERROR(I/O-L)". Mode rows leave the width
    // bits at zero.
    uint32_t key;
    // True selects the second range of local-device requests, the one behind the exports ending in
    // Ex. In these rows a second-range function lies 0x4E above its first-range twin: read key
    // 0x00 has 0x810 and 0x85E. Mode rows have no second range and keep this false.
    bool second;
    // The memory request is numbered one above its I/O partner. Numbering does not simply follow
    // the operation in the key: for memory bytes ROL (0xA0) is 0x834 and ROR (0xB0) is 0x836, but
    // ASR (0x90) comes after both at 0x838. The width step varies too, 6 for WRITE, BIS and BIC
    // and 0x12 from INC onwards.
    uint32_t function;
    // The full control code has the device type in the top 16 bits, access from bit 14, function
    // from bit 2 and transfer method in the low two bits. For function 0x805 with access 1 and
    // method 0, 0x9C420000 + 0x4000 + 0x2014 gives 0x9C426014.
    uint32_t code;
    // Both ranges share one text per key, since the lookup takes the table and key but not the
    // range.
    const char* text;
};

// From krd_codes_golden.py, written from the formulas of the key table.
const CodeRow kCodes[] = {
    {krd::TABLE_READ_MODE, 0x01, false, 0x805, 0x9C426014U, "READ MODE REG ERROR(I/O)"},
    {krd::TABLE_SEND_MODE, 0x01, false, 0x807, 0x9C42A01CU, "WRITE MODE REG ERROR(I/O)"},
    {krd::TABLE_SEND_MODE, 0x11, false, 0x809, 0x9C42A024U, "BIS MODE REG ERROR(I/O)"},
    {krd::TABLE_SEND_MODE, 0x21, false, 0x80B, 0x9C42A02CU, "BIC MODE REG ERROR(I/O)"},
    {krd::TABLE_READ_MODE, 0x00, false, 0x806, 0x9C426018U, "READ MODE REG ERROR(MEMORY)"},
    {krd::TABLE_SEND_MODE, 0x00, false, 0x808, 0x9C42A020U, "WRITE MODE REG ERROR(MEM)"},
    {krd::TABLE_SEND_MODE, 0x10, false, 0x80A, 0x9C42A028U, "BIS MODE REG ERROR(MEM)"},
    {krd::TABLE_SEND_MODE, 0x20, false, 0x80C, 0x9C42A030U, "BIC MODE REG ERROR(MEM)"},
    {krd::TABLE_READ_LOCAL, 0x00, false, 0x810, 0x9C426040U, "READ LOCAL ERROR(MEM-B)"},
    {krd::TABLE_READ_LOCAL, 0x01, false, 0x80F, 0x9C42603CU, "READ LOCAL ERROR(I/O-B)"},
    {krd::TABLE_READ_LOCAL, 0x02, false, 0x812, 0x9C426048U, "READ LOCAL ERROR(MEM-W)"},
    {krd::TABLE_READ_LOCAL, 0x03, false, 0x811, 0x9C426044U, "READ LOCAL ERROR(I/O-W)"},
    {krd::TABLE_READ_LOCAL, 0x04, false, 0x814, 0x9C426050U, "READ LOCAL ERROR(MEM-L)"},
    {krd::TABLE_READ_LOCAL, 0x05, false, 0x813, 0x9C42604CU, "READ LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x00, false, 0x816, 0x9C42A058U, "WRITE LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x01, false, 0x815, 0x9C42A054U, "WRITE LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x02, false, 0x81C, 0x9C42A070U, "WRITE LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x03, false, 0x81B, 0x9C42A06CU, "WRITE LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x04, false, 0x822, 0x9C42A088U, "WRITE LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x05, false, 0x821, 0x9C42A084U, "WRITE LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x10, false, 0x818, 0x9C42A060U, "BIS LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x11, false, 0x817, 0x9C42A05CU, "BIS LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x12, false, 0x81E, 0x9C42A078U, "BIS LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x13, false, 0x81D, 0x9C42A074U, "BIS LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x14, false, 0x824, 0x9C42A090U, "BIS LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x15, false, 0x823, 0x9C42A08CU, "BIS LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x20, false, 0x81A, 0x9C42A068U, "BIC LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x21, false, 0x819, 0x9C42A064U, "BIC LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x22, false, 0x820, 0x9C42A080U, "BIC LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x23, false, 0x81F, 0x9C42A07CU, "BIC LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x24, false, 0x826, 0x9C42A098U, "BIC LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x25, false, 0x825, 0x9C42A094U, "BIC LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x30, false, 0x828, 0x9C42A0A0U, "INC LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x31, false, 0x827, 0x9C42A09CU, "INC LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x32, false, 0x83A, 0x9C42A0E8U, "INC LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x33, false, 0x839, 0x9C42A0E4U, "INC LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x34, false, 0x84C, 0x9C42A130U, "INC LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x35, false, 0x84B, 0x9C42A12CU, "INC LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x40, false, 0x82A, 0x9C42A0A8U, "DEC LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x41, false, 0x829, 0x9C42A0A4U, "DEC LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x42, false, 0x83C, 0x9C42A0F0U, "DEC LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x43, false, 0x83B, 0x9C42A0ECU, "DEC LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x44, false, 0x84E, 0x9C42A138U, "DEC LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x45, false, 0x84D, 0x9C42A134U, "DEC LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x50, false, 0x82C, 0x9C42A0B0U, "COM LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x51, false, 0x82B, 0x9C42A0ACU, "COM LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x52, false, 0x83E, 0x9C42A0F8U, "COM LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x53, false, 0x83D, 0x9C42A0F4U, "COM LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x54, false, 0x850, 0x9C42A140U, "COM LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x55, false, 0x84F, 0x9C42A13CU, "COM LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x60, false, 0x82E, 0x9C42A0B8U, "NEG LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x61, false, 0x82D, 0x9C42A0B4U, "NEG LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x62, false, 0x840, 0x9C42A100U, "NEG LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x63, false, 0x83F, 0x9C42A0FCU, "NEG LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x64, false, 0x852, 0x9C42A148U, "NEG LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x65, false, 0x851, 0x9C42A144U, "NEG LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x70, false, 0x830, 0x9C42A0C0U, "SHL LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x71, false, 0x82F, 0x9C42A0BCU, "SHL LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x72, false, 0x842, 0x9C42A108U, "SHL LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x73, false, 0x841, 0x9C42A104U, "SHL LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x74, false, 0x854, 0x9C42A150U, "SHL LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x75, false, 0x853, 0x9C42A14CU, "SHL LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x80, false, 0x832, 0x9C42A0C8U, "SHR LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x81, false, 0x831, 0x9C42A0C4U, "SHR LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x82, false, 0x844, 0x9C42A110U, "SHR LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x83, false, 0x843, 0x9C42A10CU, "SHR LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x84, false, 0x856, 0x9C42A158U, "SHR LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x85, false, 0x855, 0x9C42A154U, "SHR LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x90, false, 0x838, 0x9C42A0E0U, "ASR LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x91, false, 0x837, 0x9C42A0DCU, "ASR LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x92, false, 0x84A, 0x9C42A128U, "ASR LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x93, false, 0x849, 0x9C42A124U, "ASR LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x94, false, 0x85C, 0x9C42A170U, "ASR LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x95, false, 0x85B, 0x9C42A16CU, "ASR LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0xA0, false, 0x834, 0x9C42A0D0U, "ROL LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0xA1, false, 0x833, 0x9C42A0CCU, "ROL LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0xA2, false, 0x846, 0x9C42A118U, "ROL LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0xA3, false, 0x845, 0x9C42A114U, "ROL LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0xA4, false, 0x858, 0x9C42A160U, "ROL LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0xA5, false, 0x857, 0x9C42A15CU, "ROL LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0xB0, false, 0x836, 0x9C42A0D8U, "ROR LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0xB1, false, 0x835, 0x9C42A0D4U, "ROR LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0xB2, false, 0x848, 0x9C42A120U, "ROR LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0xB3, false, 0x847, 0x9C42A11CU, "ROR LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0xB4, false, 0x85A, 0x9C42A168U, "ROR LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0xB5, false, 0x859, 0x9C42A164U, "ROR LOCAL ERROR(I/O-L)"},
    {krd::TABLE_READ_LOCAL, 0x00, true, 0x85E, 0x9C426178U, "READ LOCAL ERROR(MEM-B)"},
    {krd::TABLE_READ_LOCAL, 0x01, true, 0x85D, 0x9C426174U, "READ LOCAL ERROR(I/O-B)"},
    {krd::TABLE_READ_LOCAL, 0x02, true, 0x860, 0x9C426180U, "READ LOCAL ERROR(MEM-W)"},
    {krd::TABLE_READ_LOCAL, 0x03, true, 0x85F, 0x9C42617CU, "READ LOCAL ERROR(I/O-W)"},
    {krd::TABLE_READ_LOCAL, 0x04, true, 0x862, 0x9C426188U, "READ LOCAL ERROR(MEM-L)"},
    {krd::TABLE_READ_LOCAL, 0x05, true, 0x861, 0x9C426184U, "READ LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x00, true, 0x864, 0x9C42A190U, "WRITE LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x01, true, 0x863, 0x9C42A18CU, "WRITE LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x02, true, 0x86A, 0x9C42A1A8U, "WRITE LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x03, true, 0x869, 0x9C42A1A4U, "WRITE LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x04, true, 0x870, 0x9C42A1C0U, "WRITE LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x05, true, 0x86F, 0x9C42A1BCU, "WRITE LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x10, true, 0x866, 0x9C42A198U, "BIS LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x11, true, 0x865, 0x9C42A194U, "BIS LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x12, true, 0x86C, 0x9C42A1B0U, "BIS LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x13, true, 0x86B, 0x9C42A1ACU, "BIS LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x14, true, 0x872, 0x9C42A1C8U, "BIS LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x15, true, 0x871, 0x9C42A1C4U, "BIS LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x20, true, 0x868, 0x9C42A1A0U, "BIC LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x21, true, 0x867, 0x9C42A19CU, "BIC LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x22, true, 0x86E, 0x9C42A1B8U, "BIC LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x23, true, 0x86D, 0x9C42A1B4U, "BIC LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x24, true, 0x874, 0x9C42A1D0U, "BIC LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x25, true, 0x873, 0x9C42A1CCU, "BIC LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x30, true, 0x876, 0x9C42A1D8U, "INC LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x31, true, 0x875, 0x9C42A1D4U, "INC LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x32, true, 0x888, 0x9C42A220U, "INC LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x33, true, 0x887, 0x9C42A21CU, "INC LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x34, true, 0x89A, 0x9C42A268U, "INC LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x35, true, 0x899, 0x9C42A264U, "INC LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x40, true, 0x878, 0x9C42A1E0U, "DEC LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x41, true, 0x877, 0x9C42A1DCU, "DEC LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x42, true, 0x88A, 0x9C42A228U, "DEC LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x43, true, 0x889, 0x9C42A224U, "DEC LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x44, true, 0x89C, 0x9C42A270U, "DEC LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x45, true, 0x89B, 0x9C42A26CU, "DEC LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x50, true, 0x87A, 0x9C42A1E8U, "COM LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x51, true, 0x879, 0x9C42A1E4U, "COM LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x52, true, 0x88C, 0x9C42A230U, "COM LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x53, true, 0x88B, 0x9C42A22CU, "COM LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x54, true, 0x89E, 0x9C42A278U, "COM LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x55, true, 0x89D, 0x9C42A274U, "COM LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x60, true, 0x87C, 0x9C42A1F0U, "NEG LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x61, true, 0x87B, 0x9C42A1ECU, "NEG LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x62, true, 0x88E, 0x9C42A238U, "NEG LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x63, true, 0x88D, 0x9C42A234U, "NEG LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x64, true, 0x8A0, 0x9C42A280U, "NEG LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x65, true, 0x89F, 0x9C42A27CU, "NEG LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x70, true, 0x87E, 0x9C42A1F8U, "SHL LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x71, true, 0x87D, 0x9C42A1F4U, "SHL LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x72, true, 0x890, 0x9C42A240U, "SHL LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x73, true, 0x88F, 0x9C42A23CU, "SHL LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x74, true, 0x8A2, 0x9C42A288U, "SHL LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x75, true, 0x8A1, 0x9C42A284U, "SHL LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x80, true, 0x880, 0x9C42A200U, "SHR LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x81, true, 0x87F, 0x9C42A1FCU, "SHR LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x82, true, 0x892, 0x9C42A248U, "SHR LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x83, true, 0x891, 0x9C42A244U, "SHR LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x84, true, 0x8A4, 0x9C42A290U, "SHR LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x85, true, 0x8A3, 0x9C42A28CU, "SHR LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0x90, true, 0x886, 0x9C42A218U, "ASR LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0x91, true, 0x885, 0x9C42A214U, "ASR LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0x92, true, 0x898, 0x9C42A260U, "ASR LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0x93, true, 0x897, 0x9C42A25CU, "ASR LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0x94, true, 0x8AA, 0x9C42A2A8U, "ASR LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0x95, true, 0x8A9, 0x9C42A2A4U, "ASR LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0xA0, true, 0x882, 0x9C42A208U, "ROL LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0xA1, true, 0x881, 0x9C42A204U, "ROL LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0xA2, true, 0x894, 0x9C42A250U, "ROL LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0xA3, true, 0x893, 0x9C42A24CU, "ROL LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0xA4, true, 0x8A6, 0x9C42A298U, "ROL LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0xA5, true, 0x8A5, 0x9C42A294U, "ROL LOCAL ERROR(I/O-L)"},
    {krd::TABLE_SEND_LOCAL, 0xB0, true, 0x884, 0x9C42A210U, "ROR LOCAL ERROR(MEM-B)"},
    {krd::TABLE_SEND_LOCAL, 0xB1, true, 0x883, 0x9C42A20CU, "ROR LOCAL ERROR(I/O-B)"},
    {krd::TABLE_SEND_LOCAL, 0xB2, true, 0x896, 0x9C42A258U, "ROR LOCAL ERROR(MEM-W)"},
    {krd::TABLE_SEND_LOCAL, 0xB3, true, 0x895, 0x9C42A254U, "ROR LOCAL ERROR(I/O-W)"},
    {krd::TABLE_SEND_LOCAL, 0xB4, true, 0x8A8, 0x9C42A2A0U, "ROR LOCAL ERROR(MEM-L)"},
    {krd::TABLE_SEND_LOCAL, 0xB5, true, 0x8A7, 0x9C42A29CU, "ROR LOCAL ERROR(I/O-L)"},
};

// Calls the key function that belongs to the row's table, so one loop can check all four. The mode
// functions take no range, so r.second has no effect on those rows.
uint32_t functionOf(const CodeRow& r) {
    switch (r.table) {
    case krd::TABLE_READ_MODE: return krd::readModeFunction(r.key);
    case krd::TABLE_SEND_MODE: return krd::sendModeFunction(r.key);
    case krd::TABLE_READ_LOCAL: return krd::readLocalFunction(r.key, r.second);
    // TABLE_SEND_LOCAL is handled here. A row using a newly added table would also land here and
    // be checked against the wrong function, so a new table needs its own case.
    default: return krd::sendLocalFunction(r.key, r.second);
    }
}

// Checks three steps for each row independently: key to function, function to control code, and
// key to text. The control code is built from the row's expected function and not from the
// computed one, so a wrong key mapping does not also show up as a wrong code.
TEST(KrdKeys, EveryKeyGivesTheFunctionCodeAndTextOfTheTable) {
    for (const CodeRow& r : kCodes) {
        // A local key has the same text in both ranges, so on a failure the function number or
        // code in the message is what tells the two rows apart.
        SCOPED_TRACE(r.text);
        EXPECT_EQ(functionOf(r), r.function);
        // Access 1 is read and 2 is write, and it depends on the table alone. BIS, INC and the
        // other modifying operations sit in the send tables, so they count as writes.
        const uint32_t access = r.table == krd::TABLE_READ_MODE || r.table == krd::TABLE_READ_LOCAL ? 1 : 2;
        // Method 0 is the buffered transfer, which leaves the low two bits of the code clear. The
        // block requests use other methods and are checked separately below.
        EXPECT_EQ(krd::ioctlCode(r.function, access, 0), r.code);
        EXPECT_STREQ(krd::findKey(r.table, r.key).text, r.text);
    }
}

// The bad keys cover different ways to miss: width 3 (6 and 7), an operation on a read table
// (0x10), an operation past the last one, 0xB (0xC0), width bits on a mode table (2), and an
// operation that mode registers lack (0x30). 0xFFFFFFFF shows that high bits are not masked off to
// make a known key.
TEST(KrdKeys, KeysOutsideATableHaveNoFunctionAndEndTheTable) {
    struct Bad {
        krd::Table table;
        uint32_t key;
    } const bad[] = {{krd::TABLE_READ_LOCAL, 6},  {krd::TABLE_READ_LOCAL, 7},  {krd::TABLE_READ_LOCAL, 0x10},
                     {krd::TABLE_SEND_LOCAL, 6},  {krd::TABLE_SEND_LOCAL, 0xC0}, {krd::TABLE_SEND_LOCAL, 0xFFFFFFFF},
                     {krd::TABLE_READ_MODE, 2},   {krd::TABLE_SEND_MODE, 2},   {krd::TABLE_SEND_MODE, 0x30}};
    // For each key the three lookups must agree: the known-key test, the text and the function
    // number. If one accepted a key that another refused, a caller could get a request number
    // without a matching entry.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.key);
        EXPECT_FALSE(krd::isKnownKey(b.table, b.key));
        // An unknown key still yields an entry with readable text, so a caller can report the
        // error without testing for a missing result first.
        EXPECT_STREQ(krd::findKey(b.table, b.key).text, "NO SUCH ACCESS");
        // Zero means no function, and it cannot be mistaken for a real one because the rows start
        // at 0x805. The send table is asked for its second range on purpose: adding the 0x4E range
        // offset to a zero result would give 0x4E and fail here.
        EXPECT_EQ(b.table == krd::TABLE_READ_LOCAL ? krd::readLocalFunction(b.key, false)
                  : b.table == krd::TABLE_SEND_LOCAL ? krd::sendLocalFunction(b.key, true)
                  : b.table == krd::TABLE_READ_MODE  ? krd::readModeFunction(b.key)
                                                     : krd::sendModeFunction(b.key),
                  0u);
    }
}

// Block requests carry a transfer method of 1 or 2 in the low bits, where the single-item requests
// have 0. For 0x8AB with access 1 and method 1, the function gives 0x22AC, access adds 0x4000 and
// the method adds 1, so the low half is 0x62AD.
TEST(KrdKeys, BlockCodesAreTheDirectTransfers) {
    EXPECT_EQ(krd::ioctlCode(0x8AB, 1, 1), 0x9C4262ADu);
    EXPECT_EQ(krd::ioctlCode(0x8AC, 2, 2), 0x9C42A2B2u);
    EXPECT_EQ(krd::ioctlCode(0x8AD, 1, 1), 0x9C4262B5u);
    EXPECT_EQ(krd::ioctlCode(0x8AE, 2, 2), 0x9C42A2BAu);
}

// Opens device 0 for the tests that need a working driver and closes it afterwards. The exports
// take no handle, so the open device is state shared inside the library, and a test that left it
// open would change what the next test in the same process sees.
struct Krdctl : CardFolderTest {
    void onCardReady() override { ASSERT_EQ(KRD700_openDriver(0), 1); }
    void onLeave() override { KRD700_closeDriver(); }
};

// Runs on the plain folder fixture, so no device has been opened. Arguments are kept in range, so
// a zero result comes from the missing device and not from a bad address, key or pointer.
TEST_F(CardFolderTest, EveryRequestFailsWithoutAnOpenDevice) {
    // Sixty-four words is the size of the largest register array read in these tests, the EEPROM,
    // so one buffer serves all the calls that take a word pointer.
    uint32_t v[64] = {};
    char text[256];
    // The counter is compared before and after the whole list. A zero return alone would not tell
    // a call refused inside the library from one that was sent and then failed.
    const uint64_t before = plat::card::deviceRequests();
    EXPECT_EQ(KRD700_getDriverVersion(text), 0);
    EXPECT_EQ(KRD700_getPciConfigRegIC(0, v), 0);
    EXPECT_EQ(KRD700_getPciConfigRegAllIC(v), 0);
    EXPECT_EQ(KRD700_sendPciConfigRegIC(4, 1), 0);
    EXPECT_EQ(KRD700_getIoSpaceSize(v), 0);
    EXPECT_EQ(KRD700_getMemorySpaceSize(v), 0);
    EXPECT_EQ(KRD700_getModeRegIC(0, v, 1), 0);
    EXPECT_EQ(KRD700_getModeRegAllIC(v, 1), 0);
    EXPECT_EQ(KRD700_sendModeRegIC(0, 1, 1), 0);
    EXPECT_EQ(KRD700_getEepIC(0, v), 0);
    EXPECT_EQ(KRD700_getEepAllIC(v), 0);
    EXPECT_EQ(KRD700_sendEepIC(0, 1), 0);
    EXPECT_EQ(KRD700_initEepIC(0), 0);
    // Key 4 is a memory long, valid for both reading and writing, so the same number serves the
    // get and send calls here.
    EXPECT_EQ(KRD700_getLocalDevIC(0, v, 4), 0);
    EXPECT_EQ(KRD700_sendLocalDevIC(0, 1, 4), 0);
    EXPECT_EQ(KRD700_getLocalDevICEx(0, v, 4), 0);
    EXPECT_EQ(KRD700_sendLocalDevICEx(0, 1, 4), 0);
    EXPECT_EQ(KRD700_getLocalDevBlkIC(0, 4, v), 0);
    EXPECT_EQ(KRD700_sendLocalDevBlkIC(0, 4, v), 0);
    EXPECT_EQ(KRD700_getLocalDevBlkICEx(0, 4, v), 0);
    EXPECT_EQ(KRD700_sendLocalDevBlkICEx(0, 4, v), 0);
    EXPECT_EQ(KRD700_transLocalDevBlkIC(0, 4, 4), 0);
    EXPECT_EQ(KRD700_transLocalDevBlkICEx(0, 4, 4), 0);
    EXPECT_EQ(KRD700_getInterruptStatus(v), 0);
    EXPECT_EQ(KRD700_enableInterrupt(1), 0);
    EXPECT_EQ(KRD700_disableInterrupt(), 0);
    EXPECT_EQ(KRD700_getInterruptTimeout(1, v), 0);
    EXPECT_EQ(KRD700_resetLocalDevIC(), 0);
    // An unchanged count means none of the calls above got as far as a device request.
    EXPECT_EQ(plat::card::deviceRequests(), before);
    EXPECT_EQ(KRD700_closeDriver(), 1);   // nothing open is not a failure
}

// Walks one handle through its life: a failed open, a good one, a refused index, a reopen and a
// close. After each step that should leave a handle open, a size query shows that it still works,
// since the return value of open alone would not prove it.
TEST_F(CardFolderTest, OpenTakesADeviceIndexBelowTenAndReopensCleanly) {
    EXPECT_EQ(KRD700_openDriver(1), 0);   // no card behind device 1
    ASSERT_EQ(KRD700_openDriver(0), 1);
    // An index of 10 or more leaves the open handle alone.
    EXPECT_EQ(KRD700_openDriver(10), 0);
    // One variable takes both sizes. The expected values differ, 32768 for memory and 128 for I/O,
    // so a query that failed to write its result would be noticed.
    uint32_t size = 0;
    EXPECT_EQ(KRD700_getMemorySpaceSize(&size), 1);
    EXPECT_EQ(size, 32768u);
    // Opening again closes the old handle first, so the share mode holds.
    EXPECT_EQ(KRD700_openDriver(0), 1);
    EXPECT_EQ(KRD700_getIoSpaceSize(&size), 1);
    EXPECT_EQ(size, 128u);
    EXPECT_EQ(KRD700_closeDriver(), 1);
    // Closing must really drop the handle: the same query that succeeded just before now fails.
    EXPECT_EQ(KRD700_getIoSpaceSize(&size), 0);
}

// The driver supplies two texts and the export returns them as one string. The line feed stands
// only between them, with none at the end.
TEST_F(Krdctl, DriverVersionJoinsItsTwoTextsWithALineFeed) {
    char text[256];
    // Filling the buffer first removes any zero bytes, so the comparison succeeds only if the call
    // writes its own terminator.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(KRD700_getDriverVersion(text), 1);
    EXPECT_STREQ(text, "KRD7000 emulated card driver\nVersion 1.00");
}

// Covers three register groups that are addressed differently. PCI and mode registers take byte
// offsets in steps of four, while EEPROM words take a plain index. The steps depend on each other,
// because later reads check what earlier writes left on the card.
TEST_F(Krdctl, PciModeAndEepromRegisters) {
    // Seventeen registers cover byte offsets 0 to 64, which is why 68 is the first offset refused
    // below. Offset 2 is refused as well, because it does not fall on a register.
    uint32_t pci[17] = {};
    ASSERT_EQ(KRD700_getPciConfigRegAllIC(pci), 1);
    EXPECT_EQ(pci[0], 0x00010000u);
    EXPECT_EQ(KRD700_sendPciConfigRegIC(0x3C, 0x0000010A), 1);
    uint32_t v = 0;
    EXPECT_EQ(KRD700_getPciConfigRegIC(0x3C, &v), 1);
    EXPECT_EQ(v, 0x10Au);
    EXPECT_EQ(KRD700_getPciConfigRegIC(68, &v), 0);   // past the 17 registers
    EXPECT_EQ(KRD700_getPciConfigRegIC(2, &v), 0);

    // Mode registers: write, bit set, bit clear on both spaces, apart.
    EXPECT_EQ(KRD700_sendModeRegIC(8, 0xF0, 0x01), 1);    // write I/O
    EXPECT_EQ(KRD700_sendModeRegIC(8, 0x0F, 0x11), 1);    // bit set I/O
    EXPECT_EQ(KRD700_sendModeRegIC(8, 0x30, 0x21), 1);    // bit clear I/O
    EXPECT_EQ(KRD700_sendModeRegIC(8, 0x5, 0x00), 1);     // write memory
    // Offset 8 is element 2 of these arrays. On the I/O side 0xF0 is written, setting 0x0F gives
    // 0xFF, and clearing 0x30 leaves 0xCF. The memory side must still hold its own 0x5, which
    // shows that the spaces do not share registers.
    uint32_t io[16] = {}, mem[16] = {};
    ASSERT_EQ(KRD700_getModeRegAllIC(io, 1), 1);
    ASSERT_EQ(KRD700_getModeRegAllIC(mem, 0), 1);
    EXPECT_EQ(io[2], 0xCFu);
    EXPECT_EQ(mem[2], 0x5u);
    // Key 2 would be a word access in the local tables, but the mode tables have no widths.
    EXPECT_EQ(KRD700_sendModeRegIC(8, 1, 0x02), 0);   // not a mode-register key
    // There are 16 mode registers, so byte offset 64 is the first one past the end.
    EXPECT_EQ(KRD700_getModeRegIC(64, &v, 1), 0);
    // Register 8 in I/O space held 0xCF, so the zero read back afterwards comes from the reset and
    // is not simply an untouched register.
    EXPECT_EQ(KRD700_resetLocalDevIC(), 1);
    EXPECT_EQ(KRD700_getModeRegIC(8, &v, 1), 1);
    EXPECT_EQ(v, 0u);

    // The EEPROM: a refused re-initialisation writes nothing; flag 0 restores the image.
    uint32_t eep[64] = {};
    // Changes a word whose image value is 0x0100, so that both outcomes can be seen: the refused
    // call must leave 0x1234, and the accepted one must bring 0x0100 back.
    ASSERT_EQ(KRD700_sendEepIC(5, 0x1234), 1);
    EXPECT_EQ(KRD700_initEepIC(1), 0);
    EXPECT_EQ(KRD700_getEepIC(5, &v), 1);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(KRD700_initEepIC(0x100), 1);   // only the low byte counts
    ASSERT_EQ(KRD700_getEepAllIC(eep), 1);
    const uint32_t expected[18] = {0x0000, 0x0001, 0x0680, 0x2EC1, 0x1040, 0x0100, 0xFFFD, 0, 0, 0,
                                   0x8000, 0xFFFF, 0,      0,      0,      0x0800, 0x0004, 0x0004};
    // The first 18 words are listed and the other 46 must read 0xFFFF. The word number is added to
    // the message because the loop would otherwise not say which word differed.
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(eep[i], i < 18 ? expected[i] : 0xFFFFu) << i;
    // The index counts words: 64 is the first one past the end, while as a byte offset it would
    // still lie inside the EEPROM.
    EXPECT_EQ(KRD700_getEepIC(64, &v), 0);
}

// Uses an open device, so the refusals come from the keys alone. Keys 6 and 7 ask for width 3,
// 0x10 is an operation on a read, and 0xC0 is past the last operation. The unchanged request count
// shows that they are stopped before the driver is asked.
TEST_F(Krdctl, ReadKeysRejectNoSuchWidthAndWriteKeysWithoutARequest) {
    uint32_t v = 0;
    const uint64_t before = plat::card::deviceRequests();
    EXPECT_EQ(KRD700_getLocalDevIC(0, &v, 6), 0);
    EXPECT_EQ(KRD700_getLocalDevIC(0, &v, 0x10), 0);
    EXPECT_EQ(KRD700_sendLocalDevIC(0, 1, 0xC0), 0);
    EXPECT_EQ(KRD700_sendLocalDevIC(0, 1, 7), 0);
    EXPECT_EQ(plat::card::deviceRequests(), before);
}

// One operation at one width: start is stored first, then op is applied with operand, and expected
// is what a read must return. Width is the code used in keys, 0 to 2, and not a byte count.
struct OpCase {
    uint32_t op, width;
    // Results are cut to the width of the item. A byte INC of 0xFF wraps to 0x00, a byte ROL of
    // 0x81 brings the top bit round to give 0x03, and a word ASR of 0x8002 keeps its sign bit and
    // gives 0xC001, where a plain right shift would give 0x4001.
    uint32_t start, operand, expected;
};

// Single-operand operations step or shift by one and ignore the value.
const OpCase kOps[] = {
    {krd::OP_WRITE, 0, 0x00, 0x1AB, 0xAB},     {krd::OP_BIS, 1, 0x00F0, 0x0F0F, 0x0FFF},
    {krd::OP_BIC, 2, 0xFFFFFFFF, 0x0F0F0F0F, 0xF0F0F0F0},
    {krd::OP_INC, 0, 0xFF, 0, 0x00},           {krd::OP_INC, 1, 0x1234, 0, 0x1235},
    {krd::OP_DEC, 2, 0, 0, 0xFFFFFFFF},        {krd::OP_COM, 1, 0x00FF, 0, 0xFF00},
    {krd::OP_NEG, 0, 0x01, 0, 0xFF},           {krd::OP_SHL, 0, 0x81, 0, 0x02},
    {krd::OP_SHR, 1, 0x8001, 0, 0x4000},       {krd::OP_ASR, 1, 0x8002, 0, 0xC001},
    {krd::OP_ASR, 2, 0x40000000, 0, 0x20000000}, {krd::OP_ROL, 0, 0x81, 0, 0x03},
    {krd::OP_ROR, 2, 0x00000001, 0, 0x80000000}, {krd::OP_ROR, 1, 0x0002, 0, 0x0001},
};

// Runs the 15 cases on memory and I/O and through both export ranges, 60 combinations in all. Each
// one stores its start value, applies the operation and reads the result back, so nothing left by
// an earlier combination affects it.
TEST_F(Krdctl, EveryOperationOnBothSpacesAndBothRanges) {
    // Maps the width code to bytes, which the misalignment check needs.
    const uint32_t bytes[3] = {1, 2, 4};
    for (const OpCase& c : kOps) {
        for (uint32_t space = 0; space < 2; ++space) {
            for (int second = 0; second < 2; ++second) {
                SCOPED_TRACE(testing::Message() << "op " << c.op << " width " << c.width << " space " << space
                                                << " second " << second);
                // Eight is a multiple of 1, 2 and 4, so one address is aligned for all widths, and
                // 9 is misaligned for words and longs.
                const uint32_t addr = 8;
                // The start value goes in through a plain write, whatever operation is under test,
                // so a faulty operation cannot spoil its own starting point.
                const uint32_t writeKey = krd::makeKey(krd::OP_WRITE, c.width, space);
                const uint32_t key = krd::makeKey(c.op, c.width, space);
                // Read keys have operation 0. Using c.op here would make a key that the read table
                // refuses for everything except a write case.
                const uint32_t readKey = krd::makeKey(0, c.width, space);
                // The plain and Ex exports have the same signatures, so choosing a function
                // pointer lets the rest of the body stay the same for both ranges.
                auto send = second ? KRD700_sendLocalDevICEx : KRD700_sendLocalDevIC;
                auto get = second ? KRD700_getLocalDevICEx : KRD700_getLocalDevIC;
                ASSERT_EQ(send(addr, c.start, writeKey), 1);
                ASSERT_EQ(send(addr, c.operand, key), 1);
                // A value that no case expects, so a read that reports success without storing
                // anything is caught. It also has bits above the low byte, so a byte read must
                // clear them as well.
                uint32_t v = 0xDEAD;
                ASSERT_EQ(get(addr, &v, readKey), 1);
                EXPECT_EQ(v, c.expected);
                // The item is misaligned one byte on, except for bytes.
                if (bytes[c.width] > 1) {
                    EXPECT_EQ(get(addr + 1, &v, readKey), 0);
                }
            }
        }
    }
}

// The whole item has to fit, not just its first byte. A long at 124 ends exactly at the 128-byte
// I/O limit, and one at 32764 ends at the 32768-byte memory limit. The next aligned address is
// refused in both spaces.
TEST_F(Krdctl, ItemsStayInsideTheirSpace) {
    uint32_t v = 0;
    EXPECT_EQ(KRD700_sendLocalDevIC(124, 7, krd::makeKey(0, 2, 1)), 1);   // last I/O long
    EXPECT_EQ(KRD700_sendLocalDevIC(128, 7, krd::makeKey(0, 2, 1)), 0);
    EXPECT_EQ(KRD700_getLocalDevIC(32764, &v, 4), 1);                     // last memory long
    EXPECT_EQ(KRD700_getLocalDevIC(32768, &v, 4), 0);
    // Adding 4 to this address wraps to 0 in 32 bits, so a limit check on that sum would accept
    // it. It must be refused all the same.
    EXPECT_EQ(KRD700_getLocalDevIC(0xFFFFFFFC, &v, 4), 0);
    // Address and key are good here, so the null destination is the reason for the refusal.
    EXPECT_EQ(KRD700_getLocalDevIC(0, nullptr, 4), 0);
}

// Follows data from the exports into the file that backs the card's memory, then back through
// block reads and a copy on the card. Block calls take the address, the size in bytes and then the
// buffer.
TEST_F(Krdctl, MemoryAccessesReachTheSramFile) {
    uint8_t block[64];
    // Since 7 is odd, the 64 values are all different, so a shifted, repeated or reordered block
    // cannot compare equal.
    for (uint32_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(KRD700_sendLocalDevBlkIC(100, sizeof block, block), 1);
    ASSERT_EQ(KRD700_sendLocalDevIC(200, 0xA1B2C3D4, 4), 1);
    // The file is read while the driver is still open, so a write has to reach it without waiting
    // for a close.
    std::string file = readFile(sramPath());
    ASSERT_EQ(file.size(), 32768u);
    EXPECT_EQ(std::memcmp(file.data() + 100, block, sizeof block), 0);
    // Longs are stored low byte first: 0xA1B2C3D4 at 200 puts 0xD4 at 200 and 0xA1 at 203.
    EXPECT_EQ(static_cast<uint8_t>(file[200]), 0xD4);
    EXPECT_EQ(static_cast<uint8_t>(file[203]), 0xA1);

    uint8_t back[64] = {};
    // Written through the plain export and read through the Ex one, so both ranges must reach the
    // same memory.
    ASSERT_EQ(KRD700_getLocalDevBlkICEx(100, sizeof back, back), 1);
    EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);
    // A copy inside the memory space.
    ASSERT_EQ(KRD700_transLocalDevBlkIC(100, 1000, 64), 1);
    ASSERT_EQ(KRD700_getLocalDevBlkIC(1000, sizeof back, back), 1);
    EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);
    // These requests cross the end of memory: two bytes from 32767 end at 32769, sixteen from
    // 32760 end at 32776, and 32768 is already outside, even for a single byte.
    EXPECT_EQ(KRD700_transLocalDevBlkICEx(32767, 0, 2), 0);
    EXPECT_EQ(KRD700_sendLocalDevBlkIC(32760, 16, block), 0);
    EXPECT_EQ(KRD700_getLocalDevBlkIC(32768, 1, back), 0);
}

// Uses a manual clock, so waits of seconds or a minute are measured in clock readings and not in
// real time. The fixture has already opened the device by the time the clock is switched.
TEST_F(Krdctl, InterruptsEnableDisableAndAWaitThatTimesOut) {
    plat::ManualClock clock;
    // Declared after the clock so that it is destroyed first, and the clock is no longer installed
    // when it goes away.
    plat::ScopedClock use(&clock);
    uint32_t status[6] = {};
    ASSERT_EQ(KRD700_enableInterrupt(0x5), 1);
    ASSERT_EQ(KRD700_getInterruptStatus(status), 1);
    // Element 0 is the enabled flag and element 1 holds the mask passed to enable, here 5.
    EXPECT_EQ(status[0], 1u);
    EXPECT_EQ(status[1], 5u);
    const uint64_t t0 = clock.monotonicNs();
    // Neither 0 nor 1, so the zero checked below must have been written by the call. Running out
    // of time is not a failed call: it returns 1 and reports the timeout through this value.
    uint32_t result = 99;
    ASSERT_EQ(KRD700_getInterruptTimeout(2500, &result), 1);
    EXPECT_EQ(result, 0u);
    EXPECT_GE(clock.monotonicNs() - t0, 2500ull * 1000000ull);
    // A wait is bounded whatever the caller asks for.
    ASSERT_EQ(KRD700_getInterruptTimeout(0xFFFFFFFF, &result), 1);
    // Time is still counted from t0, so the limit includes the first wait of 2500 ms. That leaves
    // about 60 seconds plus one second of slack for the second wait, although nearly 50 days were
    // asked for. The 64-bit constants matter, because the product in nanoseconds does not fit in
    // 32 bits.
    EXPECT_LE(clock.monotonicNs() - t0, (2500ull + 60000ull + 1000ull) * 1000000ull);
    ASSERT_EQ(KRD700_disableInterrupt(), 1);
    ASSERT_EQ(KRD700_getInterruptStatus(status), 1);
    EXPECT_EQ(status[0], 0u);
}

// Arms a single write failure, then sends the same request twice. The first must return 0, and the
// second must succeed, which shows that one failed write does not leave the open device unusable.
TEST_F(Krdctl, ACardWriteThatFailsIsReportedAsZero) {
    plat::card::failWrites(1);
    EXPECT_EQ(KRD700_sendLocalDevIC(0, 1, 4), 0);
    EXPECT_EQ(KRD700_sendLocalDevIC(0, 1, 4), 1);
}

} // namespace
