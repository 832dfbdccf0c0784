// The names of the cabinet's error codes (UTF-8): for the error dialog's
// pictures and for the simulated cabinet's console. Header only, so that
// the monitor needs no library.
#pragma once
#include "game/hardware/QdErrorNames.h"

namespace content {

static inline const char* cabinetErrorName(uint32_t code, uint32_t subCode) { return qdErrorName(code, subCode); }

} // namespace content
