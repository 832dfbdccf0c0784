// The jump player's form resources by station: model, motion list and
// sequence setting of the big, the propeller and the small form.
#pragma once
#include <cstdint>

namespace nQdPtJmp {

struct PlayerForm {
    const char* model;
    const char* motions;
    const char* sequence;
};
// [station][form: 0 big, 1 propeller, 2 small]
extern const PlayerForm kPlayerForms[4][3];

} // namespace nQdPtJmp
