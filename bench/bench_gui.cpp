// The message analyzer on a 2,000-character text with tags and wrapping,
// beside a plain loop that decodes the same UTF-8 and finds each glyph with
// std::lower_bound; and five cockpit-sized layouts (300 animated objects
// each) moved and drawn per frame, against the 33.3 ms budget of 30 frames
// per second.
#include "BenchSupport.h"
#include "content/GuiWriter.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/app/sMain.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIMessageAnalyzer.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/rGUIFont.h"
#include "engine/gui/sGUI.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sShader2.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// main() loads the font before the benchmarks run and releases it after the cockpit stage is gone;
// both text benchmarks only read it.
rGUIFont* gFont = nullptr;
// Made once in main(), so the analyzer and the plain loop work on the same bytes.
std::string gText;

// The text is a pure function of the word counter w, so it is the same on each run and results can
// be compared between runs.
std::string makeText() {
    // Words of letters and digits, a colour and a size tag now and then,
    // with a Japanese letter (3 bytes, absent from the font) in some words.
    std::string t;
    // chars counts letters, the Japanese letter and spaces but no tag bytes. Word 0 gives both
    // tags, ABC, the Japanese letter and a space, so it adds 5.
    uint32_t chars = 0, w = 0;
    // The limit is tested only between words, so the last word is finished and the text can pass
    // 2000: from 1999, a word of seven letters with the Japanese letter and a space would end at
    // 2008.
    while (chars < 2000) {
        if (w % 9 == 0) t += "<COL ff8000ff>";
        if (w % 13 == 0) t += "<SIZE 12>";
        for (uint32_t k = 0; k < 3 + w % 5; ++k, ++chars) t += char('A' + (w * 7 + k) % 26);
        if (w % 11 == 0) t += "\xE3\x81\x82", ++chars;
        if (w % 9 == 0) t += "</COL>";
        if (w % 13 == 0) t += "</SIZE>";
        t += ' ';
        ++chars;
        ++w;
    }
    return t;
}

// Times the whole life of one analysis: making the analyzer, setting font and size, parsing, and
// giving the nodes back. It needs the sGUI that main() makes first, because the nodes are returned
// through IGUI().
void BM_Analyzer(benchmark::State& state) {
    GUITextOwner owner;
    owner.mWidth = 320;
    owner.mAutoWrap = true;
    // Counted once outside the timed loop, so the count only scales the rate and costs nothing in
    // it.
    uint32_t chars = cGUIMessageAnalyzer::countCharacters(reinterpret_cast<const uint8_t*>(gText.data()),
                                                          uint32_t(gText.size()));
    for (auto _ : state) {
        cGUIMessageAnalyzer a(&owner, 0);
        a.pushFont(gFont);
        a.pushSize(8, 8);
        a.analyze(gText.c_str(), int32_t(gText.size()));
        GUILayoutNode* list = a.takeList();
        benchmark::DoNotOptimize(list);
        // takeList() hands the nodes to the caller, so they go back on each pass; otherwise the
        // lists would pile up over the iterations.
        IGUI()->freeNodes(&list);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * chars);
}

// The yardstick for BM_Analyzer. It gives tags no meaning: the letters and brackets of a tag are
// decoded, searched and counted like other characters, and there is no wrapping.
void BM_PlainDecodeAndSearch(benchmark::State& state) {
    const GUIGlyph* begin = gFont->mpGlyphs;
    const GUIGlyph* end = begin + gFont->mGlyphNum;
    const auto* t = reinterpret_cast<const uint8_t*>(gText.data());
    const size_t n = gText.size();
    uint32_t chars = 0;
    for (auto _ : state) {
        float width = 0;
        chars = 0;
        for (size_t i = 0; i < n;) {
            const uint8_t b = t[i];
            // The lead byte alone gives the length, and continuation bytes are not checked. This
            // suffices because makeText() writes well-formed UTF-8.
            const uint32_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
            // The mask keeps the payload bits of the lead byte. For E3 81 82 the length is 3 and
            // the mask 0x0F, leaving 3; the next bytes turn that into 0xC1 and then 0x3042.
            uint32_t c = len == 1 ? b : b & (0x7Fu >> len);
            for (uint32_t j = 1; j < len && i + j < n; ++j) c = c << 6 | (t[i + j] & 0x3F);
            i += len;
            ++chars;
            // The binary search requires the glyph table to be sorted by mCode in ascending order.
            const GUIGlyph* g = std::lower_bound(begin, end, c, [](const GUIGlyph& x, uint32_t v) { return x.mCode < v; });
            // lower_bound gives the first code not below c, so equality must still be tested. A
            // character absent from the font adds no width, but its search is still paid for.
            if (g != end && g->mCode == c) width += g->mAdvance;
        }
        benchmark::DoNotOptimize(width);
    }
    // chars is reset at the start of each pass, so here it holds the count of one pass, which is
    // then multiplied by the passes.
    state.SetItemsProcessed(int64_t(state.iterations()) * chars);
}

// ---- cockpits ----------------------------------------------------------------------------

content::GuiLayout cockpitLayout() {
    content::GuiLayout g;
    content::GuiAnimation a;
    a.id = 1;
    a.endFrame = 120;
    a.name = "loop";
    content::GuiObject root;
    root.id = 1;
    root.classId = cGUIObjNull::DTI.getClassId();
    // Child and next links are positions in the objects array, not ids: position 1 holds the
    // object with id 2.
    root.child = 1;
    root.endFrame = 120;
    a.objects.push_back(root);
    // 299 polygons and the root make the 300 objects of a cockpit.
    for (uint32_t i = 1; i < 300; ++i) {
        content::GuiObject o;
        o.id = 1 + i;
        o.classId = cGUIObjPolygon::DTI.getClassId();
        o.endFrame = 120;
        o.loop = true;
        // Chains the polygons as siblings; the last one, at position 299, ends the chain with -1.
        o.next = i + 1 < 300 ? int32_t(i + 1) : -1;
        // X returns to its first value at frame 120, so the loop closes without a jump. Object 25
        // goes from 25 to 75 and back, while its Y runs from 5 to 45 and starts again.
        o.tracks.push_back(content::guiFloatTrack("PosX", {{0, float(i)}, {60, float(i) + 50}, {120, float(i)}}, 5));
        o.tracks.push_back(content::guiFloatTrack("PosY", {{0, float(i % 20)}, {120, float(i % 20) + 40}}));
        o.tracks.push_back(content::guiVectorTrack("VertexColor", {{0, {1, 1, 1, 1}}, {120, {0, 0.5f, 1, 1}}}, 3));
        o.tracks.push_back(content::guiVectorTrack("Size", {{0, {16, 16, 0, 0}}}));
        a.objects.push_back(o);
    }
    g.animations = {a};
    content::GuiInstance inst;
    inst.id = 10;
    inst.classId = cGUIInstAnimEx::DTI.getClassId();
    // The value 1 picks the animation by the id given to it above.
    inst.tracks.push_back(content::guiIntTrack("AnimationId", {{0, 1}}));
    content::GuiTrack id;
    id.type = 6;
    id.name = "Instance identifier";
    id.keys = {content::guiKey(0, 0)};
    // This is the text that Stage::make() passes to playAnim(), so the two strings must be changed
    // together.
    id.texts = {"x_loop"};
    inst.tracks.push_back(id);
    g.instances = {inst};
    g.commands = {{0, 0, 1}, {0, 2, 0}, {0, 3, 0}};
    content::GuiSequence s;
    s.length = 2;
    s.next = 2;
    g.sequences = {s};
    g.halts = {{2}};
    return g;
}

// Holds the renderer, the shader system and the five units, and runs frames on them without the
// main loop. Members are destroyed in reverse order, so the units go before the shaders and the
// shaders before the renderer.
struct Stage {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::vector<std::unique_ptr<cUnitGuiEx>> units;
    // The shader system writes missed program keys here while make() has recording switched on, so
    // the vector must not be resized during that time.
    std::vector<uint32_t> misses = std::vector<uint32_t>(8192);

    // Moves all units first, then records their draws into the current item list and closes the
    // frame with syncFrame(). make() uses it for warming up and BM_FiveCockpits for timing, so
    // both run the same path.
    void frame() {
        for (auto& u : units) u->move();
        render->kickFrame();
        // Rewinds the temporary buffers, so that each frame writes from their start and use does
        // not add up over thousands of iterations.
        render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        cDraw& d = render->mDraw;
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        const nDraw::Scene::TargetSet& s = render->mpPrimaryScene->getSet(23);
        d.setRenderTargets(s.mpColor[0] ? s.mpColor[0]->getRenderTargetView(0) : nullptr,
                           s.mpDepth ? s.mpDepth->getDepthStencilView(0) : nullptr, 0, 0, 0);
        d.setViewport({0, 0, 1280, 720});
        for (auto& u : units) u->draw(&d);
        // Taken after the last unit has drawn and before finish(), so it counts what the units
        // recorded. make() checks this number.
        lastItems = d.mTagNum;
        d.finish();
        render->mItemCount[render->mBufferIndex] = lastItems;
        render->syncFrame();
    }
    uint32_t lastItems = 0;
    // Builds the stage in steps that depend on each other: renderer, system shaders, units, a
    // frame that reveals the wanted programs, then a package holding them. Returns false when a
    // resource does not load or too little is drawn.
    bool make() {
        // The path is relative: main() has already changed into its temporary folder, which is
        // removed at the end.
        std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                           0x23E);
        const std::vector<uint8_t> file = content::writeMfx(content::kSystemRendererId, content::systemShaderTable());
        auto* image = new uint8_t[file.size()];
        std::memcpy(image, file.data(), file.size());
        auto* table = new rShader2();
        if (!table->loadImage(image, uint32_t(file.size()))) return false;
        shaders = std::make_unique<sShader2>(nullptr, table);
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> b = content::writeGui(cockpitLayout());
            KxMemoryStream st(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
            auto* g = new rGUI;
            if (!g->load(&st)) return false;
            auto u = std::make_unique<cUnitGuiEx>();
            u->setResource(g);
            // Drops only the reference made by new here; the unit goes on using the layout.
            g->release();
            // The slot count comes before playAnim(), which addresses slot 0.
            u->setAnimSlotCount(1);
            u->playAnim(0, "x_loop", -1);
            u->setPlay(1);
            u->mPriority = uint32_t(i);
            units.push_back(std::move(u));
        }
        // Two frames to make the units ready, one to learn the programs the GUI draws ask for.
        frame();
        frame();
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        frame();
        // The set removes repeated keys, since many draws ask for the same program. The smaller of
        // count and buffer size bounds the read: with 10000 misses only the 8192 stored keys are
        // used.
        std::set<uint32_t> keys(misses.begin(), misses.begin() + std::min<size_t>(shaders->getMissCount(), misses.size()));
        // Ends the recording before the timed frames, so they do not pay for it and no longer
        // write to misses.
        shaders->recordMisses(nullptr, 0);
        std::vector<content::SpkgProgram> programs;
        for (uint32_t k : keys) {
            content::SpkgProgram p;
            p.key = k;
            p.vsCode = content::shaderCode(0xFFFE0300);
            p.psCode = content::shaderCode(0xFFFF0300);
            p.handles = {shobj::kViewport, shobj::kViewProj};
            p.vsSummary = 2 | 2u << 12;
            p.params = {0u << 1 | 0u << 16 | 2u << 24, 1u << 1 | 4u << 16 | 4u << 24};
            // The name hash sits above bit 12 and the vertex format's own value is put in the bits
            // below.
            p.layouts[0] = shaders->getNameHash(shobj::kGuiVertexFormat) << 12 | shobj::kGuiVertexFormat;
            programs.push_back(p);
        }
        const std::vector<uint8_t> pk = content::writeSpkg(content::kSystemRendererId, programs);
        auto* pkg = new rShaderPackage();
        if (!pkg->loadImage(pk.data(), uint32_t(pk.size()))) return false;
        // Pushes the package onto the stack: the old depth is the index of the new entry, which is
        // cleared before its package is set.
        sShader2::PackageEntry& e = shaders->mPackages[shaders->mPackageDepth++];
        e = {};
        e.mpPackage = pkg;
        for (int i = 0; i < 3; ++i) frame();
        std::printf("recorded draw items per frame: %u\n", lastItems);
        // The root is a null object, so a full frame needs at least one item for each polygon, 5 *
        // 299 = 1495. Without this test the benchmark could time frames that draw almost nothing.
        if (lastItems < 5 * 299) return false;
        return true;
    }
};

// Borrowed from the unique_ptr in main(), which clears this pointer before it destroys the stage.
Stage* gStage = nullptr;

void BM_FiveCockpits(benchmark::State& state) {
    for (auto _ : state) gStage->frame();
    // Each frame counts as 1500 items, and main() divides 1500 by the rate to get the time back;
    // change both together.
    state.SetItemsProcessed(int64_t(state.iterations()) * 5 * 300);
}

} // namespace

BENCHMARK(BM_Analyzer)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainDecodeAndSearch)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FiveCockpits)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // A writable array, because mkdtemp() replaces the X characters in place.
    char folder[] = "/tmp/qd7_bench_gui_XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) return 1;
    std::unique_ptr<sMain> main(new sMain);
    main->mFps = 30.0f;
    std::unique_ptr<sGUI> gui(new sGUI(8192));
    rGUIFont::sAcquirePages = false;
    std::vector<uint8_t> fb = content::writeGfd("font\\bench", 8, 0);
    KxMemoryStream fs(fb.data(), uint32_t(fb.size()), KxMemoryStream::FLAG_READ);
    gFont = new rGUIFont;
    if (!gFont->load(&fs)) return 1;
    gText = makeText();
    auto stage = std::make_unique<Stage>();
    if (!stage->make()) {
        std::fprintf(stderr, "cockpit stage could not be made\n");
        return 1;
    }
    gStage = stage.get();
    benchmark::Initialize(&argc, argv);
    // Collects the median rates under the benchmark names, which the lookups below must spell
    // exactly.
    bench::MedianReporter rates("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&rates);
    const double ours = rates.medians["BM_Analyzer"], plain = rates.medians["BM_PlainDecodeAndSearch"];
    // Seconds per frame: at 1,500,000 items per second this is 0.001, printed as 1 ms and 3 % of
    // the budget. A missing rate gives 0 instead of a division by zero.
    const double perFrame = rates.medians["BM_FiveCockpits"] > 0 ? 1500.0 / rates.medians["BM_FiveCockpits"] : 0.0;
    std::printf("\nmessage analyzer: %.2f M characters/s; plain UTF-8 decode + lower_bound: %.2f M characters/s; "
                "ratio %.2f (plain / analyzer); %u processors\n",
                ours / 1e6, plain / 1e6, ours > 0 ? plain / ours : 0.0, plat::processorCount());
    std::printf("five cockpits of 300 animated objects, moved and drawn: %.3f ms per frame, %.1f %% of the 33.3 ms "
                "budget (aim below 6 %%)\n",
                perFrame * 1e3, perFrame * 1e3 / 33.333 * 100.0);
    // Takedown runs against the order of making: stage, font, GUI system, then sMain.
    gStage = nullptr;
    stage.reset();
    gFont->release();
    gui.reset();
    main.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
