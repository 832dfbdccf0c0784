// Whether a station's medal score still draws a count: any of its two
// layouts' count animations visible.
#pragma once
#include "content/StationCockpitLayouts.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdUnitStFrame.h"

#include <string>
#include <utility>
#include <vector>

namespace scoreshown {

// The score's own count layout, for rigs that load only the game's.
inline std::vector<std::pair<std::string, content::GuiLayout>> layouts() {
    std::vector<std::pair<std::string, content::GuiLayout>> out;
    for (auto& l : content::stationCockpitLayouts())
        if (l.first == cQdUnitStScore::kCountLayout) out.push_back(std::move(l));
    return out;
}

inline bool drawn(const cQdUnitStScore* score) {
    if (!score) return false;
    const std::pair<cUnitGuiEx*, const char*> anims[] = {{score->mpCountLayout, "cnt_medal_loop"},
                                                         {score->mpCountLayout, "cnt_medal_inc"},
                                                         {score->mpRedLayout, "loop"},
                                                         {score->mpRedLayout, "inc"}};
    for (const auto& [g, name] : anims)
        if (const cGUIInstAnimEx* a = g ? g->findAnimInstance(name) : nullptr; a && a->getFlag(cGUIInstance::FLAG_VISIBLE))
            return true;
    return false;
}

} // namespace scoreshown
