// The clipboard: one process-wide store of data blocks by format number.
// Headless, so nothing leaves the process; the contract is that of opening,
// emptying, setting and reading data while the clipboard is held.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

constexpr uint32_t kClipboardText = 1;   // the text format number

bool openClipboard();    // false while another thread holds it
bool closeClipboard();
bool emptyClipboard();   // only while held
// Copies size bytes in as the data of the format (held only).
bool setClipboardData(uint32_t format, const void* data, size_t size);
// The data of a format while held; null when none. Valid until the
// clipboard is emptied or set again.
const void* getClipboardData(uint32_t format, size_t* size);

} // namespace plat
