/*
 * Plays a motion from an archive on a model and measures it frame by frame: joint positions,
 * heights over a floor, aim and face angles, the flash colour, and pictures when asked.
 * probeMotion finds resources by path and class, hangs the wanted extras on one uModel, steps them
 * in a fixed order and takes them apart before the unit, to which they hold plain pointers.
 * ProbeRenderer stands beside it: it runs a renderer from a temporary folder and counts the draws
 * a unit records in three passes.
 */
#include "content/ModelProbe.h"

#include "engine/app/rScheduler.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/constraint/rCnsIK.h"
#include "engine/model/constraint/uCnsIK.h"
#include "engine/model/constraint/uCnsLookAt.h"
#include "engine/model/constraint/uCnsParent.h"
#include "engine/model/constraint/uCnsRotateLimit.h"
#include "engine/model/chain/rChain.h"
#include "engine/model/chain/rChainCollision.h"
#include "engine/model/chain/uCnsChain.h"
#include "engine/model/motion/rFacialAnimation.h"
#include "engine/model/rFacialPattern.h"
#include "engine/model/uFacial.h"
#include "engine/model/uMaterialControl.h"
#include "engine/model/uModel.h"
#include "engine/physics/chain/uChain.h"
#include "engine/render/sRender.h"

#include "content/EffectStage.h"
#include "content/SampleFigureConstraints.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/render/cDraw.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include <cstring>

namespace content {

namespace {

// Gives zero when the four bytes would pass the end, so a caller that must tell that from a stored
// zero checks the range first.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
    return v;
}

bool fail(std::string* error, const char* why) {
    // The false result lets a caller set the message and its own outcome in one statement. A later
    // call replaces an earlier message.
    if (error) *error = why;
    return false;
}

// The static world of a probe: the main system the collision system needs
// and one body from the archive.
struct ProbeWorld {
    // Declared before the collision system, so it is made first and destroyed last.
    sMain main;
    sCollision collision;
    uint32_t body = sCollision::kNoSbc;
    ProbeWorld() { main.update(); }
    bool add(const std::vector<uint8_t>& sbc) {
        auto* r = new rCollision;
        KxMemoryStream s(const_cast<uint8_t*>(sbc.data()), uint32_t(sbc.size()), KxMemoryStream::FLAG_READ);
        if (!r->load(&s)) {
            r->release();
            return false;
        }
        // The body is queued here, and one frame of the collision system runs before its number is
        // tested. The local reference to the resource is dropped whether or not that worked.
        collision.queueSbcRegist(r, &body, 0xFFFFFFFFu, 0);
        collision.beginFrame();
        collision.update();
        r->release();
        return body != sCollision::kNoSbc;
    }
    // Height above the first ground straight below p (from 1000 above it).
    float heightAboveGround(const float p[3]) {
        sCollision::TriangleInfo info;
        // Starting above the point also finds ground the point has sunk into, which gives a
        // negative height: a point at 5 under ground at 20 is at -15. No hit within 1,000 either
        // way gives INFINITY, which drawView tests for.
        const linesegment down({p[0], p[1] + 1000.0f, p[2], 0.0f}, {p[0], p[1] - 1000.0f, p[2], 0.0f});
        if ((collision.castSegment(down, false, &info, sCollision::getDefaultParam()) & 3) == 0) return INFINITY;
        return p[1] - info.mHitPos.y;
    }
};

// One view of the world and the unit (ProbeView) as 0xAARRGGBB rows: the
// front view (x across) or the side view (z across, centred on the hips).
// The bone colour under the body's base-map factor (its flash).
uint32_t tintedBone(const float* factor) {
    // The alpha is kept and the three colour channels are scaled one by one. Clamping the factor
    // to 0..1 keeps a channel within its 8 bits; 200 at a factor of 0.5 becomes 100.
    uint32_t out = ProbeView::kBone & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const float v = float((ProbeView::kBone >> (16 - 8 * c)) & 0xFF) * std::clamp(factor[c], 0.0f, 1.0f);
        out |= uint32_t(std::lround(v)) << (16 - 8 * c);
    }
    return out;
}

// Paints back to front: sky, ground, bones, the face line, then the joints, so that later marks
// stay visible. It reads the unit's world matrices as they are, so it belongs after the frame's
// moves.
void drawView(ProbeWorld& world, const uModel& unit, const ProbeOptions& o, bool side, std::vector<uint32_t>& px,
              const float* factor) {
    const int w = int(o.pngWidth), h = int(o.pngHeight);
    // World units per pixel, taken from the width and used for both axes so that the figure isn't
    // stretched. The height just decides how much shows above kBottom.
    const float span = ProbeView::kRight - ProbeView::kLeft, scale = span / float(w);
    px.assign(size_t(w) * size_t(h), ProbeView::kSky);
    // Joint 0 serves as the hips; a unit without joints falls back to its own position.
    const float hipsX = unit.mJointNum ? unit.mJoint[0].WorldMat.m[3][0] : unit.mPos.x;
    const float hipsZ = unit.mJointNum ? unit.mJoint[0].WorldMat.m[3][2] : unit.mPos.z;
    const int across = side ? 2 : 0;
    const float left = side ? hipsZ - span / 2 : ProbeView::kLeft;
    auto column = [&](float x) { return int(std::floor((x - left) / scale)); };
    // Rows count downwards while y goes up. With 100 rows and a scale of 2, a point 10 above
    // kBottom lands on row 99 - 5 = 94.
    auto row = [&](float y) { return h - 1 - int(std::floor((y - ProbeView::kBottom) / scale)); };
    auto put = [&](int x, int y, uint32_t c) {
        // Drops pixels outside the picture, so the lines below may run off its edges.
        if (x >= 0 && x < w && y >= 0 && y < h) px[size_t(y) * size_t(w) + size_t(x)] = c;
    };
    // The ground at the figure's depth (side view: at its hips' x): its
    // profile down each column, and the floor line joined across a step so
    // that it reads as one edge.
    int previous = -1;
    for (int x = 0; x < w; ++x) {
        const float a = left + (float(x) + 0.5f) * scale;
        // Probing from y = 0 returns minus the ground's height, hence row(-below) below. Ground
        // more than 1,000 above or below zero is not found.
        const float p[3] = {side ? hipsX : a, 0.0f, side ? a : hipsZ};
        const float below = world.heightAboveGround(p);
        if (!std::isfinite(below)) {
            // A column without ground breaks the floor line, so that the next ground isn't joined
            // across the gap.
            previous = -1;
            continue;
        }
        // Ground below the picture still marks the last row, and ground above it fills the whole
        // column.
        const int top = std::clamp(row(-below), 0, h - 1);
        for (int y = top; y < h; ++y) put(x, y, ProbeView::kGround);
        // Where the ground falls, the step is drawn in this column: from row 40 to row 50 it fills
        // 40 to 50 at x.
        const int from = previous < 0 ? top : std::min(previous, top);
        for (int y = from; y <= top; ++y) put(x, y, ProbeView::kFloorLine);
        // Where it rises, the step is drawn in the column before, over the sky above its floor
        // line.
        if (previous >= 0 && previous > top)
            for (int y = top; y <= previous; ++y) put(x - 1, y, ProbeView::kFloorLine);
        previous = top;
    }
    // The bones as lines from each joint to its parent, then the joints.
    auto at = [&](const uModel::Joint& j) {
        // Row 3 of a world matrix is the joint's position. The pixel numbers are kept as floats
        // for the interpolation along a bone.
        return std::pair<float, float>{float(column(j.WorldMat.m[3][across])), float(row(j.WorldMat.m[3][1]))};
    };
    const uint32_t bone = tintedBone(factor);
    for (uint32_t i = 0; i < unit.mJointNum; ++i) {
        const uModel::Joint& j = unit.mJoint[i];
        // A root's parent number lies outside the joints, so no bone is drawn for it.
        if (j.mParent >= unit.mJointNum) continue;
        const auto [x0, y0] = at(j);
        const auto [x1, y1] = at(unit.mJoint[j.mParent]);
        // One step more than the longer side keeps neighbouring points within a pixel of each
        // other, and avoids a division by zero when both ends share a pixel. A bone 10 across and
        // 3 down takes 11 steps.
        const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int s = 0; s <= steps; ++s) {
            const float t = float(s) / float(steps);
            put(int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)), bone);
        }
    }
    // The face joint's facing: its forward (z) axis from the joint.
    if (o.faceJoint < unit.mJointNum) {
        const matrix44& m = unit.mJoint[o.faceJoint].WorldMat;
        const auto [x0, y0] = at(unit.mJoint[o.faceJoint]);
        // Row 2 is the joint's z axis. It is used at its own length, so a scaled joint draws a
        // longer or shorter line.
        const float x1 = float(column(m.m[3][across] + m.m[2][across] * ProbeView::kFaceLength));
        const float y1 = float(row(m.m[3][1] + m.m[2][1] * ProbeView::kFaceLength));
        const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int s = 1; s <= steps; ++s) {
            const float t = float(s) / float(steps);
            put(int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)), ProbeView::kFace);
        }
    }
    for (uint32_t i = 0; i < unit.mJointNum; ++i) {
        // A foot counts as planted when it is one of the two foot joints and has bit 0x02 set; it
        // is drawn three pixels wide to stand out from the other joints.
        const bool planted = (i == o.footJoints[0] || i == o.footJoints[1]) && (unit.mJoint[i].mAttr & 0x02);
        const auto [x, y] = at(unit.mJoint[i]);
        put(int(x), int(y), planted ? ProbeView::kPlantedFoot : ProbeView::kJoint);
        if (planted) put(int(x) + 1, int(y), ProbeView::kPlantedFoot), put(int(x) - 1, int(y), ProbeView::kPlantedFoot);
    }
}

} // namespace

struct ProbeRenderer::State {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sScene> scene;
    // One flag for each pass of countDraws, set once the programs for that pass have been tried.
    bool learned[3] = {};
    // The renderer reads its config.ini from the working folder: a folder of
    // our own, given back (and removed) when the probe ends.
    std::filesystem::path folder, previous;
};

// If no folder can be made, the constructor stops with the three systems unset, and isReady stays
// false.
ProbeRenderer::ProbeRenderer() : mpState(new State) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the folder's name over the X's, so the string must be writable and is read
    // again afterwards.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qd7probe-XXXXXX";
    if (!mkdtemp(dir.data())) return;
    std::error_code ec;
    mpState->previous = std::filesystem::current_path(ec);
    mpState->folder = dir;
    std::filesystem::current_path(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // renderer is made.
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    mpState->render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT,
                                                sRender::AA_NONE, 0x23E);
    const std::vector<uint8_t> file = writeMfx(kSystemRendererId, systemShaderTable());
    // The table takes a heap copy because the vector ends with this constructor. When loading
    // succeeds the copy is left to the table; when it fails it is freed here, and the shader
    // system is made with a null table.
    auto* image = new uint8_t[file.size()];
    std::memcpy(image, file.data(), file.size());
    auto* table = new rShader2();
    if (!table->loadImage(image, uint32_t(file.size()))) {
        delete[] image;
        table->release();
        table = nullptr;
    }
    mpState->shaders = std::make_unique<sShader2>(nullptr, table);
    mpState->scene = std::make_unique<sScene>();
}

// The systems go in the reverse of the order they were made. The working folder is restored before
// the temporary one is removed, as the process would otherwise stand in a deleted folder. The
// error codes keep these calls from throwing out of the destructor.
ProbeRenderer::~ProbeRenderer() {
    mpState->scene.reset();
    mpState->shaders.reset();
    mpState->render.reset();
    std::error_code ec;
    if (!mpState->folder.empty()) {
        if (!mpState->previous.empty()) std::filesystem::current_path(mpState->previous, ec);
        std::filesystem::remove_all(mpState->folder, ec);
    }
    delete mpState;
}

// Asks for the probe's own renderer and for the global one, as other code reaches it through
// IRender().
bool ProbeRenderer::isReady() const { return mpState->render && IRender(); }
sRender* ProbeRenderer::render() const { return mpState->render.get(); }
sShader2* ProbeRenderer::shaders() const { return mpState->shaders.get(); }

// For each pass the unit is drawn once to learn which shader keys are missing, if that hasn't been
// done yet, and then again to count. Without a renderer the frame's counts are left as they were.
void ProbeRenderer::countDraws(uModel& unit, ProbeFrame& f) {
    sRender* r = mpState->render.get();
    if (!r) return;
    static const uint32_t kMasks[3] = {0x1, 0x200, 0x21};   // colour, group 1's caster pass, velocity
    auto record = [&](uint32_t k, uint32_t* count) {
        // Each recording is a whole frame of its own, from kickFrame to syncFrame, with the buffer
        // positions put back to zero so that it starts with empty buffers.
        r->kickFrame();
        r->mDrawBufferPt = r->mTempVertexBufPt = r->mTempIndexBufPt = 0;
        mpState->scene->beginFrame();
        cDraw& d = r->mDraw;
        d.begin(r->mpItems[r->mBufferIndex], sRender::kItemCount);
        d.setViewport({0, 0, 1280, 720});
        // The camera 300 in front of the figure at its hips' height, looking down -z.
        matrix44 view = kIdentityMatrix, proj;
        view.m[3][1] = -100.0f;
        view.m[3][2] = -300.0f;
        proj.setPerspectiveFovRH(1.0f, 10000.0f, 1.0f, 16.0f / 9.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
        d.mGroupMask = uint16_t(kMasks[k]);
        d.setPass(11);
        unit.draw(&d);
        if (count) {
            *count = 0;
            // Counts the indexed draws among the recorded items, before finish closes the list.
            // The learning run passes null and skips this.
            for (uint32_t i = 0; i < d.mTagNum; ++i) {
                const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
                if (c && cDraw::kindOf(c->mHeader) == cDraw::CMD_DRAW_INDEXED) ++*count;
            }
        }
        r->mItemCount[r->mBufferIndex] = d.finish();
        mpState->scene->endFrame();
        r->syncFrame();
    };
    for (uint32_t k = 0; k < 3; ++k) {
        if (!mpState->learned[k] && mpState->shaders) {
            // Programs for every key the pass asks for, so that its draws record.
            std::vector<uint32_t> misses(8192);
            mpState->shaders->recordMisses(misses.data(), uint32_t(misses.size()));
            record(k, nullptr);
            // The miss count may exceed the room in the buffer, so it is cut to what the buffer
            // holds. It is read before recording is switched off, which must happen before the
            // local buffer goes.
            const size_t n = std::min<size_t>(mpState->shaders->getMissCount(), misses.size());
            mpState->shaders->recordMisses(nullptr, 0);
            // Several draws can miss the same key; the set leaves one program for each. Misses 5,
            // 5 and 9 give two programs.
            std::set<uint32_t> keys(misses.begin(), misses.begin() + n);
            std::vector<SpkgProgram> programs;
            for (uint32_t key : keys) programs.push_back(sampleProgram(key));
            const std::vector<uint8_t> file = writeSpkg(kSystemRendererId, programs);
            auto* pkg = new rShaderPackage();
            if (pkg->loadImage(file.data(), uint32_t(file.size()))) {
                // The package goes on top of the shader system's stack and keeps the reference
                // made here; one that fails to load is released instead.
                sShader2::PackageEntry& e = mpState->shaders->mPackages[mpState->shaders->mPackageDepth++];
                e = {};
                e.mpPackage = pkg;
            } else {
                pkg->release();
            }
            // Set even when the package failed, so a pass is learned once in the probe's life.
            // Keys that first appear with a later unit get no programs from here.
            mpState->learned[k] = true;
        }
        record(k, &f.drawItems[k]);
    }
}

// Looks an entry up by path and class id, since different kinds of resource share a path, and
// returns its unpacked bytes. A bad header, no match, a range past the end and a failed unpack all
// return empty, which callers treat as missing.
std::vector<uint8_t> archiveEntry(const std::vector<uint8_t>& arc, const std::string& path, uint32_t classId) {
    if (arc.size() < 8 || std::memcmp(arc.data(), "ARC", 4) != 0) return {};
    const uint32_t count = uint32_t(arc[6]) | uint32_t(arc[7]) << 8;
    for (uint32_t i = 0; i < count; ++i) {
        // Records are 80 bytes after an 8-byte header, so record 2 starts at 168.
        const size_t at = 8 + size_t(i) * 80;
        if (at + 80 > arc.size()) return {};
        // One byte more than the field, so a name that fills all 64 bytes still ends in a zero.
        char name[65] = {};
        std::memcpy(name, &arc[at], 64);
        if (path != name || get32(arc, at + 64) != classId) continue;
        const uint32_t packed = get32(arc, at + 68), size = get32(arc, at + 72) & 0x1FFFFFFF,
                       offset = get32(arc, at + 76);
        // Added in 64 bits, as a large offset and size could wrap round in 32 and pass the test.
        if (uint64_t(offset) + packed > arc.size()) return {};
        std::vector<uint8_t> out(size);
        uLongf n = size;
        // The unpacked length must match the size in the record exactly; a short result is refused
        // too.
        if (uncompress(out.data(), &n, &arc[offset], packed) != Z_OK || n != size) return {};
        return out;
    }
    return {};
}

// The figure's constraints from the archive and a one-joint prop for the
// parent constraint to carry.
struct ProbeConstraints {
    uCnsLookAt look;
    uCnsIK leg;
    uCnsRotateLimit spine;
    uCnsParent hold;
    uModel prop;

    // The constraints are removed before the prop loses its model, since hold works on the prop.
    // probeMotion destroys this object before the unit for the same reason.
    ~ProbeConstraints() {
        for (uConstraint* c : {static_cast<uConstraint*>(&look), static_cast<uConstraint*>(&leg),
                               static_cast<uConstraint*>(&spine), static_cast<uConstraint*>(&hold)})
            c->remove();
        prop.setModel(nullptr);
    }
    template <class R>
    static R* load(const std::vector<uint8_t>& arc, const std::string& path) {
        // The class id of R picks the entry, so one path serves all four constraint files. The
        // caller gets a reference to release, or null when the entry is missing or doesn't load.
        std::vector<uint8_t> b = archiveEntry(arc, path, R::DTI.getClassId());
        if (b.empty()) return nullptr;
        R* r = new R;
        KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        if (!r->load(&s)) {
            r->release();
            return nullptr;
        }
        return r;
    }
    bool attach(const std::vector<uint8_t>& arc, const std::string& path, uModel& unit) {
        rCnsLookAt* lat = load<rCnsLookAt>(arc, path);
        rCnsIK* ik = load<rCnsIK>(arc, path);
        rCnsRotateLimit* lim = load<rCnsRotateLimit>(arc, path);
        rCnsParent* par = load<rCnsParent>(arc, path);
        // Nothing is attached unless all four resources are there. The ones that did load are
        // released below either way.
        const bool all = lat && ik && lim && par;
        if (all) {
            look.setModel(&unit);
            look.setResource(lat);
            leg.setModel(&unit);
            leg.setResource(ik);
            spine.setModel(&unit);
            spine.setResource(lim);
            spine.update();
            rModel* m = new rModel;
            m->mJointNum = 1;
            // A model built by hand: one root joint with identity matrices, and number 0 mapped to
            // index 0. If an allocation fails the prop gets no model, and the joint count in the
            // return statement reports it.
            m->mpJoints = new (std::nothrow) ModelJointRecord[1];
            m->mpRestMatrices = new (std::nothrow) matrix44[1];
            m->mpInvBindMatrices = new (std::nothrow) matrix44[1];
            if (m->mpJoints && m->mpRestMatrices && m->mpInvBindMatrices) {
                m->mpJoints[0] = {};
                m->mpJoints[0].mParent = 0xFF;
                m->mpJoints[0].mSymmetry = 0xFF;
                m->mpRestMatrices[0] = m->mpInvBindMatrices[0] = kIdentityMatrix;
                m->mJointNoTable[0] = 0;
                prop.setModel(m);
            }
            m->release();
            hold.setModel(&prop);
            hold.setResource(par);
            // hold moves the prop but takes its parent joint from the figure. The joint number is
            // set again once this pointer is in place, and the return statement then checks that a
            // parent joint was found.
            hold.mpParentModel = &unit;
            hold.setJointNo(hold.mJointNo);
        }
        for (cResource* r : {static_cast<cResource*>(lat), static_cast<cResource*>(ik), static_cast<cResource*>(lim),
                             static_cast<cResource*>(par)})
            if (r) r->release();
        return all && prop.mJointNum == 1 && look.getParentJoint() && leg.getParentJoint() && hold.getParentJoint();
    }
    void aimAt(const ProbeOptions& o, uint32_t i) {
        // Worked out from the frame number, not added up, so rounding doesn't build up: from 10
        // with a step of 2, frame 5 aims at 20.
        look.mTargetPos = {o.aimFrom[0] + o.aimStep[0] * float(i), o.aimFrom[1] + o.aimStep[1] * float(i),
                           o.aimFrom[2] + o.aimStep[2] * float(i), 0.0f};
    }
    void report(uModel& unit, ProbeWorld* world, ProbeFrame& f) {
        // The prop follows after the figure has moved.
        prop.uCoord::updateLocalMatrix();
        prop.updateJoints(0);
        const uModel::Joint* head = unit.getJointByNo(3);
        const uModel::Joint* hand = unit.getJointByNo(kFigurePropParent);
        const uModel::Joint* foot = unit.getJointByNo(kFigureIKJoints[2]);
        if (head) {
            const matrix44& H = head->WorldMat;
            const float d[3] = {look.mTargetPos.x - H.m[3][0], look.mTargetPos.y - H.m[3][1], look.mTargetPos.z - H.m[3][2]};
            const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const float zl = std::sqrt(H.m[2][0] * H.m[2][0] + H.m[2][1] * H.m[2][1] + H.m[2][2] * H.m[2][2]);
            // The cosine between the head's z axis and the way to the target, divided by both
            // lengths because a joint may be scaled. A zero length counts as no error.
            const float c = dl > 0 && zl > 0 ? (d[0] * H.m[2][0] + d[1] * H.m[2][1] + d[2] * H.m[2][2]) / (dl * zl) : 1.0f;
            // Rounding can push the cosine just past 1, where acos gives no number, so it is
            // clamped. A target at right angles gives 90 degrees.
            f.aimError = std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f;
        }
        if (hand) {
            // Joint 0 exists here: the frame loop runs only if attach succeeded, and attach
            // demands a prop with one joint.
            const matrix44& P = prop.mJoint[0].WorldMat;
            const float d[3] = {P.m[3][0] - hand->WorldMat.m[3][0], P.m[3][1] - hand->WorldMat.m[3][1],
                                P.m[3][2] - hand->WorldMat.m[3][2]};
            f.propOffset = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        }
        f.ikGroundDistance = INFINITY;
        if (foot && world) {
            const float p[3] = {foot->WorldMat.m[3][0], foot->WorldMat.m[3][1], foot->WorldMat.m[3][2]};
            // The heel offset is taken off so that a foot joint at that height above the ground
            // reads 0. Without a foot or a floor the value stays INFINITY.
            f.ikGroundDistance = world->heightAboveGround(p) - kFigureIKHeelOffset;
        }
    }
};

// Runs in three stages: load the model, motion list and floor; build the unit and its extras; then
// step and measure. Before the unit exists a failure releases what it holds and returns;
// afterwards failures clear ok and fall through to the one teardown at the end.
bool probeMotion(const std::vector<uint8_t>& arc, const ProbeOptions& o, std::vector<ProbeFrame>& out,
                 std::string* error) {
    std::vector<uint8_t> mod = archiveEntry(arc, o.modelPath, rModel::DTI.getClassId());
    std::vector<uint8_t> lmt = archiveEntry(arc, o.listPath, rMotionList::DTI.getClassId());
    if (mod.empty()) return fail(error, "no model in the archive");
    if (lmt.empty()) return fail(error, "no motion list in the archive");
    rModel* model = new rModel;
    KxMemoryStream ms(mod.data(), uint32_t(mod.size()), KxMemoryStream::FLAG_READ);
    if (!model->load(&ms)) {
        model->release();
        return fail(error, "the model does not load");
    }
    // Headless, nothing is drawn: the buffers go now (without a renderer the
    // model's unload leaves device objects alone).
    if (!IRender()) {
        model->setBuffers(nullptr, nullptr);
    } else {
        // The model's materials from the archive, where the resource manager would look.
        std::vector<uint8_t> mrl = archiveEntry(arc, o.modelPath, rMaterial::DTI.getClassId());
        // A material file is optional, and is used when the model has no material resource yet. On
        // success the model keeps the reference; onLoaded below runs after it is in place.
        if (!mrl.empty() && !model->mpMaterialResource) {
            auto* mat = new rMaterial;
            KxMemoryStream ts(mrl.data(), uint32_t(mrl.size()), KxMemoryStream::FLAG_READ);
            // As the resource manager does: loaded, then built; a failed build is a failed resource.
            if (mat->load(&ts) && mat->onLoaded()) model->mpMaterialResource = mat;
            else mat->release();
        }
        model->onLoaded();
    }
    rMotionList* list = new rMotionList;
    KxMemoryStream ls(lmt.data(), uint32_t(lmt.size()), KxMemoryStream::FLAG_READ);
    if (!list->load(&ls)) {
        model->release();
        list->release();
        return fail(error, "the motion list does not load");
    }
    // Checked only when pictures are wanted: the width must be 1 to 1280 and the height 1 to 720.
    if (!o.pngFolder.empty() && (o.pngWidth == 0 || o.pngHeight == 0 || o.pngWidth > 1280 || o.pngHeight > 720)) {
        model->release();
        list->release();
        return fail(error, "the picture size is out of range");
    }
    std::unique_ptr<ProbeWorld> world;
    // Without a floor path world stays null, and the heights and pictures in the loop are skipped.
    if (!o.floorPath.empty()) {
        const std::vector<uint8_t> sbc = archiveEntry(arc, o.floorPath, rCollision::DTI.getClassId());
        world = std::make_unique<ProbeWorld>();
        if (sbc.empty() || !world->add(sbc)) {
            model->release();
            list->release();
            return fail(error, "no usable floor");
        }
    }
    uModel* unit = new uModel;
    if (!unit) {
        model->release();
        list->release();
        return fail(error, "no memory");
    }
    unit->mPos = {o.start[0], o.start[1], o.start[2], 0.0f};
    unit->mHeelHeight = o.heelHeight;
    unit->setModel(model);
    model->release();
    // The list goes into the slot named by bits 8-11 of the motion number, so 0x305 uses slot 3.
    // playMotion is given the whole number below.
    unit->setMotionList(list, (o.motionNo >> 8) & 0xF);
    list->release();
    // endJoint is an index, so the unit must have more joints than that. The loop reads this joint
    // without checking again.
    bool ok = unit->mJointNum > o.endJoint;
    if (!ok) fail(error, "no such end joint");
    if (ok && !unit->playMotion(o.motionNo, 0.0f, 0.0f, 1.0f, o.attr)) ok = fail(error, "no such motion");
    uChain* chain = nullptr;
    uCnsChain* chainCns = nullptr;
    // The chain comes in one of two forms. As a constraint it works inside the unit's joint pass;
    // as a unit of its own, further down, it moves after the figure. Both read the same file.
    if (ok && !o.chainPath.empty() && o.chainAsConstraint) {
        std::vector<uint8_t> chn = archiveEntry(arc, o.chainPath, rChain::DTI.getClassId());
        auto* res = new rChain;
        if (chn.empty() || !res->loadImage(chn.data(), uint32_t(chn.size()))) ok = fail(error, "no usable chain");
        chainCns = ok ? new uCnsChain : nullptr;
        if (chainCns) {
            chainCns->mScrCollision = world && o.chainOnFloor;
            // The model's first joint pass marks it usable before the chain measures its rest pose.
            unit->setBeFlag(cUnit::BE_ACTIVE);
            unit->uCoord::updateLocalMatrix();   // at its start place
            unit->updateWorldMatrix();
            std::vector<uint8_t> ccl = archiveEntry(arc, o.chainPath, rChainCollision::DTI.getClassId());
            // Shapes are an extra: a missing entry is no error, but one that is there and doesn't
            // load fails the probe.
            if (!ccl.empty() && o.chainShapes) {
                auto* shapes = new rChainCollision;
                if (!shapes->loadImage(ccl.data(), uint32_t(ccl.size()))) ok = fail(error, "no usable chain shapes");
                chainCns->mpColModel = unit;
                if (ok) chainCns->setCollision(shapes);
                shapes->release();
            }
            // The chain is set after the shapes and the model last, when the unit's matrices
            // already hold its start place.
            chainCns->setChain(res);
            chainCns->setModel(unit);
        }
        res->release();
    }
    if (ok && !o.chainPath.empty() && !o.chainAsConstraint) {
        std::vector<uint8_t> chn = archiveEntry(arc, o.chainPath, rChain::DTI.getClassId());
        auto* res = new rChain;
        if (chn.empty() || !res->loadImage(chn.data(), uint32_t(chn.size()))) ok = fail(error, "no usable chain");
        chain = ok ? new uChain : nullptr;
        if (ok && !chain) ok = fail(error, "no memory");
        if (chain) {
            chain->mpTargetModel = unit;
            chain->mScrCollision = world && o.chainOnFloor;
            // The chain's own shapes ride on the model's joints, when the archive has them.
            std::vector<uint8_t> ccl = archiveEntry(arc, o.chainPath, rChainCollision::DTI.getClassId());
            if (!ccl.empty() && o.chainShapes) {
                auto* shapes = new rChainCollision;
                if (!shapes->loadImage(ccl.data(), uint32_t(ccl.size()))) ok = fail(error, "no usable chain shapes");
                chain->mpColModel = unit;
                if (ok) chain->setCollision(shapes);
                shapes->release();
            }
            chain->setChain(res);
        }
        res->release();
    }
    std::unique_ptr<ProbeConstraints> cns;
    if (ok && o.constraints) {
        cns = std::make_unique<ProbeConstraints>();
        if (!cns->attach(arc, o.modelPath, *unit)) ok = fail(error, "no usable constraints");
    }
    // The flash: the schedule's control unit made by a unit manager of the
    // game's lines, its target the model (alive, as the control unit asks).
    std::unique_ptr<sUnit> flashUnits;
    if (ok && !o.flashPath.empty()) {
        // The manager first: a schedule loads only against the running manager's lines.
        flashUnits = std::make_unique<sUnit>(32, 32);
        std::vector<uint8_t> sdl = archiveEntry(arc, o.flashPath, rScheduler::DTI.getClassId());
        auto* schedule = new rScheduler;
        KxMemoryStream ss(sdl.data(), uint32_t(sdl.size()), KxMemoryStream::FLAG_READ);
        if (sdl.empty() || !schedule->load(&ss)) {
            ok = fail(error, "no usable flash schedule");
        } else {
            auto* player = new uScheduler;
            flashUnits->addUnit(16, player, nullptr);
            player->setScheduler(schedule);
            flashUnits->update();   // makes the track's units; frame 0 plays with the first update
            player->setPause(false);
            // Looked up by class and name. A missing track gives a negative index and a unit of
            // another class a null cast; both end in the same message.
            const int32_t at = player->findUnit(&uMaterialControl::DTI, "MaterialControl");
            auto* control = at >= 0 ? kxCast<uMaterialControl>(player->getUnit(uint32_t(at))) : nullptr;
            if (!control) ok = fail(error, "the flash schedule has no \"MaterialControl\" unit");
            else control->mpTarget = unit;
            unit->setBeFlag(cUnit::BE_ACTIVE);
        }
        schedule->release();
    }
    // The face: its pattern and curves at the model's path, on a unit that
    // moves after the model as the face's line does.
    std::unique_ptr<uFacial> face;
    // 0xFFFFFFFF means no face is wanted. A joint out of range clears ok, so the loads are skipped
    // while the two new resources are still released below.
    if (ok && o.faceJoint != 0xFFFFFFFFu) {
        if (o.faceJoint >= unit->mJointNum) ok = fail(error, "no such face joint");
        std::vector<uint8_t> fpt = archiveEntry(arc, o.modelPath, rFacialPattern::DTI.getClassId());
        std::vector<uint8_t> fca = archiveEntry(arc, o.modelPath, rFacialAnimation::DTI.getClassId());
        auto* pattern = new rFacialPattern;
        auto* anim = new rFacialAnimation;
        KxMemoryStream ps(fpt.data(), uint32_t(fpt.size()), KxMemoryStream::FLAG_READ);
        KxMemoryStream as(fca.data(), uint32_t(fca.size()), KxMemoryStream::FLAG_READ);
        if (ok && (fpt.empty() || fca.empty() || !pattern->load(&ps) || !anim->load(&as)))
            ok = fail(error, "no usable face at the model's path");
        if (ok) {
            face = std::make_unique<uFacial>();
            face->mpModel = unit;
            face->setPattern(pattern);
            face->setAnimation(anim);
            unit->setBeFlag(cUnit::BE_ACTIVE);
        }
        pattern->release();
        anim->release();
    }
    // The order within a frame matters: aim and motion changes first, then the figure, its face,
    // the chain and the flash, and the measurements last, so that they describe one finished pose.
    for (uint32_t i = 0; ok && i < o.frames; ++i) {
        ProbeFrame f;
        if (cns) cns->aimAt(o, i);
        f.update = i;
        if (i == o.stopFrame) unit->playMotion(o.stopMotionNo, 0.0f, 0.0f, 1.0f, o.attr);
        // Read before the move, so it is the frame this move starts from; at the stop frame it
        // already belongs to the new motion.
        f.frame = unit->mMotion[0].mNextFrame;
        // The constraint simulates inside the joint pass its move has asked for.
        if (chainCns) chainCns->move();
        unit->move();
        // The face on its line after the model's, before the chain: its pose
        // pass would put back what the chain swings.
        if (face) {
            face->move();
            // The turn about x in degrees, exact while the joint turns about that axis alone: x =
            // sin 15 and w = cos 15 give 30.
            const quaternion& q = unit->mJoint[o.faceJoint].mQuat;
            f.faceNod = 2.0f * std::atan2(q.x, q.w) * 57.29578f;
        }
        // At the stop frame the chain can be settled at once, so that its old swing doesn't run on
        // into the new motion's frames.
        if (chainCns && i == o.stopFrame && o.stabilizeAtStop) {
            chainCns->stabilize(64);
            f.stabilized = true;
        }
        if (chain) {
            chain->move();
            if (i == o.stopFrame && o.stabilizeAtStop) {
                chain->stabilize(64);
                f.stabilized = true;
            }
            // Comes after the settling, so that it works on the settled chain.
            chain->moveAfter();
        }
        if (flashUnits) {
            // One frame an update, as the model's own clock runs, whatever the main system measured.
            sMain* m = IMain();
            const float measured = m ? m->mDeltaTime : 1.0f;
            if (m) m->mDeltaTime = 1.0f;
            flashUnits->update();
            if (m) m->mDeltaTime = measured;
        }
        // Read after the flash has been updated, so the picture shows this frame's colour. Without
        // a material the factor keeps its initial value.
        if (nDraw::Material* body = unit->getMaterialInstance(0)) body->getBaseMapFactor(f.bodyFactor);
        const matrix44& w = unit->mJoint[o.endJoint].WorldMat;
        f.end[0] = w.m[3][0], f.end[1] = w.m[3][1], f.end[2] = w.m[3][2];
        if (world) f.endHeight = world->heightAboveGround(f.end);
        f.state = unit->mMotion[0].mState;
        for (int c = 0; c < 4; ++c) f.sequence[c] = unit->mMotion[0].mSequence[c];
        for (int k = 0; world && k < 2; ++k) {
            // A foot joint out of range is skipped, so a probe can follow one foot or none.
            if (o.footJoints[k] >= unit->mJointNum) continue;
            const uModel::Joint& J = unit->mJoint[o.footJoints[k]];
            const float p[3] = {J.WorldMat.m[3][0], J.WorldMat.m[3][1], J.WorldMat.m[3][2]};
            f.footHeight[k] = world->heightAboveGround(p);
            f.footBits[k] = uint8_t(J.mAttr & 0x06);
        }
        if (cns) cns->report(*unit, world.get(), f);
        // The caller sees the frame once it is fully measured, but before its pictures are written
        // and before it joins the results.
        if (o.onFrame) o.onFrame(*unit, f);
        for (int side = 0; world && !o.pngFolder.empty() && side < (o.pngSide ? 2 : 1); ++side) {
            std::vector<uint32_t> pixels;
            drawView(*world, *unit, o, side != 0, pixels, f.bodyFactor);
            char name[32];
            std::snprintf(name, sizeof name, side ? "/side-%04u.png" : "/walk-%04u.png", i);
            // A failed write ends the run after this frame, which still joins the results.
            if (!writeArgbPng(o.pngFolder + name, pixels, o.pngWidth, o.pngHeight))
                ok = fail(error, "a PNG frame cannot be written");
        }
        // Frames are added to what the caller's vector already holds.
        out.push_back(f);
    }
    // The extras go before the unit they point to. Those in smart pointers are reset by hand, as
    // they would otherwise last until the return, after the unit is deleted. The collision world
    // does last until then, so it outlives the chains that may touch it.
    delete chain;
    if (chainCns) {
        chainCns->kill();
        delete chainCns;
    }
    cns.reset();
    // The face holds a plain pointer to the unit, cleared before the face is destroyed.
    if (face) face->mpModel = nullptr;
    face.reset();
    if (flashUnits) flashUnits->reset();   // the control unit lets go of the model first
    flashUnits.reset();
    // The model and the lists in all slots are given up before the unit is deleted.
    unit->setModel(nullptr);
    for (uint32_t s = 0; s < uModel::kListSlots; ++s) unit->setMotionList(nullptr, s);
    delete unit;
    return ok;
}

} // namespace content
