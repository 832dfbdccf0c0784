#include "RenderFixture.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/nDrawState.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace {

using Body = std::function<void(cDraw&)>;

struct DrawFrame : RenderFixture {
    std::unique_ptr<sShader2> shaders;
    std::vector<uint32_t> misses = std::vector<uint32_t>(8192);
    // Changes the programs learn() makes (more handles and bindings); the
    // second argument is the program's index in the package.
    std::function<void(content::SpkgProgram&, size_t)> shape;
    nDraw::RenderTargetView* colour = nullptr;
    nDraw::DepthStencilView* depth = nullptr;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        const nDraw::Scene::TargetSet& s = render->mpPrimaryScene->getSet(23);
        colour = s.mpColor[0] ? s.mpColor[0]->getRenderTargetView(0) : nullptr;
        depth = s.mpDepth ? s.mpDepth->getDepthStencilView(0) : nullptr;
    }
    void TearDown() override {
        shaders.reset();
        RenderFixture::TearDown();
    }
    void frameWith(const Body& body) { recordFrame(body); }
    // A program for each key the body misses: recorded once to learn them.
    void learn(const Body& body) {
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        frameWith(body);
        std::set<uint32_t> keys(misses.begin(), misses.begin() + std::min<size_t>(shaders->getMissCount(), misses.size()));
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
            p.layouts[0] = shobj::kQuadFormat;
            if (shape) shape(p, programs.size());
            programs.push_back(p);
        }
        pushPrograms(*shaders, programs);
    }
    void run(const Body& body) {
        learn(body);

        plat::gfx::clearTrace();
        frameWith(body);

    }
    void target(cDraw& d) {
        d.setRenderTargets(colour, depth, 0, 0, 0);
        d.setViewport({0, 0, 1280, 720});
    }
    static void quadDraw(cDraw& d, uint32_t pass = 1) {
        d.setTechnique(shobj::kSystemTechnique, pass);
        d.setStreamFormat(0, shobj::kQuadFormat);
        d.setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d.beginDraw();
        d.addPrimitive(4, 28);
        d.endDraw();
    }
    static size_t count(const char* prefix) { return lines(prefix).size(); }
    static uint32_t find(const char* prefix, uint32_t from = 0) { return plat::gfx::traceFind(prefix, from); }
};

TEST_F(DrawFrame, AnEmptyFrameStillBeginsEndsAndUnbinds) {
    plat::gfx::clearTrace();
    frameWith([](cDraw&) {});
    const uint32_t begin = find("BeginScene"), end = find("EndScene"), present = find("Present(");
    ASSERT_LT(begin, end);
    ASSERT_LT(end, present);
    EXPECT_LT(find("SetDepthStencilSurface", end), present);
    EXPECT_LT(find("SetPixelShader", end), present);
    EXPECT_EQ(count("Draw"), 0u);
}

TEST_F(DrawFrame, ClearsUseTheDeviceWhenTheColourSurvivesEightBits) {
    const float red[4] = {1, 0, 0, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    run([&](cDraw& d) {
        target(d);
        d.clear(0x0F, red, 1.0f, 0);
        d.clear(0x0F, grey, 1.0f, 0);
        d.clear(0x30, red, 1.0f, 3);   // depth and stencil only
    });
    const auto clears = lines("Clear(");
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_TRUE(has(clears[0], "0xffff0000")) << clears[0];
    EXPECT_TRUE(has(clears[1], ", 0x6, ")) << clears[1];
    EXPECT_EQ(count("DrawPrimitive("), 1u);   // the grey clear as a quad
}

TEST_F(DrawFrame, IdenticalCopiesInARowRunOnce) {
    nDraw::Texture* dest = nDraw::Texture::createEx(colour->getWidth(), colour->getHeight(), 1, 1,
                                                    colour->mpTexture->Format, nDraw::Buffer::USAGE_RENDERTARGET, 0,
                                                    nullptr, nullptr);
    ASSERT_NE(dest, nullptr);
    const cDrawRect r{0, 0, 64, 32};
    const int32_t at[2] = {8, 8};
    for (int copies : {2, 3}) {
        run([&](cDraw& d) {
            target(d);
            for (int i = 0; i < copies; ++i) d.copyTargetToTexture(r, at, dest, 0, 0);
        });
        EXPECT_EQ(count("StretchRect("), size_t(copies - 1)) << copies;
    }
    // Onto the texture being read, or an empty rectangle: nothing.
    run([&](cDraw& d) {
        target(d);
        d.copyTargetToTexture(r, at, colour->mpTexture, 0, 0);
        d.copyTargetToTexture({4, 4, 4, 10}, at, dest, 0, 0);
    });
    EXPECT_EQ(count("StretchRect("), 0u);
    dest->release();
}

TEST_F(DrawFrame, ContiguousStripsMergeIntoOneDraw) {
    for (uint32_t step : {6u, 8u}) {
        run([&](cDraw& d) {
            target(d);
            d.setTechnique(shobj::kSystemTechnique, 1);
            d.setStreamFormat(0, shobj::kQuadFormat);
            d.setTopology(cDraw::TOPO_TRIANGLE_STRIP);
            d.beginDraw();
            uint16_t* idx = nullptr;
            if (!d.addIndexedPrimitive(0, 4, 4, 28, &idx)) return;   // no program yet
            for (int i = 0; i < 4; ++i) idx[i] = uint16_t(i);
            const auto* first = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[d.mTagNum - 1]));
            for (uint32_t k = 1; k < 3; ++k) {
                auto* c = static_cast<cDraw::DrawCommand*>(d.takeCommandSpace(sizeof(cDraw::DrawCommand)));
                *c = *first;
                c->mStart = first->mStart + k * step;
                d.addItem(c);
            }
            d.endDraw();
        });
        const auto draws = lines("DrawIndexedPrimitive(");
        if (step == 6) {
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_TRUE(has(draws[0], "count 14 ")) << draws[0];   // 16 indices as a strip
        } else {
            EXPECT_EQ(draws.size(), 3u);
        }
    }
}

// Views drawn in parallel one after another, as the cabinet's station
// views are: each per-thread context keeps the rest of its vertex and index
// blocks through the frame, so that a few quads per context and view do
// not use up the frame's index memory; and no two draws share memory.
TEST_F(DrawFrame, PerThreadContextsKeepTheirBlocksAcrossTheFramesParallelPasses) {
    constexpr uint32_t kThreads = 15, kViews = 8;
    static cDraw children[kThreads];
    struct Range {
        const uint8_t* vertices;
        const uint16_t* indices;
    };
    std::vector<Range> taken;
    uint32_t refused = 0;
    frameWith([&](cDraw& d) {
        for (uint32_t view = 0; view < kViews; ++view) {
            d.split(children, kThreads);
            for (cDraw& c : children) {
                uint16_t* idx = nullptr;
                auto* v = static_cast<const uint8_t*>(c.addIndexedPrimitive(0, 4, 6, 32, &idx));
                if (!v || !idx) {
                    ++refused;
                    continue;
                }
                taken.push_back({v, idx});
            }
            d.merge(children, kThreads);
        }
    });
    EXPECT_EQ(refused, 0u);
    ASSERT_EQ(taken.size(), size_t(kThreads * kViews));
    std::sort(taken.begin(), taken.end(), [](const Range& a, const Range& b) { return a.indices < b.indices; });
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_GE(taken[i].indices - taken[i - 1].indices, 6);
    std::sort(taken.begin(), taken.end(), [](const Range& a, const Range& b) { return a.vertices < b.vertices; });
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_GE(taken[i].vertices - taken[i - 1].vertices, 4 * 32);
    // In the next frame the pools start again: the first draw takes the
    // first block of the frame's buffer, not the rest of an old one.
    frameWith([&](cDraw& d) {
        d.split(children, kThreads);
        uint16_t* idx = nullptr;
        ASSERT_NE(children[0].addIndexedPrimitive(0, 4, 6, 32, &idx), nullptr);
        EXPECT_EQ(idx, children[0].mpIndexBase);
        d.merge(children, kThreads);
        // The pools started again within the frame (a frame recorded twice
        // while the last one is still drawn): a kept block would be taken
        // twice.
        render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        ++render->mPoolGeneration;
        d.split(children, kThreads);
        uint16_t* first = nullptr;
        uint16_t* kept = nullptr;
        ASSERT_NE(children[1].addIndexedPrimitive(0, 4, 6, 32, &first), nullptr);
        ASSERT_NE(children[0].addIndexedPrimitive(0, 4, 6, 32, &kept), nullptr);
        EXPECT_EQ(first, children[1].mpIndexBase);
        EXPECT_EQ(kept - first, 4096);
        d.merge(children, kThreads);
    });
}

struct Passes : cDraw::PassProvider {
    uint32_t count;
    std::vector<uint32_t> begun;
    explicit Passes(uint32_t n) : count(n) {}
    uint32_t getPassCount(cDraw*) override { return count; }
    bool beginPass(cDraw* d, uint32_t i) override {
        begun.push_back(i);
        d->setPass(20 + i);
        return true;
    }
    void endPass(cDraw*, uint32_t) override {}
};

TEST_F(DrawFrame, TagsAndBatchesExecuteWhereTheirItemsSort) {
    Passes none(0), two(2);
    run([&](cDraw& d) {
        target(d);
        d.beginTag(1, "Outer");
        quadDraw(d);
        d.beginTag(1, "Inner");
        quadDraw(d);
        d.endTag();
        d.endTag();
        d.beginMultiPass(&none);
        quadDraw(d);
        d.endMultiPass();
        d.beginMultiPass(&two);
        quadDraw(d);
        d.endMultiPass();
        d.beginTag(1, "Empty");
        d.endTag();
    });
    // Outer, inner, the two-pass draw twice; nothing of the empty batch.
    EXPECT_EQ(count("DrawPrimitive("), 4u);
    EXPECT_EQ(render->mDraw.mBranchNum, 3u);
}

TEST_F(DrawFrame, AThreePassBatchReplaysTheValuesOfEachDraw) {
    Passes three(3);
    std::vector<const void*> recorded;
    Body body = [&](cDraw& d) {
        target(d);
        d.beginMultiPass(&three);
        quadDraw(d);
        d.setViewport({0, 0, 640, 360});   // a new viewport block, logged
        quadDraw(d);
        d.endMultiPass();
        recorded.clear();
        for (uint32_t i = 0; i < d.mTagNum; ++i) {
            const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
            recorded.push_back(c->mpShader ? c->mpShader->entries()[0].mpValue : nullptr);
        }
    };
    learn(body);
    frameWith(body);
    // Items: the two draws, then each further pass's two copies.
    ASSERT_EQ(recorded.size(), 6u);
    EXPECT_NE(recorded[0], recorded[1]);
    for (int pass = 1; pass <= 2; ++pass) {
        EXPECT_EQ(recorded[2 * pass], recorded[0]) << pass;
        EXPECT_EQ(recorded[2 * pass + 1], recorded[1]) << pass;
    }
}

TEST_F(DrawFrame, UnchangedRecordsMakeNoStateCalls) {
    run([&](cDraw& d) {
        target(d);
        quadDraw(d);
        quadDraw(d);
    });
    const uint32_t first = find("DrawPrimitive("), second = find("DrawPrimitive(", first + 1);
    ASSERT_LT(second, plat::gfx::traceCount());
    // The update thread may lock next frame's buffers meanwhile: a lock is
    // no state of the draws.
    for (uint32_t i = first + 1; i < second; ++i) {
        const std::string line = plat::gfx::traceLine(i);
        if (line.rfind("Lock(", 0) == 0 || line.rfind("Unlock(", 0) == 0) continue;
        ADD_FAILURE() << "state call between the draws: " << line;
    }
}

TEST_F(DrawFrame, StateObjectsApplyOnlyWhatDiffers) {
    uint32_t desc[4] = {2 | 4u << 9 | 5u << 17, 1, 0xF, 0};
    nDraw::BlendState a(desc), b(desc);
    uint32_t sdesc[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    sdesc[1] = 0;
    nDraw::SamplerState s(sdesc);
    s.mLodBias = -0.5f;
    plat::gfx::clearTrace();
    render->applyBlendState(&a, nullptr);
    const size_t full = count("SetRenderState(");
    EXPECT_EQ(full, 11u);
    plat::gfx::clearTrace();
    render->applyBlendState(&b, &a);   // equal descriptions: nothing
    EXPECT_EQ(count("SetRenderState("), 0u);
    plat::gfx::clearTrace();
    render->applySamplerState(0, &s, nullptr);
    EXPECT_EQ(count("SetSamplerState(0, 8, 0xbf000000)"), 1u);
}

// A program whose pixel stage binds a sampler: the draw's sampler state
// reaches the device sampler the binding names, its level-of-detail bias as
// the bits of the float.
TEST_F(DrawFrame, ABoundSamplerSendsItsLodBiasAsFloatBits) {
    uint32_t sdesc[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    nDraw::SamplerState sampler(sdesc);
    sampler.mLodBias = -0.5f;
    shape = [](content::SpkgProgram& p, size_t) {
        p.handles.push_back(shobj::kGuiSampler);   // position 2
        p.handles.push_back(shobj::kGuiTexture);   // position 3
        p.psSummary = 1u << 8;
        p.params.push_back(3u | 2u << 12 | 3u << 22);   // sampler 3: state 2, texture 3
    };
    run([&](cDraw& d) {
        target(d);
        d.setEntry(shobj::kGuiSampler, &sampler, 0);
        quadDraw(d);
    });
    const uint32_t draw = find("DrawPrimitive(");
    ASSERT_LT(draw, plat::gfx::traceCount());
    const auto bias = lines("SetSamplerState(3, 8, ");
    ASSERT_EQ(bias.size(), 1u);
    EXPECT_EQ(bias[0], "SetSamplerState(3, 8, 0xbf000000) = 0x00000000");
    EXPECT_LT(find("SetSamplerState(3, 8, "), draw);
    EXPECT_TRUE(lines("SetSamplerState(0, 8, ").empty());   // only the bound sampler
}

// Two draws whose programs differ in their vertex shader only: the second
// uploads every constant of both stages again, though their values and the
// pixel shader stay.
TEST_F(DrawFrame, AVertexShaderChangeUploadsTheConstantsOfBothStages) {
    shape = [](content::SpkgProgram& p, size_t index) {
        p.psSummary = 1u << 12;
        p.params.push_back(0u << 1 | 0u << 16 | 1u << 24);   // the viewport block in c0
        if (index > 0) p.psShare = 0;
    };
    run([&](cDraw& d) {
        target(d);
        quadDraw(d);
        d.setAlphaTest(true, 4, 128);   // the alpha-test variant: another key, another program
        quadDraw(d);
    });
    ASSERT_GE(shaders->mPackages[shaders->mPackageDepth - 1].mpPackage->getHeader().ShaderNum, 2u);
    const uint32_t begin = find("BeginScene"), first = find("DrawPrimitive("), second = find("DrawPrimitive(", first + 1);
    ASSERT_LT(second, plat::gfx::traceCount());
    auto within = [](uint32_t from, uint32_t to, const char* prefix) {
        size_t n = 0;
        for (uint32_t i = from + 1; i < to; ++i) n += std::strncmp(plat::gfx::traceLine(i), prefix, std::strlen(prefix)) == 0;
        return n;
    };
    EXPECT_EQ(within(first, second, "SetVertexShader("), 1u);
    EXPECT_EQ(within(first, second, "SetPixelShader("), 0u);   // the pixel shader stays
    const size_t vs = within(begin, first, "SetVertexShaderConstantF("), ps = within(begin, first, "SetPixelShaderConstantF(");
    EXPECT_EQ(vs, 6u);   // two registers of the viewport block, four of the view-projection block
    EXPECT_EQ(ps, 1u);
    EXPECT_EQ(within(first, second, "SetVertexShaderConstantF("), vs);
    EXPECT_EQ(within(first, second, "SetPixelShaderConstantF("), ps);
}

// ---- the context without execution ----

TEST_F(DrawFrame, FinishSortsBranchesAndTopLevelStably) {
    cDraw& d = render->mDraw;
    render->kickFrame();
    d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
    auto* probe = static_cast<uint8_t*>(d.takeCommandSpace(16));
    ASSERT_NE(probe, nullptr);
    // Offsets tell the recording order (they need not name commands here).
    d.beginTag(1, "Big");
    for (uint32_t i = 0; i < 2049; ++i) d.addItemWord(((i * 7919u) % 5) << 27, probe + 16 * i);
    d.endTag();
    for (uint32_t i = 0; i < 10; ++i) d.addItemWord((3 - i % 2) << 27, probe + 16 * i);
    const cDraw::BranchCommand* big = d.mBranches[0];
    ASSERT_EQ(big->mCount, 2049u);
    const uint32_t n = d.finish();
    EXPECT_EQ(n, 11u);   // the branch's item and ten
    auto check = [](const cDraw::CommandItem* items, uint32_t count) {
        for (uint32_t i = 1; i < count; ++i) {
            ASSERT_LE(items[i - 1].mSortWord, items[i].mSortWord) << i;
            if (items[i - 1].mSortWord == items[i].mSortWord) {
                ASSERT_LT(items[i - 1].mOffset, items[i].mOffset) << i;
            }
        }
    };
    check(big->mpItems, big->mCount);
    std::vector<cDraw::CommandItem> top(d.mpItems, d.mpItems + n);
    top.erase(std::remove_if(top.begin(), top.end(), [&](const cDraw::CommandItem& it) { return d.getCommand(it) == big; }), top.end());
    check(top.data(), uint32_t(top.size()));
    render->syncFrame();
}

TEST(DrawSort, StableBottomUpMergeOfPieces) {
    for (uint32_t count : {0u, 1u, 2u, 3u, 1024u, 2049u, 5000u}) {
        std::vector<cDraw::CommandItem> items(count), scratch(count);
        for (uint32_t i = 0; i < count; ++i) items[i] = {(i * 2654435761u) % 7, i};
        std::vector<cDraw::CommandItem> want = items;
        std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.mSortWord < b.mSortWord; });
        cDraw::CommandItem* r = cDraw::sortItems(items.data(), count, scratch.data());
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(r[i].mSortWord, want[i].mSortWord) << count << " " << i;
            ASSERT_EQ(r[i].mOffset, want[i].mOffset) << count << " " << i;
        }
    }
    // Three pieces (1024, 1024, 1) merged with ties to the lower piece.
    std::vector<cDraw::CommandItem> s(2049), out(2049);
    for (uint32_t i = 0; i < 2049; ++i) s[i] = {i % 1024 / 512, i};
    const uint32_t starts[3] = {0, 1024, 2048}, counts[3] = {1024, 1024, 1};
    std::stable_sort(s.begin(), s.begin() + 1024, [](auto& a, auto& b) { return a.mSortWord < b.mSortWord; });
    std::stable_sort(s.begin() + 1024, s.begin() + 2048, [](auto& a, auto& b) { return a.mSortWord < b.mSortWord; });
    cDraw::mergePieces(out.data(), s.data(), starts, counts, 3);
    for (uint32_t i = 1; i < 2049; ++i) {
        ASSERT_LE(out[i - 1].mSortWord, out[i].mSortWord);
        if (out[i - 1].mSortWord == out[i].mSortWord) {
            ASSERT_LT(out[i - 1].mOffset, out[i].mOffset) << i;
        }
    }
}

// ---- scene drawing ----

// The copy that fills the scene's composition texture (the main target,
// which the reduction and composition quads read) takes the picture passes
// 11-16 drew into the main render target, whatever the pass it sorts in
// binds: with the reduction flag pass 18's own target is the half-size one,
// of another size and format, and not drawn before pass 19. A scene of
// colour mode 0 without the half-size target copies too: its composition
// reads the texture as well, and would show its last frame's picture.
TEST_F(DrawFrame, TheCompositionCopyReadsTheMainRenderTarget) {
    using S = nDraw::Scene;
    const struct {
        const char* name;
        uint32_t flags, colourMode, pass;   // pass 0: no copy
    } cases[] = {
        {"reduction", S::FLAG_REDUCTION, 0, 18},
        {"colour mode 2", 0, 2, 18},
        {"reduction with translucency", S::FLAG_REDUCTION | S::FLAG_DEFERRED | S::FLAG_HALF_TRANSLUCENT, 0, 17},
        {"neither", 0, 0, 18},
        {"colour mode 5, which composes from its HDR copy", 0, 5, 0},
    };
    for (const auto& c : cases) {
        auto* scene = new S(1280, 720, 0, 0, c.flags);
        scene->mColorMode = c.colourMode;
        ASSERT_NE(scene->mpRTMainTarget, nullptr) << c.name;
        ASSERT_NE(scene->mpMainTarget, nullptr) << c.name;
        ASSERT_EQ(scene->mpMainTargetReduction != nullptr, (c.flags & S::FLAG_REDUCTION) != 0) << c.name;
        std::vector<std::pair<const cDraw::CopyCommand*, uint32_t>> copies;
        run([&](cDraw& d) {
            copies.clear();
            target(d);
            const uint32_t first = d.mTagNum;
            d.drawScene(scene, 1, "Scene");
            for (uint32_t i = first; i < d.mTagNum; ++i) {
                const auto* cmd = static_cast<const cDraw::CopyCommand*>(d.getCommand(d.mpItems[i]));
                if (cmd && cDraw::kindOf(cmd->mHeader) == uint32_t(cDraw::CMD_COPY) && cmd->mpDest == scene->mpMainTarget)
                    copies.push_back({cmd, d.mpItems[i].mSortWord >> 27});
            }
            d.endTag();
        });
        if (!c.pass) {
            EXPECT_TRUE(copies.empty()) << c.name;
        } else {
            ASSERT_EQ(copies.size(), 1u) << c.name;
            const cDraw::CopyCommand& k = *copies[0].first;
            EXPECT_EQ(copies[0].second, c.pass) << c.name;
            EXPECT_EQ(k.mSource, 0u) << c.name;
            ASSERT_NE(k.mDraw.mpTarget, nullptr) << c.name;
            EXPECT_EQ(k.mDraw.mpTarget->mpColor[0], scene->mpRTMainTarget->getRenderTargetView(0)) << c.name;
            EXPECT_EQ(k.mRect.left, 0) << c.name;
            EXPECT_EQ(k.mRect.right, 1280) << c.name;
            EXPECT_EQ(k.mRect.bottom, 720) << c.name;
            // The device took it.
            bool copied = false;
            for (const std::string& l : lines("StretchRect(")) copied |= has(l, "{0,0,1280,720}") && has(l, "= 0x00000000");
            EXPECT_TRUE(copied) << c.name;
        }
        scene->release();
    }
}

// With option bit 9 pass 20 copies the viewport into the scene's history
// texture (made with the scene, or at the first draw when the bit is set
// later: the targets' size, pass 20's format) and object 809 holds it;
// without the bit object 809 holds nothing. The pass-8 and pass-18 quads of
// a translucent scene read its mask texture (the light mask) in object 743
// with object 405's block at 0.
TEST_F(DrawFrame, TheHistoryCopyAndTheMaskQuads) {
    using S = nDraw::Scene;
    const struct {
        const char* name;
        uint32_t flags;
        bool setLater, history;
    } cases[] = {
        {"history from the start", S::FLAG_HISTORY, false, true},
        {"history set after the targets", 0, true, true},
        {"no history", 0, false, false},
        {"translucent with a light mask and history",
         S::FLAG_HISTORY | S::FLAG_DEFERRED | S::FLAG_HALF_TRANSLUCENT | S::FLAG_LIGHT_MASK, false, true},
    };
    for (const auto& c : cases) {
        auto* scene = new S(1280, 720, 0, 0, c.flags);
        ASSERT_EQ(scene->mpHistoryTexture != nullptr, (c.flags & S::FLAG_HISTORY) != 0) << c.name;
        if (c.setLater) scene->mFlags |= S::FLAG_HISTORY;
        const void* held809 = reinterpret_cast<const void*>(1);
        const void* held743 = reinterpret_cast<const void*>(1);
        uint32_t copies = 0, maskQuads = 0;
        run([&](cDraw& d) {
            copies = 0;
            target(d);
            const uint32_t first = d.mTagNum;
            d.drawScene(scene, 1, "Scene");
            held809 = d.entry(shobj::kHistoryTextureSlot).mpValue;
            held743 = d.entry(shobj::kMaskTextureSlot).mpValue;
            const float* mask = static_cast<const float*>(d.entry(shobj::kMaskBlock).mpValue);
            maskQuads = mask && mask != d.defaultValue(shobj::kMaskBlock) && mask[0] == 0.0f;
            for (uint32_t i = first; i < d.mTagNum; ++i) {
                const auto* cmd = static_cast<const cDraw::CopyCommand*>(d.getCommand(d.mpItems[i]));
                if (cmd && cDraw::kindOf(cmd->mHeader) == uint32_t(cDraw::CMD_COPY) && scene->mpHistoryTexture &&
                    cmd->mpDest == scene->mpHistoryTexture) {
                    ++copies;
                    EXPECT_EQ(d.mpItems[i].mSortWord >> 27, 20u) << c.name;
                    EXPECT_EQ(cmd->mRect.right, 1280) << c.name;
                    EXPECT_EQ(cmd->mRect.bottom, 720) << c.name;
                }
            }
            d.endTag();
        });
        if (c.history) {
            ASSERT_NE(scene->mpHistoryTexture, nullptr) << c.name;
            EXPECT_EQ(scene->mpHistoryTexture->getWidth(), 1280u) << c.name;
            EXPECT_EQ(scene->mpHistoryTexture->getHeight(), 720u) << c.name;
            EXPECT_EQ(copies, 1u) << c.name;
            EXPECT_EQ(held809, scene->mpHistoryTexture) << c.name;
        } else {
            EXPECT_EQ(scene->mpHistoryTexture, nullptr) << c.name;
            EXPECT_EQ(held809, nullptr) << c.name;
        }
        const bool translucent = (c.flags & S::FLAG_HALF_TRANSLUCENT) != 0;
        EXPECT_EQ(scene->mpMaskTexture, scene->mpLightMask) << c.name;
        if (translucent) {
            ASSERT_NE(scene->mpMaskTexture, nullptr) << c.name;
            EXPECT_EQ(held743, scene->mpMaskTexture) << c.name;
            EXPECT_TRUE(maskQuads) << c.name;
        }
        scene->release();
    }
}

// A view with its light mask starts each frame with pass 6 cleared to 0
// (colours only), before anything else of that pass: the receivers and the
// mask volumes write into it, and what they wrote last frame must not
// darken this one. A view without the mask has no pass-6 clear.
TEST_F(DrawFrame, AViewWithALightMaskClearsItFirstInPassSix) {
    using S = nDraw::Scene;
    for (const bool masked : {true, false}) {
        auto* scene = new S(1280, 720, 0, 0, masked ? uint32_t(S::FLAG_LIGHT_MASK) : 0u);
        ASSERT_EQ(scene->mpLightMask != nullptr, masked);
        std::vector<std::pair<cDraw::ClearCommand, uint32_t>> clears;   // with their sort words
        uint32_t firstInPass6 = ~0u, clearWord = ~0u;
        run([&](cDraw& d) {
            clears.clear();
            target(d);
            const uint32_t first = d.mTagNum;
            d.drawScene(scene, 1, "Scene");
            for (uint32_t i = first; i < d.mTagNum; ++i) {
                const auto* cmd = static_cast<const cDraw::ClearCommand*>(d.getCommand(d.mpItems[i]));
                if (cmd && cDraw::kindOf(cmd->mHeader) == uint32_t(cDraw::CMD_CLEAR))
                    clears.push_back({*cmd, d.mpItems[i].mSortWord});
            }
            d.endTag();
        });
        uint32_t maskClears = 0;
        const nDraw::RenderTargetView* mask = masked ? scene->mpLightMask->getRenderTargetView(0) : nullptr;
        for (const auto& [k, word] : clears) {
            if (!mask || !k.mDraw.mpTarget || k.mDraw.mpTarget->mpColor[0] != mask) continue;
            ++maskClears;
            clearWord = word;
            EXPECT_EQ(k.mFlags, 0x0Fu);
            for (int c = 0; c < 4; ++c) EXPECT_EQ(k.mColor[c], 0.0f) << c;
        }
        for (const auto& [k, word] : clears)
            if (word >> 27 == 6) firstInPass6 = std::min(firstInPass6, word);
        EXPECT_EQ(maskClears, masked ? 1u : 0u) << masked;
        if (masked) {
            EXPECT_EQ(clearWord >> 27, 6u);
            EXPECT_EQ(clearWord, firstInPass6);
        } else {
            EXPECT_EQ(firstInPass6, ~0u);
        }
        scene->release();
    }
}

// ---- camera blocks and visibility ----

TEST_F(DrawFrame, ViewportBlockAndFrustumPlanes) {
    cDraw& d = render->mDraw;
    render->kickFrame();
    d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
    d.setRenderTargets(colour, depth, 0, 0, 0);
    d.setViewport({0, 0, 1280, 720});
    const float* v = static_cast<const float*>(d.entry(shobj::kViewport).mpValue);
    ASSERT_NE(v, nullptr);
    const float want[6] = {1, -1, 0.5f, -0.5f, 1.0f / 1280, 1.0f / 720};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(v[i], want[i]) << i;
    const void* before = d.entry(shobj::kViewport).mpValue;
    d.setViewport({0, 0, 1280, 720});
    EXPECT_EQ(d.entry(shobj::kViewport).mpValue, before);   // the same rectangle writes nothing
    // A camera at the origin looking down -z, 90 degrees, near 1, far 100.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float zn = 1, zf = 100;
    const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
    d.setCamera(view, proj, {0, 0, 1280, 720}, 5.0f);
    // From frustum_golden.py: x = 1, x = -1, y = 1, y = -1, far, near.
    const float planes[6][4] = {{-0.70710678f, 0, -0.70710678f, 0}, {0.70710678f, 0, -0.70710678f, 0},
                                {0, -0.70710678f, -0.70710678f, 0}, {0, 0.70710678f, -0.70710678f, 0},
                                {0, 0, 1, 100},                     {0, 0, -1, -1}};
    const float* p = d.getFrustumPlanes();
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[4 * f + k], planes[f][k], 1e-5 * (1 + std::fabs(planes[f][k]))) << f << " " << k;
    const float inside[4] = {0, 0, -50, 1}, outside[4] = {0, 0, 10, 1}, touching[4] = {0, 0, -2, 1};
    EXPECT_TRUE(d.isSphereInFrustum(inside));
    EXPECT_FALSE(d.isSphereInFrustum(outside));
    // Touching the near plane from inside counts as inside it.
    EXPECT_TRUE(d.isSphereInFrustumMasked(touching, 0) & (1 << 5));
    const float box[8] = {-1, -1, -60, 0, 1, 1, -40};
    EXPECT_EQ(d.isAABBInFrustumMasked(box, 0), 0x3F);
    EXPECT_FLOAT_EQ(d.getCameraDistance(), 5.0f);
    EXPECT_FLOAT_EQ(d.getCameraDirection()[2], -1.0f);
    EXPECT_FALSE(d.isSphereOccluded(inside));   // no occluders
    render->syncFrame();
}

} // namespace

namespace {

TEST_F(DrawFrame, TheUnitCubeIsEightCornersAndTwelveTriangles) {
    const float corners[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                 {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
    const uint16_t triangles[36] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6,
                                    4, 0, 3, 4, 3, 7, 4, 5, 1, 4, 1, 0, 3, 2, 6, 3, 6, 7};
    float vertices[8][3] = {};
    uint16_t indices[36] = {};
    uint32_t topology = 0;
    bool granted = false;
    const Body body = [&](cDraw& d) {
        target(d);
        d.setTechnique(shobj::kSystemTechnique, 1);
        d.setStreamFormat(0, shobj::kPositionFormat);
        d.setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        drawUnitCube(&d);
        topology = (d.state().mShaderFlags >> 21) & 0xFF;
        // Nothing granted (no program yet): the draw is still closed.
        EXPECT_EQ(d.mRecordFlags & cDraw::REC_NO_SHADER, 0u);
        granted = d.mpVertexWrite && d.mpIndexWrite && d.mDynamicVertexCount >= 8;
        if (granted) {
            std::memcpy(vertices, d.mpVertexWrite - sizeof vertices, sizeof vertices);
            std::memcpy(indices, d.mpIndexWrite - 36, sizeof indices);
        }
    };
    shape = [](content::SpkgProgram& p, size_t) { p.layouts[0] = shobj::kPositionFormat; };
    run(body);
    ASSERT_TRUE(granted);
    EXPECT_EQ(topology, 3u);
    EXPECT_EQ(std::memcmp(vertices, corners, sizeof corners), 0);
    EXPECT_EQ(std::memcmp(indices, triangles, sizeof triangles), 0);
    const auto draws = lines("DrawIndexedPrimitive(");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(has(draws[0], "type 4 count 12 ")) << draws[0];

    // Already a triangle list: the pending state is left alone.
    uint32_t kept = 0, after = 0;
    frameWith([&](cDraw& d) {
        target(d);
        d.setTopology(cDraw::TOPO_TRIANGLES);
        d.state().mShaderFlags &= ~uint32_t(cDraw::SF_REBUILD);
        kept = d.state().mShaderFlags;
        drawUnitCube(&d);
        after = d.state().mShaderFlags & ~uint32_t(cDraw::SF_REBUILD | cDraw::SF_LOOKUP);
    });
    EXPECT_EQ(after, kept & ~uint32_t(cDraw::SF_LOOKUP));

    // A suspended context grants and records nothing, but the topology
    // change still marks the pending state (beginDraw would consume it).
    plat::gfx::clearTrace();
    uint32_t suspendedFlags = 0;
    frameWith([&](cDraw& d) {
        target(d);
        d.setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d.mRecordFlags |= cDraw::REC_SUSPENDED;
        d.state().mShaderFlags &= ~uint32_t(cDraw::SF_REBUILD);
        uint16_t* before = d.mpIndexWrite;
        drawUnitCube(&d);
        EXPECT_EQ(d.mpIndexWrite, before);
        suspendedFlags = d.state().mShaderFlags;
        d.mRecordFlags &= ~uint32_t(cDraw::REC_SUSPENDED);
    });
    EXPECT_EQ((suspendedFlags >> 21) & 0xFF, uint32_t(cDraw::TOPO_TRIANGLES));
    EXPECT_TRUE(suspendedFlags & cDraw::SF_REBUILD);
    EXPECT_EQ(lines("DrawIndexedPrimitive(").size(), 0u);
}

TEST(DrawBlocks, CopyBlock32CopiesEightWordsInOrder) {
    uint32_t from[10], to[10];
    for (uint32_t i = 0; i < 10; ++i) from[i] = 0x1000 + i, to[i] = 0xEEEEEEEE;
    EXPECT_EQ(copyBlock32(to + 1, from), to + 1);
    EXPECT_EQ(to[0], 0xEEEEEEEEu);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(to[1 + i], 0x1000 + i);
    EXPECT_EQ(to[9], 0xEEEEEEEEu);
}

} // namespace
