// The periphery filters against periphery_golden.py (the image plane's
// transform, blend map and cube rows; the cross-fade's and the feedback's
// bytes), what each records, the capture's course from request to release,
// the feedback's frames, and the parameter holders, which record nothing.
#include "engine/filter/uFeedbackBlurFilter.h"
#include "engine/filter/uFishEyeFilter.h"
#include "engine/filter/uImagePlaneFilter.h"
#include "engine/filter/uLightScatteringFilter.h"

#include "content/PeripheryScene.h"
#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/scene/SceneSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Golden row for the picture plane: the inputs of imagePlaneMatrix and the sixteen values expected
// back. Both row types are declared ahead of the golden table's include, inside the same
// namespace, so that the table can use them.
struct PlaneRow {
    float pos[2], scale[2], angle, aspect, m[16];
};
// Golden row for the cube: a camera matrix, the flag that chooses between the world and the
// look-at form, and the twelve floats expected from imagePlaneCubeRows.
struct CubeRow {
    float camera[16];
    bool worldRows;
    float rows[12];
};
#include "tests/engine/scene/periphery_golden.inc"

TEST(PeripheryValues, TheImagePlaneTransformFollowsItsStepsOverTheTable) {
    for (const PlaneRow& r : kPlaneRows) {
        float m[16];
        imagePlaneMatrix(r.pos, r.scale, r.angle, r.aspect, m);
        // Float steps against the script's doubles: relative to the terms' size.
        float big = 1.0f;
        // The scale starts at 1, so the tolerance does not drop under 4e-5 for rows of small
        // terms. A row whose largest term is 250 is allowed an error of 250 * 4e-5 = 0.01.
        for (float v : r.m) big = std::max(big, std::fabs(v));
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(m[i], r.m[i], 4e-5f * big) << i << " pos " << r.pos[0] << "," << r.pos[1] << " scale "
                                                  << r.scale[0] << "," << r.scale[1] << " angle " << r.angle;
    }
}

// The cases the steps promise: a quarter shift, a doubled width, a turn on
// a square and on a 2:1 picture, a collapsed axis.
TEST(PeripheryValues, TheImagePlaneMapsTheCornersAsItsCasesSay) {
    // Maps a point as the row vector (u, v, 0, 1) times the matrix, so the shift sits in elements
    // 12 and 13. Only the two picture coordinates are worked out.
    auto map = [](const float* pos, const float* scale, float angle, float a, float u, float v, float* out) {
        float m[16];
        imagePlaneMatrix(pos, scale, angle, a, m);
        out[0] = u * m[0] + v * m[4] + m[12];
        out[1] = u * m[1] + v * m[5] + m[13];
    };
    const float zero[2] = {0, 0}, one[2] = {1, 1}, quarter[2] = {0.25f, 0}, wide[2] = {2, 1}, flat[2] = {0, 1};
    for (float u : {0.0f, 0.3f, 1.0f})
        for (float v : {0.0f, 0.6f, 1.0f}) {
            float q[2];
            map(quarter, one, 0, 1, u, v, q);
            EXPECT_NEAR(q[0], u - 0.25f, 1e-6f);
            // The matrix goes from the view to the picture, so it holds the inverse of the scale.
            // At double width u = 0 reads 0.25 and u = 1 reads 0.75: the middle half of the
            // picture fills the view.
            map(zero, wide, 0, 1, u, v, q);
            EXPECT_NEAR(q[0], 0.5f * u + 0.25f, 1e-6f);
            map(zero, one, 90, 1, u, v, q);
            EXPECT_NEAR(q[0], 1 - v, 1e-6f);
            EXPECT_NEAR(q[1], u, 1e-6f);
            // On the 2:1 picture the turn has to undo the aspect. u from 0 to 1 reads -0.5 to 1.5,
            // so the picture's height covers only u from 0.25 to 0.75, while v reads 0.75 down to
            // 0.25.
            map(zero, one, 90, 0.5f, u, v, q);
            EXPECT_NEAR(q[0], 0.75f - 0.5f * v, 1e-6f);
            EXPECT_NEAR(q[1], 2 * u - 0.5f, 1e-6f);
            // A scale of 0 has no inverse. The whole view must then read the picture's middle
            // column, exactly 0.5, and an infinity or a NaN from a division would fail this
            // comparison.
            map(zero, flat, 0, 1, u, v, q);
            EXPECT_EQ(q[0], 0.5f);
        }
}

TEST(PeripheryValues, TheBlendMapAndTheCubeRowsFollowTheScript) {
    for (const auto& r : kBlendRows)
        EXPECT_EQ(imagePlaneBlendObject(r[0], uint32_t(r[1])), uint32_t(r[2])) << r[0] << " in " << r[1];
    for (const CubeRow& r : kCubeRows) {
        float rows[12];
        imagePlaneCubeRows(r.camera, r.worldRows, rows);
        float big = 1.0f;
        for (float v : r.rows) big = std::max(big, std::fabs(v));
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(rows[i], r.rows[i], 2e-5f * big) << i << (r.worldRows ? " world" : " look-at");
    }
}

// Both bytes are held to 0-1 first: 1.5 gives 255, not the low byte 126.
TEST(PeripheryValues, TheOpacityBytesAreHeldToTheirRange) {
    for (const auto& r : kByteRows) {
        const uint32_t b = uint32_t(r[1]);
        // The multiplication copies one byte into all four channels: 127 becomes 0x7F7F7F7F.
        EXPECT_EQ(uCrossFadeFilter::blendColour(r[0]), b * 0x01010101u) << r[0];
        EXPECT_EQ(uFeedbackBlurFilter::alphaByte(r[0]), b) << r[0];
    }
    // 0.7 * 255 is just under 178.5 and gives 178. The feedback test further down expects the same
    // byte in its vertex colour.
    EXPECT_EQ(uFeedbackBlurFilter::alphaByte(0.7f), 178u);
}

// ---- what the filters record ----

struct Recorded {
    uint32_t stride = 0;
    // Both pointers lead into the draw's own recording and nothing is copied, so read them before
    // the next frame is recorded.
    const uint8_t* vertices = nullptr;
    const cDraw::RenderState* render = nullptr;
};

// Fixture for the filter tests. It adds a 64 by 36 scene view to the base fixture and has the
// filters' programs learnt before a test body runs, so that a test can record its first frame and
// find the quads in it.
struct PeripheryUnit : SceneFixture {
    nDraw::Scene* view = nullptr;
    void onEnter() override {
        // The base comes first because the steps after it work on what it sets up, and learnAll
        // needs the view, which it makes current in the draws it records.
        SceneFixture::onEnter();
        view = new nDraw::Scene(64, 36, 0, 0, 0, 0.0f, 0xFF000000u);
        learnAll();
    }
    // Programs for every pass the filters draw, learnt by fresh filters (a
    // held capture, a trail, a picture and a cube).
    void learnAll() {
        // The two textures stand for the plane filter's two paths, a flat picture and a cube of
        // six faces, which draw with different pixel functions. Each holder is released at the
        // end, once the last recording that needs it is done.
        auto* picture = new rTexture;
        picture->setTexture(nDraw::Texture::createEx(16, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
        auto* cube = new rTexture;
        cube->setTexture(nDraw::Texture::createEx(8, 8, 1, 6, 39, 0, nDraw::Texture::MISC_CUBE, nullptr, nullptr));
        // Declared outside the recordings because both use it: the first draw only keeps an image,
        // and the second needs that image for its trail.
        uFeedbackBlurFilter back;
        learnPrograms([&](cDraw& d) {
            d.mpScene = view;
            d.setPass(0);
            d.setViewport({0, 0, 64, 36});
            uFishEyeFilter().draw(&d);
            // State 2 means a capture is held, which is what makes the cross-fade draw. It is
            // forced here without a real capture and put back afterwards, so that a test still
            // starts from the renderer's own state.
            const uint32_t held = render->mCaptureState;
            render->mCaptureState = 2;
            uCrossFadeFilter().draw(&d);
            render->mCaptureState = held;
            uImagePlaneFilter plane;
            plane.setTexture(picture);
            plane.draw(&d);
            plane.setTexture(cube);
            plane.draw(&d);
            back.draw(&d);
        });
        // The trail in a frame that follows the kept image's.
        learnPrograms([&](cDraw& d) {
            d.mpScene = view;
            d.setPass(0);
            d.setViewport({0, 0, 64, 36});
            // The trail is drawn only when the filter's last draw was in the frame just before
            // this one and no reset is pending. Both conditions are set by hand here.
            back.mReset = false, back.mLastFrame = render->mFrameCount - 1;
            back.draw(&d);
        });
        picture->release();
        cube->release();
    }
    void TearDown() override {
        // The view is released after the base's teardown, since the draw's mpScene may still point
        // at it until then. The null check covers a setup that did not get as far as making it.
        SceneFixture::TearDown();
        if (view) view->release();
    }
    // A frame of its own with the scene view current; the quads it recorded.
    std::vector<Recorded> frame(const std::function<void(cDraw&)>& body) {
        // Closing any open frame first gives the body a new one, so successive calls make
        // consecutive frames, which the feedback test relies on.
        endDraw();
        cDraw& d = draw();
        d.mpScene = view;
        d.setPass(0);
        d.setViewport({0, 0, 64, 36});
        // Taken after the setup, so that only items recorded by the body are looked at.
        const uint32_t first = d.mTagNum;
        body(d);
        // The frame stays open on return. Tests go on to read the bound entries and constants from
        // render->mDraw, and the next call closes it.
        return quads(d, first);
    }
    // The same for a body that keeps no state: its programs learnt first.
    std::vector<Recorded> learnt(const std::function<void(cDraw&)>& body) {
        // The body runs for the learning and then again for the recording. A filter whose result
        // depends on the frame it last drew in, such as the feedback blur, must go through frame()
        // instead and rely on learnAll.
        learnPrograms([&](cDraw& d) {
            d.mpScene = view;
            d.setPass(0);
            d.setViewport({0, 0, 64, 36});
            body(d);
        });
        return frame(body);
    }
    // Collects the quads among the items recorded from first onwards, in recording order. Items
    // without a command, commands of other kinds such as copies, and draws that do not have
    // exactly four vertices or have no stream are passed over.
    static std::vector<Recorded> quads(cDraw& d, uint32_t first) {
        std::vector<Recorded> out;
        for (uint32_t i = first; i < d.mTagNum; ++i) {
            const void* c = d.getCommand(d.mpItems[i]);
            if (!c || cDraw::kindOf(*static_cast<const uint32_t*>(c)) != cDraw::CMD_DRAW) continue;
            const auto* dc = static_cast<const cDraw::DrawCommand*>(c);
            if (dc->mCount != 4 || !dc->mpStream) continue;
            Recorded r;
            r.stride = dc->mpStream->mStride[0];
            // The address is the vertex memory's base, plus the stream's offset, plus the start
            // vertex times the stride. With a stride of 28 and a start of 4 the quad begins 112
            // bytes into its stream. The product is widened to size_t before it is formed.
            r.vertices = d.mpVertexBase + dc->mpStream->mOffset[0] + size_t(dc->mStart) * r.stride;
            r.render = dc->mpRender;
            out.push_back(r);
        }
        return out;
    }
    // Gives the object bound under a number, so that a quad's blend state can be compared by
    // pointer with the one expected.
    static const void* blend(cDraw& d, uint32_t object) { return d.entry(object).mpValue; }
};

TEST_F(PeripheryUnit, NewFiltersKeepTheirDefaults) {
    uFishEyeFilter fish;
    EXPECT_EQ(fish.mCurvature, 0.5f);
    EXPECT_EQ(fish.mPriority, 4160u);
    uCrossFadeFilter fade;
    EXPECT_EQ(fade.mBlend, 1.0f);
    EXPECT_EQ(fade.mPriority, 100000u);
    EXPECT_FALSE(fade.mCaptureHeld);
    uImagePlaneFilter plane;
    EXPECT_EQ(plane.mPriority, 1u);
    EXPECT_EQ(plane.mBlendType, 1);
    uFeedbackBlurFilter back;
    EXPECT_EQ(back.mPriority, 4112u);
    EXPECT_TRUE(back.mReset);
    ASSERT_NE(back.mpTempTexture, nullptr);
    // Before its first draw the kept image has the screen's width. It changes to the view's size
    // when the filter draws, which the feedback test checks.
    EXPECT_EQ(back.mpTempTexture->getWidth(), uint32_t(render->mScreenSize.width));
    uLightScatteringFilter air;
    EXPECT_EQ(air.mPriority, 23000u);
    uColorFogFilter fog;
    EXPECT_EQ(fog.mPriority, 8u);
    EXPECT_EQ(fog.mBlendStateType, 2u);
    for (uFilter* f : std::initializer_list<uFilter*>{&fish, &fade, &plane, &back, &air, &fog}) EXPECT_EQ(f->mPass, 5u);
}

TEST_F(PeripheryUnit, TheFishEyeCopiesThePassAndDrawsOneLensQuad) {
    uFishEyeFilter f;
    f.mCurvature = -0.25f;
    uint32_t before = 0;
    const std::vector<Recorded> q = frame([&](cDraw& d) {
        // Read inside the body, after frame() has set its pass, so that the later comparison shows
        // whether the filter put the sort state back.
        before = d.mSortPass;
        f.draw(&d);
    });
    ASSERT_EQ(q.size(), 1u);
    cDraw& d = render->mDraw;
    EXPECT_EQ(d.mSortPass, before) << "the state comes back";
    EXPECT_EQ(boundFunction(d, uFilter::kFilterPixelSlot), 1603u);
    EXPECT_EQ(d.entry(uFilter::kSourceSlot).mpValue, view->ensureCopyTexture(uFilter::passSlot(5)));
    ASSERT_NE(floats(d, 606), nullptr);
    EXPECT_EQ(floats(d, 606)[0], -0.25f);
    // The sampling limits lie half a texel inside the view: 0.5 / 64 = 0.0078 at the left and 35.5
    // / 36 = 0.986 at the bottom. Samples held to them stay on the centres of the edge texels.
    EXPECT_NEAR(floats(d, 463)[0], 0.5f / 64, 1e-7f);
    EXPECT_NEAR(floats(d, 463)[3], 35.5f / 36, 1e-7f);
    EXPECT_EQ(q[0].render->mpBlend, blend(d, 337));
    // Without a scene view nothing.
    const std::vector<Recorded> none = frame([&](cDraw& c) {
        // Cleared inside the body because frame() sets the view just before calling it.
        c.mpScene = nullptr;
        f.draw(&c);
    });
    EXPECT_TRUE(none.empty());
}

// The capture from the request to the destructor: taken at the frame's
// end, drawn at the blend colour, released only by the filter that asked.
TEST_F(PeripheryUnit, TheCrossFadeCapturesDrawsAtItsBlendAndReleasesOnlyItsOwnRequest) {
    // Made on the heap so that the test chooses when the destructor runs. The capture state it
    // follows is 0 for none, 1 for requested and 2 for taken.
    auto* f = new uCrossFadeFilter;
    EXPECT_TRUE(frame([&](cDraw& d) { f->draw(&d); }).empty()) << "no capture held yet";
    KxPropertyList list;
    f->createPropertyList(&list);
    KxPropertyNode* event = list.findByTypeAndName(PT_EVENT, "Capture");
    ASSERT_NE(event, nullptr);
    event->fireEvent();
    EXPECT_TRUE(f->mCaptureHeld);
    EXPECT_EQ(render->getCaptureState(), 1u);
    // The filter draws while the request is still pending, so it records nothing. The capture is
    // taken after it, as at a frame's end, and moves the state from 1 to 2.
    EXPECT_TRUE(frame([&](cDraw& d) {
                    f->draw(&d);
                    render->takeCapture(&d);
                }).empty());
    EXPECT_EQ(render->getCaptureState(), 2u);
    f->mBlend = 0.5f;
    std::vector<Recorded> q = frame([&](cDraw& d) { f->draw(&d); });
    ASSERT_EQ(q.size(), 1u);
    // 0.5 * 255 = 127.5 is cut to 127, not rounded up.
    EXPECT_EQ(q[0].render->mBlendFactor, 127u * 0x01010101u);
    EXPECT_EQ(q[0].render->mpBlend, blend(render->mDraw, 347));
    EXPECT_EQ(render->mDraw.entry(uFilter::kSourceSlot).mpValue, render->mpCapturePicture);
    f->mBlend = 1.5f;
    q = frame([&](cDraw& d) { f->draw(&d); });
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].render->mBlendFactor, 0xFFFFFFFFu);
    // A filter that never asked leaves the capture alone.
    delete new uCrossFadeFilter;
    EXPECT_EQ(render->getCaptureState(), 2u);
    // A later request by another filter outlives this one's destruction.
    uCrossFadeFilter other;
    // A new request puts the state back to 1 and passes the ownership to this filter. Deleting f
    // must therefore leave it at 1, although f had asked earlier. The last filter shows the other
    // case: it is the latest to ask, so its destructor takes the state to 0.
    other.capture();
    delete f;
    EXPECT_EQ(render->getCaptureState(), 1u);
    auto* last = new uCrossFadeFilter;
    last->capture();
    delete last;
    EXPECT_EQ(render->getCaptureState(), 0u);
}

// A skipped frame's recording is replaced, the capture's copy with it: the
// next recording takes the capture again; a frame handed over keeps it.
TEST_F(PeripheryUnit, ACaptureInASkippedFramesRecordingIsTakenAgain) {
    endDraw();
    render->requestCapture();
    render->takeCapture(&draw());
    ASSERT_EQ(render->getCaptureState(), 2u);
    ASSERT_EQ(render->mFrameBusy, 1u);
    render->kickFrame();   // still drawing: the recording is replaced
    EXPECT_EQ(render->getCaptureState(), 1u);
    render->takeCapture(&render->mDraw);
    EXPECT_EQ(render->getCaptureState(), 2u);
    endDraw();
    render->kickFrame();   // handed over: the capture stays
    EXPECT_EQ(render->getCaptureState(), 2u);
    render->syncFrame();
    render->releaseCapture();
}

TEST_F(PeripheryUnit, TheImagePlaneDrawsItsPictureThroughItsBlendAndNothingWithoutOne) {
    uImagePlaneFilter f;
    EXPECT_TRUE(learnt([&](cDraw& d) { f.draw(&d); }).empty());
    EXPECT_EQ(render->mDraw.getPass(), uFilter::passSlot(5)) << "pass and priority applied all the same";
    auto* t = new rTexture;
    // A height of 256 over a width of 512 gives the aspect 0.5, so with the quarter turn set below
    // the matrix is the 2:1 case of the corner test above.
    t->setTexture(nDraw::Texture::createEx(512, 256, 1, 1, 39, 0, 0, nullptr, nullptr));
    f.setTexture(t);
    t->release();
    f.mAngle = 90;
    f.mBlendType = 4;
    std::vector<Recorded> q = learnt([&](cDraw& d) { f.draw(&d); });
    ASSERT_EQ(q.size(), 1u);
    cDraw& d = render->mDraw;
    EXPECT_EQ(q[0].render->mpBlend, blend(d, 343));
    // The test gave up its own reference after setTexture, so the texture is alive here only
    // through the one the filter holds.
    EXPECT_EQ(d.entry(uFilter::kSourceSlot).mpValue, t->getTexture());
    EXPECT_EQ(boundFunction(d, 464), 330u);
    const float* b = floats(d, 615);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 1.0f);
    // Four floats come before the matrix in the constants, so element 4 + 4 is the matrix's m[4]
    // and element 4 + 12 its shift in u.
    EXPECT_NEAR(b[4 + 4], -0.5f, 1e-6f);   // M[1][0]: u' = 0.75 - 0.5 v
    EXPECT_NEAR(b[4 + 12], 0.75f, 1e-6f);
    // In target set 11 every blend type draws without blending.
    f.mPass = 1;
    q = learnt([&](cDraw& c) { f.draw(&c); });
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].render->mpBlend, blend(d, 337));
    // A picture whose description gives no width is not drawn (none can be
    // made: the description is changed after).
    nDraw::Texture* T = t->getTexture();
    // The width sits in the low 16 bits of this word. The word is saved and put back, so that the
    // texture is whole again when it is released.
    const uint32_t desc = T->mDesc0;
    T->mDesc0 &= ~0xFFFFu;
    EXPECT_TRUE(frame([&](cDraw& c) { f.draw(&c); }).empty());
    T->mDesc0 = desc;
}

TEST_F(PeripheryUnit, TheCubeBackdropDrawsThroughItsOwnSlotAndVariant) {
    uImagePlaneFilter f;
    auto* t = new rTexture;
    t->setTexture(nDraw::Texture::createEx(8, 8, 1, 6, 39, 0, nDraw::Texture::MISC_CUBE, nullptr, nullptr));
    ASSERT_NE(t->getTexture(), nullptr);
    ASSERT_EQ(t->getTexture()->getKind(), uint32_t(nDraw::Texture::TEXKIND_CUBE));
    f.setTexture(t);
    t->release();
    // A camera turned a quarter about the y axis, with its position (3, -2, 5) in the last row, so
    // that neither the turn nor the position is trivial.
    const float camera[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, -2, 5, 1};
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Both settings of the render flag must bind the same slot and pixel function; the flag may
    // not change the choice of variant.
    for (bool flag : {false, true}) {
        std::vector<Recorded> q = learnt([&](cDraw& d) {
            // The camera and the flag are set inside the body because it is recorded more than
            // once, and each recording needs them before the filter draws.
            d.setCamera(camera, projection, {0, 0, 64, 36}, 1.0f);
            if (flag) d.state().mRender.mRenderFlags |= 0x100u;
            f.draw(&d);
        });
        ASSERT_EQ(q.size(), 1u);
        cDraw& d = render->mDraw;
        EXPECT_EQ(d.entry(742).mpValue, t->getTexture());
        EXPECT_EQ(boundFunction(d, 464), 327u);
    }
}

// Trails only in consecutive frames: the first draw, a reset and a gap
// draw none; a second view in the same frame records nothing.
TEST_F(PeripheryUnit, TheFeedbackDrawsTrailsOnlyInConsecutiveFramesAndOnceAFrame) {
    uFeedbackBlurFilter f;
    uint32_t secondView = 0;   // items the second view's draw recorded
    // Records one frame in which the filter draws once for each view. The item count is read after
    // the first draw, so secondView holds only what later draws of that frame added.
    auto draws = [&](uint32_t views = 1) {
        return frame([&](cDraw& d) {
            f.draw(&d);
            const uint32_t items = d.mTagNum;
            for (uint32_t i = 1; i < views; ++i) f.draw(&d);
            secondView = d.mTagNum - items;
        });
    };
    EXPECT_TRUE(draws().empty());
    EXPECT_FALSE(f.mReset);
    ASSERT_NE(f.mpTempTexture, nullptr);
    EXPECT_EQ(f.mpTempTexture->getWidth(), 64u) << "the kept image takes the view's size";
    std::vector<Recorded> q = draws(2);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(secondView, 0u) << "another view in the same frame records nothing";
    ASSERT_EQ(q[0].stride, 28u);
    uint32_t colour;
    // The colour is the last four bytes of the 28-byte vertex, with alpha in its top byte. It is
    // copied out because the vertex memory is plain bytes.
    std::memcpy(&colour, q[0].vertices + 24, 4);
    EXPECT_EQ(colour >> 24, 178u);
    EXPECT_EQ(q[0].render->mpBlend, blend(render->mDraw, 340));
    EXPECT_EQ(boundFunction(render->mDraw, uFilter::kFilterPixelSlot), 1599u);
    EXPECT_EQ(floats(render->mDraw, 602)[2], 1.0f);
    // A reset in a consecutive frame still records the quad, but with alpha byte 0 in place of
    // 178. The blur width of 0.25 shows up as the third constant going from 1.0 to 1.25.
    f.mReset = true;
    f.mBlurWidth = 0.25f;
    q = draws();
    ASSERT_EQ(q.size(), 1u);
    std::memcpy(&colour, q[0].vertices + 24, 4);
    EXPECT_EQ(colour >> 24, 0u);
    EXPECT_EQ(floats(render->mDraw, 602)[2], 1.25f);
    // A frame without a draw: the next only refreshes the kept image.
    endDraw();
    // Handing over a frame in which the filter did not draw breaks the run of consecutive frames.
    // The next draw records no quad but keeps a new image, and the one after it trails again.
    render->kickFrame();
    render->syncFrame();
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(draws().size(), 1u);
}

// ---- the parameter holders ----

// A draw that records nothing leaves the item count, the command memory and
// every state word as they were.
TEST_F(PeripheryUnit, TheParameterHoldersRecordNothingAndChangeNoState) {
    uLightScatteringFilter air;
    uColorFogFilter fog;
    uDirectionalGlowFilter glow;
    for (cUnit* u : std::initializer_list<cUnit*>{&air, &fog, &glow}) {
        cDraw& d = draw();
        d.mpScene = view;
        const uint32_t items = d.mTagNum;
        // The count alone would miss command memory that was taken without adding an item, so the
        // write position is compared too, and then the state block byte for byte.
        const uint8_t* chunk = d.mpChunk;
        std::vector<uint8_t> before(sizeof d.mS);
        std::memcpy(before.data(), &d.mS, sizeof d.mS);
        u->draw(&d);
        EXPECT_EQ(d.mTagNum, items);
        EXPECT_EQ(d.mpChunk, chunk);
        EXPECT_EQ(std::memcmp(before.data(), &d.mS, sizeof d.mS), 0);
    }
}

// Saves an object in the binary or the XML form and loads it into a fresh one, which the caller
// must delete. The loader is handed that object and has to fill and return it rather than make
// another.
template <class T>
T* roundTrip(T* f, bool binary) {
    KxMemoryStream out;
    KxSerializer saver(64);
    const bool saved = binary ? saver.saveBinary(&out, 1, f, 0) : saver.saveXml(&out, "Orvex Scene 1.0", f, 0, false);
    EXPECT_TRUE(saved);
    // Reads straight from the output stream's buffer, with the write position as its length, so
    // out must live longer than in.
    KxMemoryStream in(out.getBuffer(), out.tell(), KxMemoryStream::FLAG_READ);
    KxSerializer loader(64);
    T* back = new T;
    KxObject* got = binary ? loader.loadBinary(&in, 1, back) : loader.loadXml(&in, "Orvex Scene 1.0", back, 0, false);
    EXPECT_EQ(got, back);
    return back;
}

TEST_F(PeripheryUnit, TheParameterHoldersRoundTripThroughBothForms) {
    std::mt19937 rng(106);
    std::uniform_real_distribution<float> e(-3.0f, 3.0f);
    // Gives magnitudes from 0.001 to 1000 with either sign and never 0, so a field that is lost
    // shows up as a difference. The seed is fixed, so each run tests the same values.
    auto any = [&]() { return std::pow(10.0f, e(rng)) * (rng() & 1 ? 1.0f : -1.0f); };
    for (bool binary : {false, true}) {
        uLightScatteringFilter air;
        for (float* v : {air.mMeiScattering, air.mRaylieghScattering, air.mSunColor, air.mSunDir})
            for (int i = 0; i < 3; ++i) v[i] = any();
        air.mMeiDirective = any(), air.mBlendFactor = any();
        uLightScatteringFilter* a = roundTrip(&air, binary);
        // The floats are compared bit for bit in both forms, so the XML text has to carry enough
        // digits to give back the exact value.
        EXPECT_EQ(std::memcmp(a->mMeiScattering, air.mMeiScattering, 12), 0);
        EXPECT_EQ(std::memcmp(a->mRaylieghScattering, air.mRaylieghScattering, 12), 0);
        EXPECT_EQ(std::memcmp(a->mSunColor, air.mSunColor, 12), 0);
        EXPECT_EQ(std::memcmp(a->mSunDir, air.mSunDir, 12), 0);
        EXPECT_EQ(a->mMeiDirective, air.mMeiDirective);
        EXPECT_EQ(a->mBlendFactor, air.mBlendFactor);
        delete a;
        uColorFogFilter fog;
        fog.mType = 3, fog.mBlendStateType = 7;
        for (int i = 0; i < 4; ++i) fog.mColor[i] = any();
        fog.mEaseCurve[0] = any(), fog.mEaseCurve[1] = any();
        fog.mDensity = any(), fog.mDepthStart = any(), fog.mDepthEnd = any();
        fog.mHeightStart = any(), fog.mHeightEnd = any();
        uColorFogFilter* g = roundTrip(&fog, binary);
        EXPECT_EQ(g->mType, 3u);
        EXPECT_EQ(g->mBlendStateType, 7u);
        EXPECT_EQ(std::memcmp(g->mColor, fog.mColor, 16), 0);
        EXPECT_EQ(std::memcmp(g->mEaseCurve, fog.mEaseCurve, 8), 0);
        // The five single floats are checked through member pointers; a new float field of the fog
        // has to be added to this list and to the assignments above.
        for (auto m : {&uColorFogFilter::mDensity, &uColorFogFilter::mDepthStart, &uColorFogFilter::mDepthEnd,
                       &uColorFogFilter::mHeightStart, &uColorFogFilter::mHeightEnd})
            EXPECT_EQ(g->*m, fog.*m);
        delete g;
        uDirectionalGlowFilter glow;
        glow.mAlpha = any(), glow.mLength = any(), glow.mGlowThreshold = any(), glow.mGlowOffset = any();
        for (float* v : {glow.mPos, glow.mDirection, glow.mColor})
            for (int i = 0; i < 4; ++i) v[i] = any();
        uDirectionalGlowFilter* w = roundTrip(&glow, binary);
        EXPECT_EQ(w->mAlpha, glow.mAlpha);
        EXPECT_EQ(w->mLength, glow.mLength);
        EXPECT_EQ(w->mGlowThreshold, glow.mGlowThreshold);
        EXPECT_EQ(w->mGlowOffset, glow.mGlowOffset);
        EXPECT_EQ(std::memcmp(w->mPos, glow.mPos, 16), 0);
        EXPECT_EQ(std::memcmp(w->mDirection, glow.mDirection, 16), 0);
        EXPECT_EQ(std::memcmp(w->mColor, glow.mColor, 16), 0);
        delete w;
    }
}

// The scene's files load through their loaders: the picture (transparent
// at its edge, opaque inside), the cube's six faces, the schedule.
TEST_F(PeripheryUnit, TheScenesPictureCubeAndScheduleLoad) {
    auto loaded = [](cResource* r, const std::vector<uint8_t>& bytes) {
        // The cast is there because the stream takes a pointer to mutable bytes; it is opened for
        // reading only.
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        return r->load(&in);
    };
    rTexture picture, cube;
    ASSERT_TRUE(loaded(&picture, content::peripheryPicture()));
    nDraw::Texture* t = picture.getTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getWidth(), content::kPeripheryPictureSize);
    EXPECT_EQ(t->getKind(), uint32_t(nDraw::Texture::TEXKIND_2D));
    nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    const auto* px = static_cast<const uint32_t*>(l.pData);
    // RowPitch is in bytes and may be wider than the picture, so it is divided by the 4 bytes of a
    // pixel to step by rows. The two pixels checked are the corner and the fifth one of the middle
    // row.
    const uint32_t mid = content::kPeripheryPictureSize / 2, row = l.RowPitch / 4;
    EXPECT_EQ(px[0] >> 24, 0u);
    EXPECT_EQ(px[mid * row + 4] >> 24, 255u);
    t->unlock(0);
    ASSERT_TRUE(loaded(&cube, content::peripheryCube()));
    ASSERT_NE(cube.getTexture(), nullptr);
    EXPECT_EQ(cube.getTexture()->getKind(), uint32_t(nDraw::Texture::TEXKIND_CUBE));
    EXPECT_EQ(cube.getTexture()->getWidth(), content::kPeripheryCubeSize);
    sUnit units(32, 32);   // the game's lines, which the schedule is made for
    rScheduler schedule;
    EXPECT_TRUE(loaded(&schedule, content::peripherySchedule()));
}

// The scene's schedule loops while the renderer keeps the last capture: the
// fade may lay that picture over the view only for its own frames after
// each "Capture", never from the loop's start to the next capture (the
// screen stood still there for 150 frames).
TEST_F(PeripheryUnit, TheScenesFadeShowsACaptureOnlyForTheFramesAfterIt) {
    sUnit units(32, 32);
    const std::vector<uint8_t> bytes = content::peripherySchedule();
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* s = new rScheduler;
    ASSERT_TRUE(s->load(&in));
    auto* p = new uScheduler;
    units.addUnit(16, p, nullptr);
    p->setScheduler(s);
    // The unit holds the schedule from here on, so the test's own reference can go.
    s->release();
    p->mLoop = true;
    p->setPause(false);
    const uint32_t loops = 3, length = content::kPeripheryFrames;
    uint32_t shown = 0, captures = 0, run = 0, longest = 0;
    for (uint32_t u = 0; u < loops * length; ++u) {
        units.update();
        // The renderer takes a request at the frame's end.
        if (render->getCaptureState() == 1) render->mCaptureState = 2, ++captures;
        // The fade is looked up anew in each frame instead of keeping a pointer across the
        // schedule's loops.
        const int32_t i = p->findUnit(&uCrossFadeFilter::DTI, "fade");
        ASSERT_GE(i, 0);
        auto* fade = kxCast<uCrossFadeFilter>(p->getUnit(uint32_t(i)));
        ASSERT_NE(fade, nullptr);
        // The picture covers the view only when a capture is held and the blend byte is not 0. A
        // blend of 0.003 gives 0.765, which is cut to 0 and counts as not shown.
        const bool lays = render->getCaptureState() == 2 && uCrossFadeFilter::blendColour(fade->mBlend) != 0;
        shown += lays;
        run = lays ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_EQ(captures, loops);
    // Each fade is seen (its frames from 255 down), and nothing more.
    EXPECT_GE(shown, loops * (content::kPeripheryFadeFrames - 2));
    // The longest run catches a picture that stands still, and the total below catches extra
    // frames spread over the loops. If a fade lasted 20 frames, each loop would have to show it
    // for 18 to 21.
    EXPECT_LE(longest, content::kPeripheryFadeFrames + 1);
    EXPECT_LE(shown, loops * (content::kPeripheryFadeFrames + 1));
    units.reset();
    render->releaseCapture();
}

// A few thousand random property sets, each drawn, under the sanitizers.
TEST_F(PeripheryUnit, RandomPropertySetsDraw) {
    std::mt19937 rng(1060);
    std::uniform_real_distribution<float> e(-4.0f, 4.0f);
    // One value in sixteen each is 0, NaN or infinity; the others run from 0.0001 to 10000 with
    // either sign.
    auto any = [&]() {
        const uint32_t k = rng() % 16;
        if (k == 0) return 0.0f;
        if (k == 1) return std::numeric_limits<float>::quiet_NaN();
        if (k == 2) return std::numeric_limits<float>::infinity();
        return std::pow(10.0f, e(rng)) * (rng() & 1 ? 1.0f : -1.0f);
    };
    uFishEyeFilter fish;
    uCrossFadeFilter fade;
    uImagePlaneFilter plane;
    uFeedbackBlurFilter back;
    auto* t = new rTexture;
    t->setTexture(nDraw::Texture::createEx(16, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
    plane.setTexture(t);
    t->release();
    // A held capture: the fades draw it.
    render->mCaptureState = 2;
    for (int i = 0; i < 2000; ++i) {
        fish.mCurvature = any();
        fade.mBlend = any();
        plane.mPos[0] = any(), plane.mPos[1] = any(), plane.mScale[0] = any(), plane.mScale[1] = any();
        // Blend types from -2 to 9. The cast comes before the subtraction so that the negative
        // ones stay negative.
        plane.mAngle = any(), plane.mBlendType = int32_t(rng() % 12) - 2;
        for (float& c : plane.mColor) c = any();
        back.mAlpha = any(), back.mBlurStart = any(), back.mBlurWidth = any(), back.mReset = rng() & 1;
        back.mCenter[0] = any(), back.mCenter[1] = any();
        for (uFilter* f : std::initializer_list<uFilter*>{&fish, &fade, &plane, &back}) {
            f->mPass = uint16_t(rng() % 12);
            f->mPriority = rng();
        }
        // Fifty rounds share one recording, so 2000 rounds make 40 frames and no single recording
        // grows without limit. The filters live through the whole loop and carry their state from
        // frame to frame.
        if (i % 50 == 0) endDraw();
        cDraw& d = draw();
        d.mpScene = view;
        d.setPass(0);
        d.setViewport({0, 0, 64, 36});
        fish.draw(&d);
        fade.draw(&d);
        plane.draw(&d);
        back.draw(&d);
    }
    endDraw();
    // The held capture was forced by setting the state, so it is cleared again before the fixture
    // is torn down.
    render->releaseCapture();
}

} // namespace
