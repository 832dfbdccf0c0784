#include "content/CabinetGuiLayouts.h"

#include "content/CabinetScreenTextures.h"

#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIObjCounter.h"
#include "engine/gui/cUnitGuiEx.h"

#include <array>

namespace content {

namespace {

uint32_t cid(const KxDTI& d) { return d.getClassId(); }

constexpr uint16_t kLoopFrames = 60;
constexpr uint32_t kDigitsTexture = 1;   // "QD/cmn/tex/cnt_digits" in the layout's texture table

// One animation: a panel quad and, when asked, a counter of four figures
// that shows the slot variable of its id in white digits on the panel.
GuiAnimation animation(uint32_t id, const CabinetAnimation& desc, PanelPlace place) {
    GuiAnimation an;
    an.id = id;
    an.endFrame = desc.frames;
    an.name = desc.name;
    GuiObject panel;
    panel.id = 1;
    panel.classId = cid(cGUIObjPolygon::DTI);
    panel.endFrame = desc.frames;
    panel.tracks.push_back(guiVectorTrack("Size", {{0, {kPanelWidth, kPanelHeight, 0, 0}}}));
    if (place.x != 0) panel.tracks.push_back(guiFloatTrack("PosX", {{0, place.x}}, 0));
    if (place.y != 0) panel.tracks.push_back(guiFloatTrack("PosY", {{0, place.y}}, 0));
    panel.tracks.push_back(guiVectorTrack("VertexColor", {{0, {0.1f, 0.15f, 0.35f, 1}}}));
    // Normal blending: a polygon adds by default, and the slots of a layout
    // stack their panels in one place.
    panel.tracks.push_back(guiIntTrack("BlendState", {{0, 0}}));
    an.objects.push_back(panel);
    if (desc.counter < 0 || desc.counter >= int32_t(cUnitGuiEx::kCounterValues)) return an;
    an.objects[0].next = 1;
    GuiObject root;
    root.id = 2;
    root.classId = cid(cGUIObjCounterRoot::DTI);
    root.tracks.push_back(guiIntTrack("Figures", {{0, kCounterFigures}}));
    if (desc.counter != 0) root.tracks.push_back(guiIntTrack("Counter ID", {{0, desc.counter}}));
    if (place.x != 0) root.tracks.push_back(guiFloatTrack("PosX", {{0, place.x}}, 0));
    root.tracks.push_back(guiFloatTrack("PosY", {{0, counterFigureY(place)}}, 0));
    root.child = 2;
    an.objects.push_back(root);
    for (int p = 0; p < kCounterFigures; ++p) {
        GuiObject fig;
        fig.id = uint32_t(10 + p);
        fig.classId = cid(cGUIObjCounterFigure::DTI);
        fig.tracks.push_back(guiIntTrack("Position", {{0, p}}));
        fig.tracks.push_back(guiFloatTrack("PosX", {{0, counterFigureX({}, p)}}, 0));   // within the root
        const int32_t at = int32_t(an.objects.size());
        fig.next = p < kCounterFigures - 1 ? at + 21 : -1;
        fig.child = at + 1;
        an.objects.push_back(fig);
        for (int d = 0; d < 10; ++d) {
            GuiObject letter;
            letter.id = uint32_t(100 + p * 10 + d);
            letter.classId = cid(cGUIObjCounterLetter::DTI);
            letter.tracks.push_back(guiIntTrack("type", {{0, d}}));
            const int32_t letterAt = int32_t(an.objects.size());
            letter.next = d < 9 ? letterAt + 2 : -1;
            letter.child = letterAt + 1;
            an.objects.push_back(letter);
            GuiObject glyph;
            glyph.id = uint32_t(1000 + p * 10 + d);
            glyph.classId = cid(cGUIObjTexture::DTI);
            glyph.tracks.push_back(guiIntTrack("Texture", {{0, int32_t(kDigitsTexture)}}));
            // Point sampling without the filtered states' half-texel inset:
            // each dot is exactly kCounterDotSize pixels.
            glyph.tracks.push_back(guiIntTrack("SamplerState", {{0, 3}}));
            glyph.tracks.push_back(guiIntTrack("BlendState", {{0, 0}}));
            const float cellX = float(uint32_t(d) * kCounterDigitCellWidth);
            glyph.tracks.push_back(guiVectorTrack(
                "mTextureRect", {{0, {cellX, 0, cellX + kCounterDigitCellWidth, float(kCounterDigitCellHeight)}}}));
            glyph.tracks.push_back(guiVectorTrack("Size", {{0, {kCounterDigitWidth, kCounterDigitHeight, 0, 0}}}));
            an.objects.push_back(glyph);
        }
    }
    return an;
}

// Instances link to the next by its index in the layout.
GuiInstance instance(uint32_t id, uint32_t animationId, const std::string& name, int32_t next) {
    GuiInstance i;
    i.id = id;
    i.classId = cid(cGUIInstAnimEx::DTI);
    i.next = next;
    i.tracks.push_back(guiIntTrack("AnimationId", {{0, int32_t(animationId)}}));
    GuiTrack ident;
    ident.type = 6;
    ident.name = "Instance identifier";
    ident.keys = {guiKey(0, 0)};
    ident.texts = {name};
    i.tracks.push_back(ident);
    return i;
}

// Animations with a counter are those whose names start with the prefix.
GuiLayout layout(const std::vector<std::string>& names, const std::string& counterPrefix) {
    std::vector<CabinetAnimation> animations;
    for (const std::string& n : names) animations.push_back({n, kLoopFrames, n.rfind(counterPrefix, 0) == 0 ? 0 : -1});
    return cabinetLayout(animations);
}

} // namespace

// The program enters, plays one short sequence and halts.
GuiLayout cabinetLayout(const std::vector<CabinetAnimation>& animations, PanelPlace place) {
    GuiLayout g;
    g.screenWidth = 1920;
    g.screenHeight = 1080;
    for (size_t a = 0; a < animations.size(); ++a) {
        g.animations.push_back(animation(uint32_t(a + 1), animations[a], place));
        g.instances.push_back(instance(uint32_t(100 + a), uint32_t(a + 1), animations[a].name,
                                       a + 1 == animations.size() ? -1 : int32_t(a + 1)));
    }
    g.textures = {{kDigitsTexture,
                   {0, 0, int16_t(kCounterDigitsWidth), int16_t(kCounterDigitsHeight)},
                   "QD\\cmn\\tex\\cnt_digits"}};
    g.commands = {{0, 0, 1}, {0, 2, 0}, {0, 3, 0}};
    GuiSequence s;
    s.length = 2;
    s.next = 2;
    g.sequences = {s};
    g.halts = {{2}};
    return g;
}

const std::vector<std::string>& errorDialogAnimationNames() {
    static const std::vector<std::string> names = {
        "e1101_00_loop", "e2101_00_loop", "e2201_00_loop", "e7001_00_loop", "e7101_00_loop", "e7201_01_loop",
        "e8001_00_loop", "e8101_00_loop", "e8201_00_loop", "e9801_00_loop", "e9901_00_loop", "code_1_loop",
        "code_2_loop",   "code_3_loop",   "code_4_loop",   "empty"};
    return names;
}

GuiLayout errorDialogLayout() { return layout(errorDialogAnimationNames(), "code_"); }

GuiLayout attendantLayout() { return layout({"a01"}, "a01"); }

} // namespace content
