#include "content/StampGameContent.h"

#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"

namespace content {

namespace {

// begin, loop, end; the end's last frame shows nothing, so that the window
// is gone once it has played.
std::vector<CabinetAnimation> threeParts(const std::string& prefix, const std::string& text, uint16_t part,
                                         uint16_t hold) {
    std::vector<CabinetAnimation> out = {labelledAnimation(prefix + "begin", part, text),
                                         labelledAnimation(prefix + "loop", hold, text),
                                         labelledAnimation(prefix + "end", part, text)};
    out.back().closes = true;
    return out;
}

} // namespace

std::vector<std::pair<std::string, GuiLayout>> stampGameLayouts() {
    const std::string gui = "QD/mini/c_game02/gui/";
    std::vector<std::pair<std::string, GuiLayout>> out;
    out.push_back({gui + "title_grumb", cabinetLayout(threeParts("title_grumb_", "グランブチャンス", 20, 60), {320, 180})});
    out.push_back({gui + "pop_grumb", cabinetLayout(threeParts("", "ジャンプでふみつけろ", 15, 60), {320, 180})});
    // The captions stand over the point they are placed at (an enemy's head).
    out.push_back({gui + "ann_kiken", cabinetLayout(threeParts("", "キケン！", 8, 12), {-160, -190})});
    out.push_back({gui + "ann_atk", cabinetLayout(threeParts("", "ふめ！", 8, 12), {-160, -190})});
    return out;
}

bool addStampGameLayouts(ArcWriter& archive) { return addGuiLayouts(archive, stampGameLayouts()); }

} // namespace content
