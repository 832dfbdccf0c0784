// Calls on a screen's layout unit that a missing layout ignores, and the
// empty member group, as the cabinet's screen units make them.
#pragma once
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxString.h"
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

namespace qdlayout {

inline void play(cUnitGuiEx* layout, int32_t slot, const char* name, int32_t loops) {
    if (layout) layout->playAnim(slot, name, loops);
}
inline void play(cUnitGuiEx* layout, const char* name, int32_t loops) { play(layout, 0, name, loops); }
inline void play(cUnitGuiEx* layout, const KxString& name, int32_t loops) { play(layout, 0, name.c_str(), loops); }

inline void setValue(cUnitGuiEx* layout, int32_t value) {
    if (layout) layout->setAnimVariable(0, 0, value);
}

inline void emptyGroup(KxPropertyList* list, const char* name) {
    list->addMarker(PT_GROUP, name);
    list->addMarker(PT_GROUPEND, nullptr);
}

} // namespace qdlayout
