#include "content/SampleFigureWriter.h"

#include "content/MrlWriter.h"
#include "content/SampleFigure.h"
#include "content/SdlWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/app/rScheduler.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/model/motion/rFacialAnimation.h"
#include "engine/model/rFacialPattern.h"
#include "engine/model/rModel.h"
#include "engine/model/uMaterialControl.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"

#include <cmath>

namespace content {

// The handle of a system table object: its name part and index.
uint32_t systemShaderHandle(uint32_t index) {
    const std::vector<MfxObject> table = systemShaderTable();
    if (index >= table.size() || !table[index].present) return 0;
    return (crc32Update(table[index].name.c_str(), 0xFFFFFFFFu) & 0xFFFFF) << 12 | index;
}

namespace {

// Model-space rest position of every joint.
void jointPositions(float out[][3]) {
    for (uint32_t i = 0; i < kSampleFigureJointNum; ++i) {
        const SampleFigureJoint& j = kSampleFigureJoints[i];
        const float* p = j.parent == kFigureRoot ? nullptr : out[j.parent];
        out[i][0] = j.x + (p ? p[0] : 0.0f);
        out[i][1] = j.y + (p ? p[1] : 0.0f);
        out[i][2] = j.z + (p ? p[2] : 0.0f);
    }
}

ModBounds boundsOf(const float c[3], float r) {
    ModBounds b;
    for (int k = 0; k < 3; ++k) {
        b.sphere[k] = c[k];
        b.min[k] = c[k] - r;
        b.max[k] = c[k] + r;
        b.obb[12 + k] = c[k];
        b.extent[k] = r;
    }
    b.sphere[3] = r * 1.7320508f;
    return b;
}

} // namespace

ModModel sampleFigureModel() {
    ModModel m;
    float pos[kSampleFigureJointNum][3];
    jointPositions(pos);
    for (uint32_t i = 0; i < kSampleFigureJointNum; ++i) {
        const SampleFigureJoint& s = kSampleFigureJoints[i];
        ModJoint j;
        j.number = s.number;
        j.parent = s.parent;
        j.symmetry = s.symmetry;
        j.radius = 6.0f;
        j.length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        j.offset[0] = s.x, j.offset[1] = s.y, j.offset[2] = s.z;
        j.rest[12] = s.x, j.rest[13] = s.y, j.rest[14] = s.z;
        j.invBind[12] = -pos[i][0], j.invBind[13] = -pos[i][1], j.invBind[14] = -pos[i][2];
        m.joints.push_back(j);
    }
    m.materials = {"body", "flag"};
    const uint32_t skinned = 1u << 3;   // one weight per vertex
    // The near body: a box at every joint.
    ModPrimitive body;
    body.vertexDecl = shobj::kQuadFormat;
    body.flags = uint8_t(1 | skinned);
    body.partId = kFigurePartBody;
    body.lodMask = 1;
    body.firstIndex = uint32_t(m.indices.size());
    const float half[3] = {4.0f, 4.0f, 4.0f};
    for (uint32_t i = 0; i < kSampleFigureJointNum; ++i) appendBox(m, pos[i], half, 0xFF80C0E0u);
    body.indexCount = uint32_t(m.indices.size()) - body.firstIndex;
    const float centre[3] = {0.0f, 95.0f, -20.0f};
    body.bounds = {boundsOf(centre, 70.0f)};
    // Far away: hips, chest and head only.
    ModPrimitive far = body;
    far.partId = kFigurePartBodyFar;
    far.lodMask = 2 | 4;
    far.firstIndex = uint32_t(m.indices.size());
    const float bigger[3] = {10.0f, 10.0f, 10.0f};
    for (uint32_t i : {kFigureHips, 2u, kFigureHead}) appendBox(m, pos[i], bigger, 0xFF80C0E0u);
    far.indexCount = uint32_t(m.indices.size()) - far.firstIndex;
    // The flag in the right hand, shown while the wave's channel says so.
    ModPrimitive flag;
    flag.vertexDecl = shobj::kQuadFormat;
    flag.flags = uint8_t(1 | skinned | 4);
    flag.partId = kFigurePartFlag;
    flag.material = 1;
    flag.lodMask = 7;
    flag.subKey = 1;
    flag.firstIndex = uint32_t(m.indices.size());
    const float cloth[3] = {1.0f, 8.0f, 6.0f};
    const float at[3] = {pos[kFigureHandR][0], pos[kFigureHandR][1] + 10.0f, pos[kFigureHandR][2]};
    appendBox(m, at, cloth, 0xFF2020E0u);
    flag.indexCount = uint32_t(m.indices.size()) - flag.firstIndex;
    flag.bounds = {boundsOf(at, 8.0f)};
    m.primitives = {body, far, flag};
    m.sphere[0] = 0.0f, m.sphere[1] = 95.0f, m.sphere[2] = -20.0f, m.sphere[3] = 110.0f;
    m.boxMin[0] = -75.0f, m.boxMin[1] = 0.0f, m.boxMin[2] = -75.0f;
    m.boxMax[0] = 75.0f, m.boxMax[1] = 170.0f, m.boxMax[2] = 25.0f;
    m.lod[0] = 600;
    m.lod[1] = 1500;
    return m;
}

// The file flag word's bit that has the scene's fog fall on a material.
constexpr uint32_t kMaterialTakesFog = 1u << 28;

std::vector<uint8_t> plainBodyMaterial(bool fogged) {
    MrlMaterial body;
    body.classId = nDraw::MaterialStd::DTI.getClassId();
    body.name = "body";
    body.rasterizer = systemShaderHandle(shobj::kRasterQuad);
    if (fogged) body.flags |= kMaterialTakesFog;
    return writeMrl(kSystemRendererId, {}, {body});
}

std::vector<uint8_t> sampleFigureMaterials(bool fogged) {
    MrlMaterial body, flag;
    body.classId = nDraw::MaterialStd::DTI.getClassId();
    body.name = "body";
    // The rasterizer every material starts with; handle 0 names no state.
    body.rasterizer = systemShaderHandle(shobj::kRasterQuad);
    flag = body;
    // The base-map factor a control unit flashes, neutral at rest.
    body.flags = kSampleFigureBodyControlId;
    body.params = {{1, nDraw::Material::kColorHandle, 0, {1.0f, 1.0f, 1.0f, 0.0f}},
                   {1, nDraw::Material::kAlphaHandle, 0, {1.0f, 0.0f, 0.0f, 0.0f}}};
    flag.name = "flag";
    flag.colour[1] = 0.2f;
    flag.colour[2] = 0.2f;
    if (fogged) body.flags |= kMaterialTakesFog, flag.flags |= kMaterialTakesFog;
    return writeMrl(kSystemRendererId, {}, {body, flag});
}

// The materials first: a model binds its materials when it is loaded, and an
// archive read in one pass has only the entries before it by then.
bool addSampleFigure(ArcWriter& arc) {
    return arc.add(kSampleFigurePath, &rMaterial::DTI, sampleFigureMaterials()) &&
           arc.add(kSampleFigurePath, &rModel::DTI, writeMod(sampleFigureModel()));
}

bool addSampleFigureFlash(ArcWriter& arc) { return arc.add(kSampleFigureFlashPath, &rScheduler::DTI, sampleFigureFlash()); }

std::vector<uint8_t> sampleFigureFlash() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(20);
    const uint32_t unit = w.addUnit("MaterialControl", &uMaterialControl::DTI, 20);
    const uint32_t first = w.addMember("mController", unit, PT_CLASS, 0);
    w.addInteger("mControlID", first, PT_S32, {{0, 0}}, {int32_t(kSampleFigureBodyControlId)});
    w.addFloat4("BaseMapFactor", first, PT_VECTOR4, {{0, 3}, {4, 3}, {12, 3}},
                {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.1f, 0.1f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
    return w.build();
}

std::vector<FptEntry> sampleFigureFacePattern() {
    const float nod = 0.3f, turn = 0.2f;
    const std::vector<float> none = {0.0f, 0.0f, 0.0f, 1.0f};
    FptEntry head{3, 0, kSampleFigureJoints[kFigureHead].number,
                  {none, {std::sin(nod / 2), 0.0f, 0.0f, std::cos(nod / 2)}, none}};
    FptEntry chest{3, 0, kSampleFigureJoints[2].number, {none, none, {0.0f, std::sin(turn / 2), 0.0f, std::cos(turn / 2)}}};
    return {head, chest};
}

FcaAnimation sampleFigureFaceAnimation() {
    FcaAnimation a;
    a.frameNum = 30;
    a.eyeOff = true;
    a.tracks.resize(6);
    // The nod rises and falls; the turn holds its second half.
    a.tracks[4].keys = {{0, 2, 0.0f}, {15, 2, 1.0f}, {30, 2, 0.0f}};
    a.tracks[5].keys = {{0, 1, 0.0f}, {15, 1, 1.0f}};
    return a;
}

bool addSampleFigureFace(ArcWriter& arc) {
    return arc.add(kSampleFigurePath, &rFacialPattern::DTI, writeFpt(sampleFigureFacePattern())) &&
           arc.add(kSampleFigurePath, &rFacialAnimation::DTI, writeFca(sampleFigureFaceAnimation()));
}

} // namespace content
