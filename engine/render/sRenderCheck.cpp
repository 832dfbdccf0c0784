// Direct3D result checking: every failure the renderer knows ends the
// program through the fatal-error hook; nothing is retried.
#include "engine/core/KxFatal.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Gfx.h"

using namespace plat::gfx;

namespace {

// Turns a Direct3D result into either a normal return or the end of the program. Callers hand
// checkResult the result with the text of the call. Successes return at once, two groups of
// failures have their own messages, and the rest are looked up by code in a table whose name goes
// into the message with the call text.
struct NamedResult {
    Result code;
    const char* name;
};

constexpr NamedResult kNamed[] = {
    {E_FAIL, "E_FAIL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {D3DERR_UNSUPPORTEDCOLORARG, "D3DERR_UNSUPPORTEDCOLORARG"},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {D3DERR_UNSUPPORTEDALPHAARG, "D3DERR_UNSUPPORTEDALPHAARG"},
    {D3DERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS"},
    {D3DERR_CONFLICTINGTEXTUREFILTER, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {D3DERR_UNSUPPORTEDFACTORVALUE, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE"},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {D3DERR_CONFLICTINGTEXTUREPALETTE, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
    {D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL"},
};

} // namespace

// D3DOK_NOAUTOGEN is a success code (the device made no mipmaps by itself):
// it passes like every other success.
void sRender::checkResult(int32_t result, const char* callText) {
    // A result is a signed 32-bit value whose top bit marks failure, so zero and positive codes
    // are successes.
    if (result >= 0) return;
    // Both memory failures share one message. They are tested ahead of the table, which has no
    // entry for them or for D3DERR_INVALIDCALL.
    if (result == E_OUTOFMEMORY || result == D3DERR_OUTOFVIDEOMEMORY) raiseFatalError("ERR08 : Memory overrun.");
    if (result == D3DERR_INVALIDCALL) raiseFatalError("ERR09 : Unsupported function.");
    // A failure missing from the table falls out of the loop and returns to the caller like a
    // success, so a new fatal code needs an entry here.
    for (const NamedResult& n : kNamed)
        if (n.code == result) raiseFatalError("%s : %s", n.name, callText ? callText : "");
}
