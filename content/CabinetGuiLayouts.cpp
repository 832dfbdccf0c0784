/*
 * Builds GUI layouts as small node trees and turns them into the flat, index-linked tables a
 * layout stores. An animation gathers its panel, counter and texts under one frame node at the
 * panel's place, and flattening then gives the objects their ids and links. cabinetLayout pairs
 * each animation with an instance of the same name and finds the font textures by scanning the
 * finished animations. The error dialog and the attendant call go through it too, but draw panels
 * of their own.
 */
#include "content/CabinetGuiLayouts.h"

#include "content/CabinetErrorNames.h"
#include "content/CabinetScreenTextures.h"

#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIObjCounter.h"
#include "engine/gui/cUnitGuiEx.h"

#include <cmath>
#include <set>
#include <utility>

namespace content {

namespace {

uint32_t cid(const KxDTI& d) { return d.getClassId(); }

constexpr uint16_t kLoopFrames = 60;
// The layout's texture table: the counter digits, then each screen font's pages.
constexpr uint32_t kDigitsTexture = 1;   // "QD/cmn/tex/cnt_digits"
// Each font owns 32 ids, so a page number must stay below 32. Font value 1, page 2 is 16 + 32 + 2
// = 50, which cabinetLayout divides back into 1 and 2.
constexpr uint32_t kFontTextures = 16, kFontTextureSpan = 32;
uint32_t fontTexture(ScreenFont font, uint32_t page) { return kFontTextures + uint32_t(font) * kFontTextureSpan + page; }

GuiNode node(const KxDTI& type, float x = 0, float y = 0) {
    GuiNode n;
    n.object.classId = cid(type);
    if (x != 0) n.object.tracks.push_back(guiFloatTrack("PosX", {{0, x}}, 0));
    if (y != 0) n.object.tracks.push_back(guiFloatTrack("PosY", {{0, y}}, 0));
    return n;
}

// A picture of part of a texture: point sampling without the filtered
// states' half-texel inset, so that each texel covers whole pixels.
GuiNode picture(uint32_t texture, const uint32_t (&cell)[4], float x, float y, float width, float height) {
    GuiNode n = node(cGUIObjTexture::DTI, x, y);
    n.object.tracks.push_back(guiIntTrack("Texture", {{0, int32_t(texture)}}));
    n.object.tracks.push_back(guiIntTrack("SamplerState", {{0, 3}}));
    n.object.tracks.push_back(guiIntTrack("BlendState", {{0, 0}}));
    // The cell is given by its corners, left, top, right and bottom in texels, not by a size.
    n.object.tracks.push_back(
        guiVectorTrack("mTextureRect", {{0, {float(cell[0]), float(cell[1]), float(cell[2]), float(cell[3])}}}));
    n.object.tracks.push_back(guiVectorTrack("Size", {{0, {width, height, 0, 0}}}));
    return n;
}

// Appends the siblings depth first, each with its id, its next sibling and
// its first child; the index of the first, -1 for none.
int32_t flatten(std::vector<GuiNode> nodes, std::vector<GuiObject>& out) {
    // Links are set through indices, since the recursion grows the vector and can move its
    // objects. A frame with two children, the first holding a grandchild, is stored as frame 0,
    // first child 1, grandchild 2, second child 3. The first child's next is then 3, and the ids
    // run from 1 to 4.
    int32_t first = -1, previous = -1;
    for (GuiNode& n : nodes) {
        const int32_t at = int32_t(out.size());
        out.push_back(std::move(n.object));
        out[size_t(at)].id = uint32_t(at + 1);
        if (previous < 0) first = at;
        else out[size_t(previous)].next = at;
        const int32_t child = flatten(std::move(n.children), out);
        out[size_t(at)].child = child;
        previous = at;
    }
    return first;
}

GuiAnimation animation(uint32_t id, const CabinetAnimation& desc, PanelPlace place) {
    // Everything hangs from this node, so its position places the whole animation and one Visible
    // track is enough to hide it.
    GuiNode frame = node(cGUIObjNull::DTI, place.x, place.y);
    frame.object.endFrame = desc.frames;
    // With 30 frames the node hides at frame 29. A length of 0 is kept out because 0 - 1 would
    // wrap to a huge key time.
    if (desc.closes && desc.frames > 0)
        frame.object.tracks.push_back(guiBoolTrack("Visible", {{0, true}, {uint32_t(desc.frames - 1), false}}));
    if (desc.panel) frame.children.push_back(panelNode(0, 0, kPanelWidth, kPanelHeight));
    // The empty place keeps the corner relative to the frame, which already stands at the panel's
    // place; passing that place again would count it twice. The leftmost figure is position 3, at
    // x (320 - 4 * 56) / 2 = 48 and y (180 - 96) / 2 = 42. An id outside the slot variables draws
    // no counter.
    if (desc.counter >= 0 && desc.counter < int32_t(cUnitGuiEx::kCounterValues))
        frame.children.push_back(counterNode(desc.counter, counterFigureX({}, kCounterFigures - 1),
                                             counterFigureY({}), kCounterDotSize));
    for (const GuiNode& n : desc.nodes) frame.children.push_back(n);
    GuiAnimation an;
    an.id = id;
    an.endFrame = desc.frames;
    an.name = desc.name;
    std::vector<GuiNode> top;
    top.push_back(std::move(frame));
    flatten(std::move(top), an.objects);
    return an;
}

// Instances link to the next by its index in the layout.
GuiInstance instance(uint32_t id, uint32_t animationId, const std::string& name, int32_t next) {
    GuiInstance i;
    i.id = id;
    i.classId = cid(cGUIInstAnimEx::DTI);
    i.next = next;
    i.tracks.push_back(guiIntTrack("AnimationId", {{0, int32_t(animationId)}}));
    // The name travels as a text track, and GUI units play the instance by it.
    GuiTrack ident;
    ident.type = 6;
    ident.name = "Instance identifier";
    ident.keys = {guiKey(0, 0)};
    ident.texts = {name};
    i.tracks.push_back(ident);
    return i;
}

// The font pages the layout's pictures use.
std::set<uint32_t> fontTexturesOf(const GuiLayout& g) {
    // A set lists each page once. The digits' id 1 is below kFontTextures and so stays out;
    // cabinetLayout adds that texture itself. Reading the first key is enough, as picture() writes
    // only one.
    std::set<uint32_t> used;
    for (const GuiAnimation& a : g.animations)
        for (const GuiObject& o : a.objects)
            for (const GuiTrack& t : o.tracks)
                if (t.name == "Texture" && !t.words.empty() && t.words[0] >= kFontTextures) used.insert(t.words[0]);
    return used;
}

} // namespace

GuiNode panelNode(float x, float y, float width, float height, const Colour& colour) {
    GuiNode n = node(cGUIObjPolygon::DTI, x, y);
    n.object.tracks.push_back(guiVectorTrack("Size", {{0, {width, height, 0, 0}}}));
    n.object.tracks.push_back(guiVectorTrack("VertexColor", {{0, colour}}));
    // Normal blending: a polygon adds by default, and the slots of a layout
    // stack their panels in one place.
    n.object.tracks.push_back(guiIntTrack("BlendState", {{0, 0}}));
    return n;
}

GuiNode textNode(const std::string& text, ScreenFont font, float x, float y, const Colour& colour, TextAlign align) {
    // Only the left edge is rounded: a run 75 wide centred on 160 would start at 122.5 and moves
    // to 123. A fractional y passes through unchanged, so it should be given whole.
    const ScreenTextRun run = screenText(text, font);
    // On whole pixels, so that each texel of a glyph covers one.
    const float left = std::round(align == TextAlign::Left     ? x
                                  : align == TextAlign::Centre ? x - run.width / 2
                                                               : x - run.width);
    GuiNode line = node(cGUIObjNull::DTI, left, y);
    for (const ScreenGlyph& g : run.glyphs) {
        GuiNode p = picture(fontTexture(font, g.page), g.cell, g.x, g.y, g.width, g.height);
        p.object.tracks.push_back(guiVectorTrack("VertexColor", {{0, colour}}));
        line.children.push_back(std::move(p));
    }
    return line;
}

// Builds a root, its figures and, in each figure, ten letters with one digit picture apiece; the
// variable's value picks the letter.
GuiNode counterNode(int32_t counter, float x, float y, float dot) {
    GuiNode root = node(cGUIObjCounterRoot::DTI, x, y);
    root.object.tracks.push_back(guiIntTrack("Figures", {{0, kCounterFigures}}));
    if (counter != 0) root.object.tracks.push_back(guiIntTrack("Counter ID", {{0, counter}}));
    // The spacing scales with the dot size: at dot 5 it is 56 / 8 * 5 = 35, so the ones figure, p
    // 0, stands at x 105.
    const float advance = kCounterAdvance / kCounterDotSize * dot;
    for (int p = 0; p < kCounterFigures; ++p) {
        GuiNode fig = node(cGUIObjCounterFigure::DTI, float(kCounterFigures - 1 - p) * advance);
        // Inserted in front so that Position comes first whether or not node() added a PosX; the
        // leftmost figure, at x 0, has none.
        fig.object.tracks.insert(fig.object.tracks.begin(), guiIntTrack("Position", {{0, p}}));
        for (int d = 0; d < 10; ++d) {
            GuiNode letter = node(cGUIObjCounterLetter::DTI);
            letter.object.tracks.push_back(guiIntTrack("type", {{0, d}}));
            const uint32_t cellX = uint32_t(d) * kCounterDigitCellWidth;
            const uint32_t cell[4] = {cellX, 0, cellX + kCounterDigitCellWidth, kCounterDigitCellHeight};
            letter.children.push_back(picture(kDigitsTexture, cell, 0, 0, float(kCounterDigitCellWidth) * dot,
                                              float(kCounterDigitCellHeight) * dot));
            fig.children.push_back(std::move(letter));
        }
        root.children.push_back(std::move(fig));
    }
    return root;
}

// A counter with a single figure, whose letters hold whole groups of nodes in place of digit
// pictures. Choices past the tenth are dropped, since a figure has ten values.
GuiNode choiceNode(int32_t counter, std::vector<std::vector<GuiNode>> choices) {
    GuiNode root = node(cGUIObjCounterRoot::DTI);
    root.object.tracks.push_back(guiIntTrack("Figures", {{0, 1}}));
    if (counter != 0) root.object.tracks.push_back(guiIntTrack("Counter ID", {{0, counter}}));
    GuiNode fig = node(cGUIObjCounterFigure::DTI);
    fig.object.tracks.push_back(guiIntTrack("Position", {{0, 0}}));
    for (size_t d = 0; d < choices.size() && d < 10; ++d) {
        GuiNode letter = node(cGUIObjCounterLetter::DTI);
        letter.object.tracks.push_back(guiIntTrack("type", {{0, int32_t(d)}}));
        letter.children = std::move(choices[d]);
        fig.children.push_back(std::move(letter));
    }
    root.children.push_back(std::move(fig));
    return root;
}

// Appends its tracks without looking for earlier ones, so a node should pass through here once.
GuiNode centred(GuiNode n, float degrees) {
    n.object.tracks.push_back(guiIntTrack("ControlPoint", {{0, 5}}));
    if (degrees != 0) n.object.tracks.push_back(guiFloatTrack("Rotation", {{0, degrees}}, 0));
    return n;
}

GuiNode groupNode(float x, float y, std::vector<GuiNode> children) {
    GuiNode n = node(cGUIObjNull::DTI, x, y);
    n.children = std::move(children);
    return n;
}

CabinetAnimation labelledAnimation(const std::string& name, uint16_t frames, const std::string& text, int32_t counter,
                                   bool atTop) {
    constexpr Colour kLabel = {1, 0.85f, 0.3f, 1};
    // With a counter the label sits at y 6, clear of the figures that start at y 42. With atTop
    // alone the counter stays -1 and the space below is left free.
    if (counter >= 0 || atTop) return {name, frames, counter, {textNode(text, ScreenFont::Small, kPanelWidth / 2, 6, kLabel, TextAlign::Centre)}};
    return {name, frames, -1, {textNode(text, ScreenFont::Label, kPanelWidth / 2, 70, kWhite, TextAlign::Centre)}};
}

const char* stationLabel(int station) {
    static const char* const kLabels[4] = {"1P", "2P", "3P", "4P"};
    // The mask keeps the index inside the table: 4 wraps to 0 and -1 to 3. The name and colour
    // tables use the same mask and station order.
    return kLabels[station & 3];
}

const char* stationName(int station) {
    static const char* const kNames[4] = {"レンジルST", "あおペルクウィットST", "ブレムST", "きいろペルクウィットST"};
    return kNames[station & 3];
}

const Colour& stationColour(int station) {
    static const Colour kColours[4] = {
        {0.85f, 0.2f, 0.2f, 1}, {0.2f, 0.45f, 0.95f, 1}, {0.25f, 0.7f, 0.3f, 1}, {0.95f, 0.8f, 0.15f, 1}};
    return kColours[station & 3];
}

// The program enters, plays one short sequence and halts.
GuiLayout cabinetLayout(const std::vector<CabinetAnimation>& animations, PanelPlace place) {
    GuiLayout g;
    g.screenWidth = 1920;
    g.screenHeight = 1080;
    // Animation ids count from 1 and instance ids from 100. Two animations give instances 100 and
    // 101, the first with next 1 and the second with -1, which ends the chain.
    for (size_t a = 0; a < animations.size(); ++a) {
        g.animations.push_back(animation(uint32_t(a + 1), animations[a], place));
        g.instances.push_back(instance(uint32_t(100 + a), uint32_t(a + 1), animations[a].name,
                                       a + 1 == animations.size() ? -1 : int32_t(a + 1)));
    }
    g.textures = {{kDigitsTexture,
                   {0, 0, int16_t(kCounterDigitsWidth), int16_t(kCounterDigitsHeight)},
                   "QD\\cmn\\tex\\cnt_digits"}};
    // Has to follow the loop above, as the pages are read from the finished animations' tracks.
    for (uint32_t id : fontTexturesOf(g)) {
        const uint32_t font = (id - kFontTextures) / kFontTextureSpan, page = (id - kFontTextures) % kFontTextureSpan;
        g.textures.push_back({id, {0, 0, 512, 512}, screenFontPagePath(ScreenFont(font), page)});
    }
    g.commands = {{0, 0, 1}, {0, 2, 0}, {0, 3, 0}};
    GuiSequence s;
    s.length = 2;
    s.next = 2;
    g.sequences = {s};
    g.halts = {{2}};
    return g;
}

// The order sets the animation ids. errorDialogLayout parses these names: apart from "empty" and
// those starting with "code_", each needs a number right after its first letter, or std::stoul
// throws.
const std::vector<std::string>& errorDialogAnimationNames() {
    static const std::vector<std::string> names = {
        "e1101_00_loop", "e2101_00_loop", "e2201_00_loop", "e7001_00_loop", "e7101_00_loop", "e7201_01_loop",
        "e8001_00_loop", "e8101_00_loop", "e8201_00_loop", "e9801_00_loop", "e9901_00_loop", "code_1_loop",
        "code_2_loop",   "code_3_loop",   "code_4_loop",   "empty"};
    return names;
}

// A dialog stands centred on its unit's place: the picture names the error
// as the error table does, the code layer below it shows the number.
GuiLayout errorDialogLayout() {
    constexpr float kWidth = 640, kHeight = 220;
    constexpr Colour kDialog = {0.45f, 0.05f, 0.05f, 1}, kTitle = {1, 0.85f, 0.3f, 1};
    std::vector<CabinetAnimation> animations;
    for (const std::string& name : errorDialogAnimationNames()) {
        // The stock panel is off because its corner, not its centre, would stand at the unit's
        // place. The pictures draw their own, from -320 to 320 across and -110 to 110 down.
        CabinetAnimation a{name, kLoopFrames, -1, {}, false};
        if (name.rfind("code_", 0) == 0) {
            // The label ends at x -40 and the figures start at x 0. Twelve dots of 5 pixels make
            // them 60 high, so they span y 10 to 70, below the title and inside the picture's
            // lower edge at 110.
            a.nodes = {textNode("エラー番号", ScreenFont::Label, -40, 22, kWhite, TextAlign::Right),
                       counterNode(0, 0, 10, 5)};
        } else {
            // "e2101_00_loop": the error 2101 (sub-code 1, as the hopper raises it).
            const std::string title = name == "empty" ? "エラー" : cabinetErrorName(uint32_t(std::stoul(name.substr(1, 4))), 1);
            a.nodes = {panelNode(-kWidth / 2, -kHeight / 2, kWidth, kHeight, kDialog),
                       textNode(title, ScreenFont::Label, 0, -kHeight / 2 + 24, kTitle, TextAlign::Centre)};
        }
        animations.push_back(std::move(a));
    }
    return cabinetLayout(animations);
}

// The call for a hand payment, with the medals to pay.
GuiLayout attendantLayout() {
    CabinetAnimation a{"a01", kLoopFrames, -1, {}, false};
    // Places count from the centre here too. The figures start at x -70 and stand 35 apart, so the
    // ones figure covers 35 to 65 and the text after it starts clear at 90.
    a.nodes = {panelNode(-240, -90, 480, 180, {0.35f, 0.25f, 0.05f, 1}),
               textNode("係員呼出", ScreenFont::Label, 0, -74, kWhite, TextAlign::Centre),
               counterNode(0, -70, -14, 5), textNode("枚", ScreenFont::Label, 90, 0)};
    return cabinetLayout({a});
}

} // namespace content
