#include "content/ReelContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/FontSource.h"
#include "content/PackRecipe.h"
#include "content/TexWriter.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIVariable.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/render/rTexture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace content {

namespace {

uint32_t reelClassId(const KxDTI& d) { return d.getClassId(); }

// ---- the symbol pictures ----

constexpr uint32_t kArgbFormat = 39;
constexpr uint32_t N = kReelSymbolSize;

const char* const kSymbolName[13] = {"blank", "1", "2", "3", "4", "5", "6", "7", "8", "9", "hatena", "egg", "jps"};

struct Rgb {
    uint8_t r, g, b;
};
// The tiles: the blank dark, the nine numbers round the colour wheel, the
// "?" block brown, the egg sky blue, the JP symbol gold.
constexpr Rgb kTile[13] = {{40, 40, 52},   {214, 48, 48},  {232, 120, 32}, {214, 180, 20}, {96, 176, 40},
                           {32, 150, 110}, {32, 140, 200}, {56, 80, 210},  {130, 60, 200}, {200, 50, 150},
                           {170, 100, 40}, {120, 190, 235}, {236, 190, 40}};

uint32_t argb(Rgb c, uint8_t a = 255) { return uint32_t(a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

Rgb mix(Rgb a, Rgb b, uint32_t t) {   // t of 255 toward b
    auto m = [t](uint8_t x, uint8_t y) { return uint8_t((uint32_t(x) * (255 - t) + uint32_t(y) * t) / 255); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Each glyph's coverage laid over the tile in white with a dark rim, the
// text centred on the tile.
void drawText(std::vector<uint32_t>& px, const char* text, uint32_t size) {
    FontSource font(kIpaGothic, size);
    if (!font.ok()) {
        std::fprintf(stderr, "reel symbols: %s\n", font.why().c_str());
        return;
    }
    std::vector<FontGlyph> glyphs;
    int32_t width = 0;
    for (const char* c = text; *c; ++c) {
        FontGlyph g;
        if (!font.glyph(uint8_t(*c), &g)) continue;
        width += g.advance;
        glyphs.push_back(std::move(g));
    }
    const int32_t height = font.ascent() + font.descent();
    int32_t pen = (int32_t(N) - width) / 2;
    const int32_t baseline = (int32_t(N) - height) / 2 + font.ascent();
    std::vector<uint8_t> cover(N * N, 0);
    for (const FontGlyph& g : glyphs) {
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x) {
                const int32_t cx = pen + g.left + int32_t(x), cy = baseline - g.top + int32_t(y);
                if (cx < 0 || cy < 0 || cx >= int32_t(N) || cy >= int32_t(N)) continue;
                uint8_t& c = cover[size_t(cy) * N + size_t(cx)];
                c = std::max(c, g.coverage[size_t(y) * g.width + x]);
            }
        pen += g.advance;
    }
    for (uint32_t y = 0; y < N; ++y)
        for (uint32_t x = 0; x < N; ++x) {
            // The rim: the strongest coverage three pixels around.
            uint32_t rim = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const int32_t sx = int32_t(x) + dx, sy = int32_t(y) + dy;
                    if (sx >= 0 && sy >= 0 && sx < int32_t(N) && sy < int32_t(N))
                        rim = std::max<uint32_t>(rim, cover[size_t(sy) * N + size_t(sx)]);
                }
            uint32_t& p = px[size_t(y) * N + x];
            Rgb c{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            c = mix(c, {20, 20, 28}, rim);
            c = mix(c, {255, 255, 255}, cover[size_t(y) * N + x]);
            p = argb(c);
        }
}

void drawEgg(std::vector<uint32_t>& px) {
    const float cx = N / 2.0f, cy = N / 2.0f + 4.0f, rx = 38.0f, ry = 48.0f;
    for (uint32_t y = 0; y < N; ++y)
        for (uint32_t x = 0; x < N; ++x) {
            const float dx = (float(x) + 0.5f - cx) / rx;
            // Narrower at the top, as an egg.
            const float dy = (float(y) + 0.5f - cy) / (float(y) < cy ? ry : ry * 0.8f);
            const float d = dx * dx + dy * dy;
            uint32_t& p = px[size_t(y) * N + x];
            if (d <= 1.0f) {
                const bool spot = std::fmod(std::fabs(float(x) * 0.7f + float(y) * 0.3f), 26.0f) < 7.0f && d < 0.8f;
                p = argb(spot ? Rgb{80, 170, 60} : Rgb{250, 248, 236});
            } else if (d <= 1.15f) {
                p = argb({40, 60, 80});
            }
        }
}

} // namespace

std::vector<uint32_t> reelSymbolPixels(int32_t symbol) {
    if (symbol < 0 || symbol > 12) return {};
    const Rgb tile = kTile[symbol];
    std::vector<uint32_t> px(N * N);
    for (uint32_t y = 0; y < N; ++y)
        for (uint32_t x = 0; x < N; ++x) {
            // A lighter top and a darker frame, so neighbouring cells part.
            const uint32_t edge = std::min(std::min(x, N - 1 - x), std::min(y, N - 1 - y));
            Rgb c = mix(tile, {255, 255, 255}, (N - y) / 4);
            if (edge < 4) c = mix(tile, {0, 0, 0}, 140);
            px[size_t(y) * N + x] = argb(c);
        }
    if (symbol >= 1 && symbol <= 9) {
        const char digit[2] = {char('0' + symbol), 0};
        drawText(px, digit, 104);
    } else if (symbol == 10) {
        drawText(px, "?", 104);
    } else if (symbol == 11) {
        drawEgg(px);
    } else if (symbol == 12) {
        drawText(px, "JP", 72);
    }
    return px;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> reelSymbolTextures() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (int32_t s = 0; s < 13; ++s) {
        TexWriter w(2, kArgbFormat, N, N);
        w.setStoredLevels(1);
        const std::vector<uint32_t> px = reelSymbolPixels(s);
        std::vector<uint8_t> bytes(px.size() * 4);
        for (size_t i = 0; i < px.size(); ++i)
            for (int k = 0; k < 4; ++k) bytes[i * 4 + size_t(k)] = uint8_t(px[i] >> (8 * k));
        w.setLevel(0, 0, std::move(bytes));
        out.emplace_back(std::string("QD/reel/gui/tex/reel_") + kSymbolName[s] + "_NOMIP", w.build());
    }
    return out;
}

// ---- the layouts steered by their variables ----

namespace {

struct Box {
    float x, y, w, h;
    std::array<float, 4> colour;
};

GuiObject polygon(uint32_t id, const Box& b, uint16_t frames, bool fade = false) {
    GuiObject o;
    o.id = id;
    o.classId = reelClassId(cGUIObjPolygon::DTI);
    o.endFrame = frames;
    o.loop = !fade;
    o.tracks.push_back(guiVectorTrack("Size", {{0, {b.w, b.h, 0, 0}}}));
    o.tracks.push_back(guiFloatTrack("PosX", {{0, b.x}}, 0));
    o.tracks.push_back(guiFloatTrack("PosY", {{0, b.y}}, 0));
    if (fade) {
        std::array<float, 4> gone = b.colour;
        gone[3] = 0.0f;
        o.tracks.push_back(guiVectorTrack("VertexColor", {{0, b.colour}, {frames, gone}}, 3));
    } else {
        o.tracks.push_back(guiVectorTrack("VertexColor", {{0, b.colour}}));
    }
    o.tracks.push_back(guiIntTrack("BlendState", {{0, 0}}));
    return o;
}

// A program layout: variables 1 and 2, its animations and instances, and
// commands numbered by their place (a command's number is its first word).
struct Program {
    GuiLayout g;
    std::map<uint32_t, std::vector<uint32_t>> shownAt;   // instance -> play commands that show it

    explicit Program(int32_t first, int32_t second) {
        g.screenWidth = kReelScreenWidth;
        g.screenHeight = kReelScreenHeight;
        g.variables = {{1, reelClassId(cGUIVarInt::DTI), uint32_t(first)}, {2, reelClassId(cGUIVarInt::DTI), uint32_t(second)}};
        g.halts = {{0}};
    }
    uint32_t animation(const std::string& name, const std::vector<Box>& boxes, uint16_t frames, bool fade = false) {
        GuiAnimation a;
        a.id = uint32_t(g.animations.size() + 1);
        a.endFrame = frames;
        a.name = name;
        for (size_t i = 0; i < boxes.size(); ++i) {
            a.objects.push_back(polygon(uint32_t(i + 1), boxes[i], frames, fade));
            if (i + 1 < boxes.size()) a.objects.back().next = int32_t(i + 1);
        }
        g.animations.push_back(a);
        return a.id;
    }
    void instance(uint32_t id, uint32_t animation) {
        GuiInstance i;
        i.id = id;
        i.classId = animation ? reelClassId(cGUIInstAnimation::DTI) : reelClassId(cGUIInstNull::DTI);
        if (animation) i.tracks.push_back(guiIntTrack("AnimationId", {{0, int32_t(animation)}}));
        if (!g.instances.empty()) g.instances.back().next = int32_t(g.instances.size());
        g.instances.push_back(i);
    }
    // Command n; the commands between stay halts that nothing reaches.
    void command(uint32_t n, uint32_t type, uint32_t arg) {
        while (g.commands.size() <= n) g.commands.push_back({uint32_t(g.commands.size()), 3, 0});
        g.commands[n] = {n, type, arg};
    }
    void enter(uint32_t n, uint32_t to) { command(n, 0, to); }
    void branch(uint32_t n, const std::vector<GuiCondition>& conditions) {
        command(n, 4, uint32_t(g.branches.size()));
        g.branches.push_back(conditions);
    }
    // Plays a sequence of the length that shows the instances, then goes on.
    void play(uint32_t n, const std::vector<uint32_t>& instances, uint32_t length, uint32_t next) {
        GuiSequence s;
        s.length = length;
        s.next = next;
        command(n, 2, uint32_t(g.sequences.size()));
        g.sequences.push_back(s);
        for (uint32_t i : instances) shownAt[i].push_back(n);
    }
    // Each instance is executed by the plays that show it and by no other.
    GuiLayout finish() {
        for (auto& [id, at] : shownAt) {
            std::sort(at.begin(), at.end());
            std::vector<std::pair<uint32_t, bool>> keys = {{0, false}};
            for (uint32_t n : at) {
                if (keys.back().first == n) keys.back().second = true;
                else keys.push_back({n, true});
                keys.push_back({n + 1, false});
            }
            GuiTrack t = guiBoolTrack("Execute", keys);
            t.target = id;
            g.eventTracks.push_back(t);
        }
        return g;
    }
};

GuiCondition whenVar(uint32_t var, int32_t value, uint32_t target, uint32_t op = 0) {
    return {1, value, op, var, int32_t(target)};
}
GuiCondition always(uint32_t target) { return {0, 0, 0, 0, int32_t(target)}; }

constexpr std::array<float, 4> rgba(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }

// The reel window as drawn under a camera 130 world units high (reels 152
// wide, 24 apart; the middle row centred at 257), and the rows' centres top
// to bottom.
constexpr float kWindowLeft = 228, kWindowRight = 732, kCell = 144;
constexpr float kRowY[3] = {113, 257, 401};   // window rows 3, 2, 1
// The station camera of the background manager shows 500 units: the window
// is this much smaller, about the screen's centre.
constexpr float kWindowScale = 130.0f / 500.0f;
constexpr float kScreenCentreX = 480, kScreenCentreY = 270;
Box onScreen(const Box& b) {
    return {kScreenCentreX + (b.x - kScreenCentreX) * kWindowScale, kScreenCentreY + (b.y - kScreenCentreY) * kWindowScale,
            b.w * kWindowScale, b.h * kWindowScale, b.colour};
}

// The five bet lines: their row at the left and at the right end.
constexpr int kLineRows[5][2] = {{1, 1}, {0, 0}, {2, 2}, {0, 2}, {2, 0}};
constexpr std::array<float, 4> kLineColour[5] = {rgba(1, 0.85f, 0.1f), rgba(0.3f, 0.9f, 1), rgba(1, 0.4f, 0.7f),
                                                 rgba(0.5f, 1, 0.4f), rgba(1, 0.55f, 0.2f)};

// Tabs at both ends of each line: lit lines in their colour (horizontal
// lines with a thin bar across the window), the others dim.
std::vector<Box> betBoxes(uint32_t lit, bool fiveBet) {
    std::vector<Box> out;
    for (uint32_t line = 0; line < 5; ++line) {
        const bool on = line < lit;
        // Under the 3-BET setting the lines come in steps of 1, 3 and 5.
        const bool counted = fiveBet || line == 0 || line == 2 || line == 4;
        const std::array<float, 4> c = on ? kLineColour[line] : counted ? rgba(0.35f, 0.35f, 0.4f) : rgba(0.2f, 0.2f, 0.24f);
        for (int side = 0; side < 2; ++side) {
            const float y = kRowY[kLineRows[line][side]] - 18 + float(line) * 4 - 8;
            out.push_back(onScreen({side ? kWindowRight + 8 : kWindowLeft - 40, y, 32, 28, c}));
        }
        if (on && kLineRows[line][0] == kLineRows[line][1])
            out.push_back(onScreen({kWindowLeft, kRowY[kLineRows[line][0]] - 2, kWindowRight - kWindowLeft, 4,
                                    rgba(c[0], c[1], c[2], 0.7f)}));
    }
    return out;
}
std::vector<Box> flashBoxes(uint32_t from, uint32_t to) {
    std::vector<Box> out;
    for (uint32_t line = from; line < to; ++line)
        for (int side = 0; side < 2; ++side) {
            const float y = kRowY[kLineRows[line][side]] - 26 + float(line) * 4 - 8;
            out.push_back(onScreen({side ? kWindowRight : kWindowLeft - 48, y, 48, 44, rgba(1, 1, 1, 0.9f)}));
        }
    return out;
}

// What is bet (variable 1) and the display's command, line picture and
// flash: the rows of the display's own command table, 3-BET then 5-BET.
struct BetDisplay {
    int32_t value;
    uint32_t command, lines, picture, flash, flashFrom;
    bool fiveBet;
};
constexpr BetDisplay kBetDisplays[] = {
    {0, 4, 0, 62, 0, 0, false},  {1, 6, 1, 3, 50, 0, false},  {3, 8, 3, 6, 51, 1, false},
    {5, 10, 5, 9, 0, 0, false},  {7, 24, 0, 24, 0, 0, true},  {8, 13, 1, 3, 52, 0, true},
    {10, 15, 2, 12, 53, 1, true}, {12, 17, 3, 15, 54, 2, true}, {14, 19, 4, 18, 55, 3, true},
    {16, 21, 5, 21, 0, 0, true},
};
// The marker instances the display moves with it.
constexpr uint32_t kBetMarkers[] = {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
                                    41, 42, 43, 44, 45, 46, 47, 48, 49, 56, 57, 58, 59, 60, 61};

// Waits for variable 2 to be 1, shows what variable 1 says, then waits for
// variable 2 to go back to 0 before the next trigger.
GuiLayout betLayout() {
    Program p(7, 0);
    p.enter(0, 1);
    p.branch(1, {whenVar(2, 1, 2)});
    std::vector<GuiCondition> pick;
    for (const BetDisplay& d : kBetDisplays) pick.push_back(whenVar(1, d.value, d.command));
    pick.push_back(always(3));
    p.branch(2, pick);
    p.branch(3, {whenVar(2, 0, 1)});
    std::map<uint32_t, uint32_t> made;   // instance -> animation
    for (const BetDisplay& d : kBetDisplays) {
        if (!made.count(d.picture)) {
            const uint32_t a = p.animation("bet_" + std::to_string(d.value), betBoxes(d.lines, d.fiveBet), 60);
            p.instance(d.picture, a);
            made[d.picture] = a;
        }
        std::vector<uint32_t> shown = {d.picture};
        if (d.flash) {
            p.instance(d.flash, p.animation("flash_" + std::to_string(d.value), flashBoxes(d.flashFrom, d.lines), 20, true));
            shown.push_back(d.flash);
        }
        p.play(d.command, shown, 2, 3);
    }
    for (uint32_t m : kBetMarkers) p.instance(m, 0);
    return p.finish();
}

// The announcements that show while variable 2 is 1: the command of a
// value shows its banner again and again until variable 2 or 1 changes;
// variable 2 at 0 hides it.
GuiLayout showLayout(const std::vector<std::pair<int32_t, uint32_t>>& valueCommand, uint32_t (*instanceOf)(uint32_t),
                     const std::vector<Box>& (*boxes)(int32_t)) {
    Program p(-1, 1);
    const uint32_t hide = valueCommand.back().second + 1;
    p.enter(0, 1);
    p.branch(1, {whenVar(2, 1, 2)});
    std::vector<GuiCondition> pick = {whenVar(2, 0, hide)};
    for (const auto& [v, c] : valueCommand) pick.push_back(whenVar(1, v, c));
    p.branch(2, pick);
    for (const auto& [v, c] : valueCommand) {
        const uint32_t inst = instanceOf(c);
        p.instance(inst, p.animation("show_" + std::to_string(v), boxes(v), 30));
        p.play(c, {inst}, 30, 2);
    }
    p.play(hide, {}, 1, 1);
    return p.finish();
}

const std::vector<Box>& chanceBoxes(int32_t v) {
    static std::map<int32_t, std::vector<Box>> made;
    std::vector<Box>& b = made[v];
    if (b.empty()) {
        // A banner over the window's top, brighter with the chance.
        const float t = float(v) / 20.0f;
        b = {{280, 16, 400, 64, rgba(0.9f, 0.3f + 0.5f * t, 0.1f, 0.9f)},
             {300, 28, 360 * (0.2f + 0.8f * t), 40, rgba(1, 1, 0.6f, 0.9f)}};
    }
    return b;
}
const std::vector<Box>& sideBoxesRight(int32_t v) {
    static std::map<int32_t, std::vector<Box>> made;
    std::vector<Box>& b = made[v];
    if (b.empty()) b = {{800, 60 + float(v) * 30, 120, 26, rgba(0.2f, 0.7f, 1, 0.9f)}};
    return b;
}
const std::vector<Box>& sideBoxesLeft(int32_t v) {
    static std::map<int32_t, std::vector<Box>> made;
    std::vector<Box>& b = made[v];
    if (b.empty()) b = {{40, 60 + float(v) * 30, 120, 26, rgba(0.2f, 0.7f, 1, 0.9f)}};
    return b;
}

GuiLayout chanceLayout() {
    std::vector<std::pair<int32_t, uint32_t>> vc;
    for (int32_t v = 0; v <= 20; ++v) vc.push_back({v, v <= 17 ? uint32_t(5 + v) : uint32_t(23 + v - 18)});
    return showLayout(vc, [](uint32_t c) { return c <= 22 ? c - 3 : c - 2; }, &chanceBoxes);
}
GuiLayout sideChanceLayout(bool left) {
    std::vector<std::pair<int32_t, uint32_t>> vc;
    for (int32_t v = 0; v <= 11; ++v) vc.push_back({v, uint32_t((left ? 6 : 5) + v)});
    if (left) return showLayout(vc, [](uint32_t c) { return c - 4; }, &sideBoxesLeft);
    return showLayout(vc, [](uint32_t c) { return c - 3; }, &sideBoxesRight);
}

// The symbol picture layer: on each trigger the animation of variable 1
// over the picture (the instance stands where the picture places it).
std::vector<int32_t> pictureAnimations() {
    std::vector<int32_t> out;
    for (int32_t symbol : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) {
        const int32_t base = symbol == 12 ? 120 : 10 * (symbol - 1);
        for (int32_t column : {1, 2, 3, 6}) out.push_back(base + column);
    }
    return out;
}
uint32_t pictureCommand(int32_t n) { return n <= 111 ? uint32_t(n + 11) : uint32_t(n + 12); }
uint32_t pictureInstance(uint32_t command) { return command <= 122 ? command - 10 : command - 12; }

GuiLayout pictureLayout() {
    Program p(0, 0);
    p.enter(0, 1);
    p.branch(1, {whenVar(2, 1, 2)});
    std::vector<GuiCondition> pick;
    for (int32_t n : pictureAnimations()) pick.push_back(whenVar(1, n, pictureCommand(n)));
    pick.push_back(always(3));
    p.branch(2, pick);
    p.branch(3, {whenVar(2, 0, 1)});
    for (int32_t n : pictureAnimations()) {
        // Columns: 1 reach (yellow), 2 hit (white), 3 line (red), 6 flash (cyan).
        const int32_t column = n % 10;
        const std::array<float, 4> c = column == 1   ? rgba(1, 0.9f, 0.2f)
                                       : column == 2 ? rgba(1, 1, 1)
                                       : column == 3 ? rgba(1, 0.3f, 0.3f)
                                                     : rgba(0.3f, 1, 1);
        const float h = kCell / 2, w = 76;
        const std::vector<Box> frame = {{-w, -h, 2 * w, 8, c}, {-w, h - 8, 2 * w, 8, c}, {-w, -h, 8, 2 * h, c},
                                        {w - 8, -h, 8, 2 * h, c}, {-w + 8, -h + 8, 2 * w - 16, 2 * h - 16,
                                                                   rgba(c[0], c[1], c[2], 0.25f)}};
        const uint32_t cmd = pictureCommand(n);
        p.instance(pictureInstance(cmd), p.animation("reel_" + std::to_string(n), frame, 30));
        p.play(cmd, {pictureInstance(cmd)}, 30, 3);
    }
    return p.finish();
}

// The push announcement: begin (command 2), loop (3) while variable 1 is
// 1, end (4) at 2.
GuiLayout pushLayout() {
    Program p(-1, 1);
    const auto bar = [](float g) { return std::vector<Box>{{330, 380, 300, 60, rgba(0.2f, g, 0.3f, 0.9f)}}; };
    p.enter(0, 1);
    p.branch(1, {whenVar(1, 0, 2), whenVar(1, 1, 3), whenVar(1, 2, 4)});
    p.instance(6, p.animation("push_begin", bar(0.5f), 20));
    p.instance(7, p.animation("push_loop", bar(0.8f), 30));
    p.instance(3, p.animation("push_loop_mark", {{340, 390, 40, 40, rgba(1, 1, 1)}}, 30));
    p.instance(8, p.animation("push_end", bar(0.3f), 20));
    p.play(2, {6}, 20, 5);
    p.branch(5, {whenVar(1, 1, 3), whenVar(1, 2, 4)});
    p.play(3, {7, 3}, 30, 6);
    p.branch(6, {whenVar(1, 1, 3), whenVar(1, 2, 4)});
    p.play(4, {8}, 20, 7);
    p.branch(7, {whenVar(1, 0, 2), whenVar(1, 1, 3)});
    return p.finish();
}

// The fever roulette's three faces on its panel: the mushroom enemy, the
// hammer thrower and the JP mark. "_on" shows a face as the roulette turns,
// "_stop" the face it stopped on, framed, "_end" the face as it leaves.
std::vector<GuiNode> rouletteFace(int face) {
    const Colour kEye = {1, 1, 1, 1}, kPupil = {0.05f, 0.05f, 0.05f, 1};
    std::vector<GuiNode> n;
    auto eyes = [&](float x, float y) {
        for (float dx : {0.0f, 44.0f}) {
            n.push_back(panelNode(x + dx, y, 24, 30, kEye));
            n.push_back(panelNode(x + dx + 8, y + 10, 12, 16, kPupil));
        }
    };
    if (face == 0) {
        n.push_back(panelNode(100, 28, 120, 56, {0.55f, 0.27f, 0.08f, 1}));   // cap
        n.push_back(panelNode(84, 52, 152, 32, {0.55f, 0.27f, 0.08f, 1}));
        n.push_back(panelNode(118, 84, 84, 52, {0.95f, 0.82f, 0.6f, 1}));    // face
        eyes(128, 90);
        n.push_back(panelNode(100, 136, 48, 20, {0.2f, 0.1f, 0.05f, 1}));    // feet
        n.push_back(panelNode(172, 136, 48, 20, {0.2f, 0.1f, 0.05f, 1}));
    } else if (face == 1) {
        n.push_back(panelNode(98, 92, 124, 68, {0.2f, 0.65f, 0.25f, 1}));    // shell
        n.push_back(panelNode(116, 30, 88, 70, {0.98f, 0.86f, 0.35f, 1}));   // head
        n.push_back(panelNode(112, 22, 96, 22, {0.3f, 0.3f, 0.35f, 1}));     // helmet
        eyes(124, 50);
        n.push_back(centred(panelNode(236, 40, 10, 70, {0.5f, 0.3f, 0.1f, 1}), 20));   // hammer
        n.push_back(centred(panelNode(226, 26, 44, 26, {0.6f, 0.6f, 0.65f, 1}), 20));
    } else {
        n.push_back(panelNode(90, 30, 140, 120, {0.85f, 0.65f, 0.1f, 1}));
        n.push_back(panelNode(100, 40, 120, 100, {1, 0.85f, 0.25f, 1}));
        n.push_back(textNode("JP", ScreenFont::Large, 160, 58, {0.6f, 0.1f, 0.05f, 1}, TextAlign::Centre));
    }
    return n;
}

std::vector<CabinetAnimation> rouletteAnimations() {
    std::vector<CabinetAnimation> out = {{"begin", 10}};
    const Colour kStop = {1, 0.95f, 0.3f, 1};
    static const char* const kFaces[3] = {"grumb", "dulkt", "jp"};
    for (int f = 0; f < 3; ++f) {
        out.push_back({std::string(kFaces[f]) + "_on", 10, -1, rouletteFace(f)});
        std::vector<GuiNode> stopped = {panelNode(0, 0, kPanelWidth, 8, kStop), panelNode(0, kPanelHeight - 8, kPanelWidth, 8, kStop),
                                        panelNode(0, 0, 8, kPanelHeight, kStop), panelNode(kPanelWidth - 8, 0, 8, kPanelHeight, kStop)};
        for (GuiNode& g : rouletteFace(f)) stopped.push_back(std::move(g));
        out.push_back({std::string(kFaces[f]) + "_stop", 10, -1, std::move(stopped)});
        CabinetAnimation leaving{std::string(kFaces[f]) + "_end", 10, -1, rouletteFace(f)};
        leaving.closes = true;
        out.push_back(std::move(leaving));
    }
    return out;
}

// ---- the layouts of named animations ----

std::vector<CabinetAnimation> named(const std::vector<std::string>& names, int32_t counter = -1,
                                    uint16_t frames = 30) {
    std::vector<CabinetAnimation> out;
    for (const std::string& n : names) out.push_back({n, frames, counter});
    return out;
}
std::vector<std::string> parts(const std::string& stem) { return {stem + "_begin", stem + "_loop", stem + "_end"}; }

} // namespace

std::vector<std::pair<std::string, GuiLayout>> reelLayouts() {
    const std::string root = "QD/reel/gui/";
    std::vector<std::pair<std::string, GuiLayout>> out;
    out.emplace_back(root + "bet", betLayout());
    out.emplace_back(root + "ann_chance", chanceLayout());
    out.emplace_back(root + "ann_chance_l", sideChanceLayout(true));
    out.emplace_back(root + "ann_chance_r", sideChanceLayout(false));
    out.emplace_back(root + "reel", pictureLayout());
    out.emplace_back(root + "ann_sys_push", pushLayout());

    // The chance navigator: the level a series has reached, on a strip
    // along the top row's middle (the fever counters below it); an end
    // holds its last frame, which shows nothing.
    std::vector<CabinetAnimation> navi;
    for (const char* s : {"3_2", "3_3", "5_2", "5_3", "5_4", "5_5"}) {
        const std::string level = std::string("チャンス ") + s[2] + "/" + s[0];
        for (const std::string& n : parts(s)) {
            navi.push_back({n, 30, -1,
                            {panelNode(0, 0, kPanelWidth, 40), textNode(level, ScreenFont::Small, kPanelWidth / 2, 7, kWhite, TextAlign::Centre)},
                            false});
            navi.back().closes = n.size() > 4 && n.compare(n.size() - 4, 4, "_end") == 0;
        }
    }
    out.emplace_back(root + "ch_navi", cabinetLayout(navi, {320, 0}));
    out.emplace_back(root + "fever_rlt", cabinetLayout(rouletteAnimations(), {320, 180}));
    // The fever counters show their numbers in slots 0 and 1, on the top
    // row's middle cell (the badge and the credit hold the corner).
    std::vector<CabinetAnimation> fever = named({"bonus_loop", "bonus_inc", "game_loop"}, 0);
    fever.push_back({"eff_inc", 30, -1});
    out.emplace_back(root + "fever_win_l", cabinetLayout(fever, {320, 0}));
    out.emplace_back(root + "fever_win_r", cabinetLayout(fever, {320, 0}));
    out.emplace_back(root + "pop_re_pen", cabinetLayout(named({"begin", "loop", "end"}), {320, 360}));
    // The ice chance's tries left, in slot 0's counter, on the station's side.
    out.emplace_back(root + "cnt_chance_l", cabinetLayout(named({"cnt_chance_loop"}, 0), {120, 60}));
    out.emplace_back(root + "cnt_chance_r", cabinetLayout(named({"cnt_chance_loop"}, 0), {520, 60}));
    // The fever announcement, a notice without a name of its own.
    out.emplace_back(root + "fever_ann", cabinetLayout(named({"begin", "loop", "end"}), {320, 180}));
    std::vector<std::string> objs;
    for (const char* kind : {"ice", "target", "chance", "mdl", "fever", "jpg", "jps"})
        for (const std::string& n : parts(std::string("reel_obj_") + kind)) objs.push_back(n);
    std::vector<CabinetAnimation> objAnims = named(objs);
    for (CabinetAnimation& a : objAnims)
        if (a.name.rfind("reel_obj_mdl", 0) == 0) a.counter = 0;   // the medal overlay shows its value
    out.emplace_back(root + "reel_obj", cabinetLayout(objAnims, {320, 180}));
    out.emplace_back(root + "ann_sys_party", cabinetLayout(named({"party_begin", "party_end"}), {320, 180}));
    out.emplace_back(root + "ann_sys_star", cabinetLayout(named({"star_begin", "star_end"}), {320, 180}));
    std::vector<std::string> window = {"window_begin"};
    for (int t = 1; t <= 5; ++t)
        for (const char* part : {"_begin", "_loop", "_end"}) {
            // Appended, not "s" + ...: GCC 12 warns falsely of overlap in that form.
            std::string name = "s";
            name += std::to_string(t);
            name += part;
            window.push_back(name);
        }
    out.emplace_back(root + "ch_window", cabinetLayout(named(window), {320, 360}));
    // The award's notices: the fever title, the jackpot boxes and their cursor.
    out.emplace_back(root + "title_fever", cabinetLayout(named({"title_fever"}), {320, 180}));
    out.emplace_back(root + "djp_ch", cabinetLayout(named({"shuffle", "select"}), {320, 180}));
    // The award's cursor; the propeller game's lane arrows, small markers
    // lit for the lane the character stands in.
    std::vector<CabinetAnimation> select = named({"down_on"});
    select.push_back(CabinetAnimation("up_off", 30, -1, {panelNode(-14, -10, 28, 20, {0.35f, 0.35f, 0.5f, 1})}, false));
    select.push_back(CabinetAnimation("up_on", 30, -1, {panelNode(-14, -10, 28, 20, {1.0f, 0.85f, 0.2f, 1})}, false));
    out.emplace_back("QD/cmn/txt/gui/select", cabinetLayout(select, {0, 0}));
    return out;
}

bool addReelContent(ArcWriter& archive) {
    for (const auto& [path, bytes] : reelSymbolTextures()) {
        std::string win = path;
        std::replace(win.begin(), win.end(), '/', '\\');
        if (bytes.empty() || !archive.add(win, &rTexture::DTI, bytes)) return false;
    }
    return addGuiLayouts(archive, reelLayouts());
}

} // namespace content
