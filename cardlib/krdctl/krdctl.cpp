/*
 * Turns each exported call into a control code with a small input buffer and hands it to the
 * card's driver through request(). The exports share the handle in gDevice, so KRD700_openDriver
 * has to succeed first; until then requests return 0. Plain registers go through readWord and
 * sendPair, keyed ones first look up their function number with the KrdKeys functions, and block
 * transfers use ready-made codes with the caller's own buffer. The calls that cover a whole
 * register set loop over the single-register exports and stop at the first failure.
 */
#include "cardlib/krdctl/krdctl.h"

#include "cardlib/krdctl/KrdKeys.h"
#include "platform/card/Card.h"

#include <cstring>

using namespace krd;

namespace {

// Null while no device is open. Only KRD700_openDriver and KRD700_closeDriver change it.
plat::CardDevice* gDevice = nullptr;

// The words KRD700_initEepIC writes, by EEPROM index; from index 18 on they are 0xFFFF. Each must
// fit in 16 bits, because the check after writing compares only the low half of what is read back.
constexpr uint32_t kDefaultEeprom[64] = {
    0x0000, 0x0001, 0x0680, 0x2EC1, 0x1040, 0x0100, 0xFFFD, 0x0000, 0x0000, 0x0000, 0x8000, 0xFFFF, 0x0000,
    0x0000, 0x0000, 0x0800, 0x0004, 0x0004, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// The one way to the driver for the helpers and exports below. Any nonzero result of the I/O
// control call becomes 1, so callers can return it as it is.
int32_t request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    if (!gDevice) return 0;
    uint32_t returned = 0;
    return plat::cardDeviceIoControl(gDevice, code, in, inSize, out, outSize, &returned) ? 1 : 0;
}

// Reads into a local first, so the caller's value stays unchanged when the request fails.
int32_t readWord(uint32_t function, uint32_t argument, uint32_t* value) {
    if (!gDevice || !value) return 0;
    uint32_t out = 0;
    if (!request(ioctlCode(function, kAccessRead, kMethodBuffered), &argument, 4, &out, 4)) return 0;
    *value = out;
    return 1;
}

// Sends two words as one 8-byte input, the register or address first and the value second.
int32_t sendPair(uint32_t function, uint32_t first, uint32_t second) {
    const uint32_t in[2] = {first, second};
    return request(ioctlCode(function, kAccessWrite, kMethodBuffered), in, 8, nullptr, 0);
}

int32_t sendNothing(uint32_t function) { return request(ioctlCode(function, kAccessWrite, kMethodBuffered), nullptr, 0, nullptr, 0); }

int32_t getLocal(uint32_t address, uint32_t* value, uint32_t key, bool second) {
    if (!gDevice) return 0;
    // An unknown key gives function 0, which ends the call with 0 before the driver is asked.
    const uint32_t f = readLocalFunction(key, second);
    return f ? readWord(f, address, value) : 0;
}

// The key selects the operation as well as the width: a BIS of a word in I/O space is 1 * 16 + 1 *
// 2 + 1 = 19. The value is then the operand, not always the new content.
int32_t sendLocal(uint32_t address, uint32_t value, uint32_t key, bool second) {
    if (!gDevice) return 0;
    const uint32_t f = sendLocalFunction(key, second);
    return f ? sendPair(f, address, value) : 0;
}

int32_t getBlock(uint32_t code, uint32_t address, uint32_t length, void* buffer) {
    // A null buffer is accepted only with length 0. The address travels as the 4-byte input and
    // the data lands directly in the caller's buffer, which must hold length bytes.
    if (!gDevice || (!buffer && length)) return 0;
    return request(code, &address, 4, buffer, length);
}

int32_t sendBlock(uint32_t code, uint32_t address, uint32_t length, const void* buffer) {
    if (!gDevice || (!buffer && length)) return 0;
    // The data goes as the request's output buffer, which the driver reads.
    return request(code, &address, 4, const_cast<void*>(buffer), length);
}

int32_t trans(uint32_t function, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t in[3] = {a, b, c};
    return request(ioctlCode(function, kAccessWrite, kMethodBuffered), in, 12, nullptr, 0);
}

} // namespace

extern "C" {

int32_t KRD700_openDriver(uint32_t deviceIndex) {
    // The index becomes a single digit of the device name, so only 0 to 9 fit. A refused index
    // leaves an already open device open.
    if (deviceIndex >= 10) return 0;
    // The old handle is closed before the new open, so if that open fails no device is left open.
    if (gDevice) {
        plat::closeCardDevice(gDevice);
        gDevice = nullptr;
    }
    char name[] = "\\\\.\\KRD7000";
    // sizeof counts the closing zero, so sizeof name - 2 is the last visible character. Index 3
    // turns the name's final 0 into 3.
    name[sizeof name - 2] = static_cast<char>('0' + deviceIndex);
    gDevice = plat::openCardDevice(name, plat::kCardGenericRead | plat::kCardGenericWrite, plat::kCardShareRead);
    return gDevice ? 1 : 0;
}

int32_t KRD700_closeDriver(void) {
    // Closing when nothing is open counts as success.
    if (!gDevice) return 1;
    const bool ok = plat::closeCardDevice(gDevice);
    // The handle is dropped even when the close reports failure, so it can't be used or closed
    // again.
    gDevice = nullptr;
    return ok ? 1 : 0;
}

int32_t KRD700_getDriverVersion(char* text) {
    if (!gDevice || !text) return 0;
    char out[256] = {};
    if (!request(ioctlCode(0x800, kAccessRead, kMethodBuffered), nullptr, 0, out, sizeof out)) return 0;
    out[255] = 0;   // whatever the driver sent, the text ends inside the buffer
    const size_t first = std::strlen(out);
    // The newline replaces the text's terminator, and a text of 254 or 255 characters is copied
    // without one.
    if (first < 254) out[first] = '\n';
    // All 256 bytes are copied whatever the text's length, so a shorter caller buffer would be
    // overrun. After a failed request the caller's text is unchanged.
    std::memcpy(text, out, sizeof out);
    return 1;
}

int32_t KRD700_getPciConfigRegIC(uint32_t offset, uint32_t* value) { return readWord(0x801, offset, value); }

int32_t KRD700_getPciConfigRegAllIC(uint32_t* values) {
    if (!gDevice || !values) return 0;
    // Offsets are in bytes, so index 16 reads offset 64. After a failure the values read before it
    // stay in the caller's array.
    for (uint32_t i = 0; i < 17; ++i)
        if (!KRD700_getPciConfigRegIC(i * 4, &values[i])) return 0;
    return 1;
}

int32_t KRD700_sendPciConfigRegIC(uint32_t offset, uint32_t value) { return sendPair(0x802, offset, value); }

int32_t KRD700_getIoSpaceSize(uint32_t* size) {
    if (!gDevice || !size) return 0;
    return request(ioctlCode(0x803, kAccessRead, kMethodBuffered), nullptr, 0, size, 4);
}

int32_t KRD700_getMemorySpaceSize(uint32_t* size) {
    if (!gDevice || !size) return 0;
    return request(ioctlCode(0x804, kAccessRead, kMethodBuffered), nullptr, 0, size, 4);
}

int32_t KRD700_getModeRegIC(uint32_t offset, uint32_t* value, uint32_t key) {
    if (!gDevice) return 0;
    // Read and send have separate key lookups, so a key accepted here need not be accepted by
    // KRD700_sendModeRegIC.
    const uint32_t f = readModeFunction(key);
    return f ? readWord(f, offset, value) : 0;
}

int32_t KRD700_getModeRegAllIC(uint32_t* values, uint32_t key) {
    if (!gDevice || !values) return 0;
    for (uint32_t i = 0; i < 16; ++i)
        if (!KRD700_getModeRegIC(i * 4, &values[i], key)) return 0;
    return 1;
}

int32_t KRD700_sendModeRegIC(uint32_t offset, uint32_t value, uint32_t key) {
    if (!gDevice) return 0;
    const uint32_t f = sendModeFunction(key);
    return f ? sendPair(f, offset, value) : 0;
}

int32_t KRD700_getEepIC(uint32_t index, uint32_t* value) { return readWord(0x80D, index, value); }

int32_t KRD700_getEepAllIC(uint32_t* values) {
    if (!gDevice || !values) return 0;
    for (uint32_t i = 0; i < 64; ++i)
        if (!KRD700_getEepIC(i, &values[i])) return 0;
    return 1;
}

int32_t KRD700_sendEepIC(uint32_t index, uint32_t value) { return sendPair(0x80E, index, value); }

int32_t KRD700_initEepIC(uint32_t flag) {
    // Only the flag's low byte is tested: 0 and 0x100 both start the write, 1 refuses it.
    if (!gDevice || (flag & 0xFF) != 0) return 0;
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t back = 0;
        // Each word is read back before the next is written. A failure stops at once and leaves
        // the words already written in place, so the EEPROM may then hold a mix of old and default
        // content.
        if (!KRD700_sendEepIC(i, kDefaultEeprom[i]) || !KRD700_getEepIC(i, &back)) return 0;
        if ((back & 0xFFFF) != kDefaultEeprom[i]) return 0;
    }
    return 1;
}

int32_t KRD700_getLocalDevIC(uint32_t address, uint32_t* value, uint32_t key) {
    return getLocal(address, value, key, false);
}
int32_t KRD700_sendLocalDevIC(uint32_t address, uint32_t value, uint32_t key) {
    return sendLocal(address, value, key, false);
}
int32_t KRD700_getLocalDevICEx(uint32_t address, uint32_t* value, uint32_t key) {
    return getLocal(address, value, key, true);
}
int32_t KRD700_sendLocalDevICEx(uint32_t address, uint32_t value, uint32_t key) {
    return sendLocal(address, value, key, true);
}

int32_t KRD700_getLocalDevBlkIC(uint32_t address, uint32_t length, void* buffer) {
    // The code equals ioctlCode(0x8AB, kAccessRead, kMethodInDirect): 0x4000 for the access,
    // 0x22AC for the function and 1 for the method. The Ex variant below uses function 0x8AD in
    // the same way.
    return getBlock(0x9C4262AD, address, length, buffer);
}
int32_t KRD700_sendLocalDevBlkIC(uint32_t address, uint32_t length, const void* buffer) {
    // The same as ioctlCode(0x8AC, kAccessWrite, kMethodOutDirect); the Ex variant below uses
    // function 0x8AE.
    return sendBlock(0x9C42A2B2, address, length, buffer);
}
int32_t KRD700_getLocalDevBlkICEx(uint32_t address, uint32_t length, void* buffer) {
    return getBlock(0x9C4262B5, address, length, buffer);
}
int32_t KRD700_sendLocalDevBlkICEx(uint32_t address, uint32_t length, const void* buffer) {
    return sendBlock(0x9C42A2BA, address, length, buffer);
}

int32_t KRD700_transLocalDevBlkIC(uint32_t value0, uint32_t value1, uint32_t value2) {
    // The three words are passed on unchanged and in this order as one 12-byte input; nothing here
    // checks them.
    return trans(0x8AF, value0, value1, value2);
}
int32_t KRD700_transLocalDevBlkICEx(uint32_t value0, uint32_t value1, uint32_t value2) {
    return trans(0x8B0, value0, value1, value2);
}

int32_t KRD700_getInterruptStatus(uint32_t* status) {
    if (!gDevice || !status) return 0;
    // The driver may fill 24 bytes, so a pointer to a single word is not enough.
    return request(ioctlCode(0x8B1, kAccessRead, kMethodBuffered), nullptr, 0, status, 24);
}

int32_t KRD700_enableInterrupt(uint32_t mask) {
    return request(ioctlCode(0x8B2, kAccessWrite, kMethodBuffered), &mask, 4, nullptr, 0);
}

int32_t KRD700_disableInterrupt(void) { return sendNothing(0x8B3); }

int32_t KRD700_getInterruptTimeout(uint32_t value, uint32_t* result) {
    if (!gDevice || !result) return 0;
    // The one export that sends a word and receives one straight into the caller's storage,
    // without the local copy readWord makes.
    return request(ioctlCode(0x8B4, kAccessRead, kMethodBuffered), &value, 4, result, 4);
}

int32_t KRD700_resetLocalDevIC(void) { return sendNothing(0x8B5); }

} // extern "C"
