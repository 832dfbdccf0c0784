/*
 * Implements the flat objects of a layout: nodes placed in the plane, coloured quads, textured
 * quads, and a root that controls the animation of its children. Property setters change position,
 * rotation or scale and mark the matrix dirty, and setMatrix() then builds mWorld from the
 * parent's matrix through compose(). Sizes and anchors stay out of the matrix: getAnchorRect()
 * turns them into a local rectangle that serves drawing, bounds and hit tests alike. Drawing sets
 * the world matrix and render states, builds four vertices with quad() and ends with the mask
 * switch.
 */
#include "engine/gui/cGUIObj2D.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/Draw.h"
#include "engine/gui/GUITables.h"
#include "engine/gui/rGUI.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_ABSTRACT(cGUIObj2D, cGUIObject)
KX_IMPLEMENT_CLASS(cGUIObjNull, cGUIObj2D)
KX_IMPLEMENT_CLASS(cGUIObjPolygon, cGUIObj2D)
KX_IMPLEMENT_CLASS(cGUIObjTexture, cGUIObjPolygon)
KX_IMPLEMENT_CLASS(cGUIObjChildAnimationRoot, cGUIObjNull)

namespace {
using kxprop::as;

template <int Axis>
void addPos(KxPropertyList* list, cGUIObj2D* self, const char* name) {
    // The accessors are plain function pointers and cannot capture anything, so the axis comes in
    // as a template argument. Writing goes through setPos() to get the dirty flag set.
    list->addAccessor(self, PT_F32, name, +[](void* o, uint32_t) { return as<cGUIObj2D>(o)->mPos[Axis]; },
                      +[](void* o, float v, uint32_t) { as<cGUIObj2D>(o)->setPos(Axis, v); });
}
template <int Axis>
void addScale(KxPropertyList* list, cGUIObjNull* self, const char* name) {
    // Same scheme as addPos(), with setScale() marking the matrix dirty.
    list->addAccessor(self, PT_F32, name, +[](void* o, uint32_t) { return as<cGUIObjNull>(o)->mScale[Axis]; },
                      +[](void* o, float v, uint32_t) { as<cGUIObjNull>(o)->setScale(Axis, v); });
}

bool sameColor(const color& a, const color& b) { return std::memcmp(&a, &b, 4) == 0; }

// A colour node over the corners in mask (bit i = corner i); it reads the
// first corner of the mask.
template <uint32_t Mask>
void addColor(KxPropertyList* list, cGUIObjPolygon* self, const char* name) {
    // Registers one property that covers one or several corners. Mask 12, for example, reads
    // corner 2 and writes corners 2 and 3.
    list->addAccessor(
        self, PT_COLOR, name,
        +[](void* o, void* scratch, uint32_t) -> const void* {
            const int first = Mask & 1 ? 0 : Mask & 2 ? 1 : Mask & 4 ? 2 : 3;
            // Copies into the caller's buffer, so the returned pointer is good only as long as
            // that buffer.
            std::memcpy(scratch, &as<cGUIObjPolygon>(o)->mColor[first], 4);
            return scratch;
        },
        +[](void* o, const void* v, uint32_t) {
            auto* p = as<cGUIObjPolygon>(o);
            color c;
            std::memcpy(&c, v, 4);
            const int first = Mask & 1 ? 0 : Mask & 2 ? 1 : Mask & 4 ? 2 : 3;
            // Mask & (Mask - 1) is nonzero for more than one corner. Writing back the colour just
            // read from a group therefore leaves its other corners alone instead of flattening a
            // gradient; a single corner is always written.
            if (sameColor(p->mColor[first], c) && (Mask & (Mask - 1)) != 0) return;
            for (int i = 0; i < 4; ++i)
                if (Mask & (1u << i)) p->mColor[i] = c;
        });
}
} // namespace

// ---- cGUIObj2D ------------------------------------------------------------------

void cGUIObj2D::setPos(int axis, float v) {
    // An unchanged value must not set the dirty flag, or a track that repeats its value would
    // force a new matrix each time.
    if (mPos[axis] == v) return;
    mPos[axis] = v;
    mFlags |= FLAG_MATRIX_DIRTY;
}

void cGUIObj2D::setRotationDegrees(float degrees) {
    // Degrees to radians, pi / 180: 90 becomes about 1.5708. The comparison below is made in
    // radians, the unit that is stored.
    const float r = degrees * 0.017453292f;
    if (mRot[2] == r) return;
    mRot[2] = r;
    mFlags |= FLAG_MATRIX_DIRTY;
}

void cGUIObj2D::createPropertyList(KxPropertyList* list) {
    cGUIObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "2D Property");
    addPos<0>(list, this, "PosX");
    addPos<1>(list, this, "PosY");
    addPos<2>(list, this, "PosZ");
    list->addAccessor(this, PT_F32, "Rotation", +[](void* o, uint32_t) { return as<cGUIObj2D>(o)->getRotationDegrees(); },
                      +[](void* o, float v, uint32_t) { as<cGUIObj2D>(o)->setRotationDegrees(v); });
    // Two 2-bit modes, decoded in getAnchorRect(). No dirty flag is needed, since the anchor does
    // not enter mWorld.
    list->addAccessor(this, PT_U32, "ControlPoint", +[](void* o, uint32_t) { return as<cGUIObj2D>(o)->mControlPoint; },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIObj2D>(o)->mControlPoint = v & 15; });
    list->addMarker(PT_GROUPEND, "");
}

// Builds the world matrix with the parent's scale applied along the child's own axes, where a
// plain matrix product would apply it along the parent's. With a parent scaled 2 by 1 and a child
// turned 90 degrees, the child's x axis still gets the 2, so a rotated child is stretched and not
// sheared.
void cGUIObj2D::compose(const matrix44& P, const float k[3]) {
    matrix44 L;
    L.setEulerXYZ({mRot[0], mRot[1], mRot[2], 0.0f}, {mPos[0], mPos[1], mPos[2], 0.0f});
    // The fourth position component weights the parent's translation in the last row: 1 takes it
    // over in full, 0 leaves it out.
    L.m[3][3] = mPos[3];
    float s[3], n[3][4];
    for (int i = 0; i < 3; ++i) {
        const float* r = P.m[i];
        const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        // A row shorter than 2^-23 cannot be normalised without dividing by almost nothing. It is
        // kept as it is with factor 1, so an axis scaled to zero stays collapsed.
        if (len < 1.0f / 8388608.0f) {
            s[i] = 1.0f;
            std::memcpy(n[i], r, sizeof n[i]);
        } else {
            s[i] = len;
            for (int c = 0; c < 4; ++c) n[i][c] = r[c] / len;
        }
    }
    // The object's own scale k enters these three rows only, so scaling an object does not shift
    // its position. Its children pick it up through the length of the rows.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            mWorld.m[i][c] = s[i] * k[i] *
                             (L.m[i][0] * n[0][c] + L.m[i][1] * n[1][c] + L.m[i][2] * n[2][c] + L.m[i][3] * P.m[3][c]);
    // Here each component takes the scale of the parent axis it lies on, as in a plain product: x
    // 10 under a parent scaled by 2 lands 20 away.
    for (int c = 0; c < 4; ++c)
        mWorld.m[3][c] = L.m[3][0] * s[0] * n[0][c] + L.m[3][1] * s[1] * n[1][c] + L.m[3][2] * s[2] * n[2][c] +
                         L.m[3][3] * P.m[3][c];
}

void cGUIObj2D::setMatrix(const matrix44& parent) {
    // No scale of its own, so the object shows just the scale it inherits.
    const float k[3] = {1, 1, 1};
    compose(parent, k);
}

rect cGUIObj2D::getRect() {
    // An object without a size reports an empty rectangle at its world position.
    const int32_t x = guiTrunc(mWorld.m[3][0]), y = guiTrunc(mWorld.m[3][1]);
    return {x, y, x, y};
}

// Places the size around the origin: mode 0 starts there, 1 is centred on it, 2 ends there, and 3
// leaves the span empty. Bits 0-1 serve the horizontal, bits 2-3 the vertical. Control point 5
// centres both, so 100 by 50 gives -50 to 50 and -25 to 25.
rect cGUIObj2D::getAnchorRect(const size& s) const {
    rect r{0, 0, 0, 0};
    const auto span = [](uint32_t mode, int32_t len, int32_t& lo, int32_t& hi) {
        if (mode == 0) lo = 0, hi = len;
        else if (mode == 1) lo = -(len / 2), hi = len / 2;
        else if (mode == 2) lo = -len, hi = 0;
    };
    span(mControlPoint & 3, s.width, r.left, r.right);
    span((mControlPoint >> 2) & 3, s.height, r.top, r.bottom);
    return r;
}

void cGUIObj2D::getCorners(const size& s, vector3 out[4]) const {
    const rect r = getAnchorRect(s);
    // Runs around the outline, left top, left bottom, right bottom, right top, so that neighbours
    // in the array share an edge. isInsideCorners() depends on this; the vertex order in quad() is
    // a different one.
    const float xy[4][2] = {{float(r.left), float(r.top)},
                            {float(r.left), float(r.bottom)},
                            {float(r.right), float(r.bottom)},
                            {float(r.right), float(r.top)}};
    for (int i = 0; i < 4; ++i) out[i] = transformPoint({xy[i][0], xy[i][1], 0.0f, 0.0f}, mWorld);
}

rect cGUIObj2D::getBoundingRect(const size& s) const {
    vector3 c[4];
    getCorners(s, c);
    // Starts from a real corner, since starting from zero would pull the origin into the bounds.
    float l = c[0].x, t = c[0].y, r = c[0].x, b = c[0].y;
    for (int i = 1; i < 4; ++i) {
        l = std::fmin(l, c[i].x), r = std::fmax(r, c[i].x);
        t = std::fmin(t, c[i].y), b = std::fmax(b, c[i].y);
    }
    return {guiTrunc(l), guiTrunc(t), guiTrunc(r), guiTrunc(b)};
}

// Walks the four edges and asks whether the point lies behind the start of one, measured along
// that edge. For a rectangle, opposite edges bound both sides: with x from 0 to 10, a point at 12
// gives (12 - 10) * -10 = -20 on the top edge and is outside. A point on the border gives 0 and
// counts as inside. p must hold three floats.
bool cGUIObj2D::isInsideCorners(const vector3 c[4], const float* p) {
    for (int i = 0; i < 4; ++i) {
        const vector3& a = c[i];
        const vector3& b = c[(i + 1) & 3];
        const float d = (p[0] - a.x) * (b.x - a.x) + (p[1] - a.y) * (b.y - a.y) + (p[2] - a.z) * (b.z - a.z);
        if (d < 0.0f) return false;
    }
    return true;
}

// ---- cGUIObjNull ------------------------------------------------------------------

void cGUIObjNull::setScale(int axis, float v) {
    if (mScale[axis] == v) return;
    mScale[axis] = v;
    mFlags |= FLAG_MATRIX_DIRTY;
}

void cGUIObjNull::createPropertyList(KxPropertyList* list) {
    cGUIObj2D::createPropertyList(list);
    list->addMarker(PT_GROUP, "Null Property");
    addScale<0>(list, this, "SclX");
    addScale<1>(list, this, "SclY");
    list->addMarker(PT_GROUPEND, "");
}

void cGUIObjNull::setMatrix(const matrix44& parent) { compose(parent, mScale); }

// ---- cGUIObjPolygon ---------------------------------------------------------------

void cGUIObjPolygon::createPropertyList(KxPropertyList* list) {
    cGUIObj2D::createPropertyList(list);
    list->addMarker(PT_GROUP, "Polygon Property");
    // Bit 0 is left top, bit 1 right top, bit 2 left bottom, bit 3 right bottom. The groups below
    // combine them: 3 is the upper edge, 12 the lower, 5 the left, 10 the right.
    addColor<1>(list, this, "VertexColorLT");
    addColor<2>(list, this, "VertexColorRT");
    addColor<4>(list, this, "VertexColorLB");
    addColor<8>(list, this, "VertexColorRB");
    addColor<3>(list, this, "VertexColorUp");
    addColor<12>(list, this, "VertexColorDown");
    addColor<5>(list, this, "VertexColorLeft");
    addColor<10>(list, this, "VertexColorRight");
    addColor<15>(list, this, "VertexColor");
    list->addAccessor(this, PT_U32, "BlendState", +[](void* o, uint32_t) { return as<cGUIObjPolygon>(o)->getBlendState(); },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIObjPolygon>(o)->setBlendState(v); });
    // Writing the size needs no dirty flag, because the rectangle is worked out from it whenever
    // it is needed.
    list->addAccessor(
        this, PT_SIZE, "Size",
        +[](void* o, void* scratch, uint32_t) -> const void* {
            std::memcpy(scratch, &as<cGUIObjPolygon>(o)->mSize, sizeof(size));
            return scratch;
        },
        +[](void* o, const void* v, uint32_t) { std::memcpy(&as<cGUIObjPolygon>(o)->mSize, v, sizeof(size)); });
    list->addAccessor(this, PT_BOOL, "Reverse", +[](void* o, uint32_t) -> uint8_t { return as<cGUIObjPolygon>(o)->getReverse(); },
                      +[](void* o, uint8_t v, uint32_t) { as<cGUIObjPolygon>(o)->setReverse(v != 0); });
    list->addAccessor(this, PT_U32, "Mask", +[](void* o, uint32_t) { return as<cGUIObjPolygon>(o)->getMask(); },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIObjPolygon>(o)->setMask(v); });
    list->addMarker(PT_GROUPEND, "");
}

bool cGUIObjPolygon::hitTest(const float* point) {
    vector3 c[4];
    // The corners carry the world matrix, so the point has to be in the same space.
    getCorners(mSize, c);
    return isInsideCorners(c, point);
}

// Fills the vertices in local coordinates; the world matrix set by the caller places them. uv is
// indexed by corner, not by output position.
void cGUIObjPolygon::quad(nGUI::GUIVertex out[4], const float uv[4][2]) const {
    const rect r = getAnchorRect(mSize);
    const float x[4] = {float(r.left), float(r.right), float(r.left), float(r.right)};
    const float y[4] = {float(r.top), float(r.top), float(r.bottom), float(r.bottom)};
    // Reverse keeps the picture and turns the winding.
    static const int kOrder[2][4] = {{LT, RT, LB, RB}, {RT, LT, RB, LB}};
    const int* order = kOrder[getReverse() ? 1 : 0];
    for (int i = 0; i < 4; ++i) {
        // Position, colour and texture coordinate are all fetched by the same corner index, so a
        // changed order cannot mix them up.
        const int c = order[i];
        out[i] = {x[c], y[c], mColor[c], uv[c][0], uv[c][1]};
    }
}

void cGUIObjPolygon::maskSwitch(nGUI::Draw& d) const {
    if (getMask() == 1) d.setMaskTest(false);
    else if (getMask() == 2) d.setMaskTest(true);
}

void cGUIObjPolygon::beginDraw(nGUI::Draw& d) {
    // Must be matched by endDraw(). Both read the mask anew, so changing it between the two calls
    // would leave begin and end unbalanced.
    if (getMask() == 1 || getMask() == 2) d.beginMask();
}

void cGUIObjPolygon::endDraw(nGUI::Draw& d) {
    if (getMask() == 1 || getMask() == 2) d.endMask();
}

void cGUIObjPolygon::draw(nGUI::Draw& d) {
    d.setWorldMatrix(mWorld);
    d.setBlendState(nGUI::GUIBlendStateTable(getBlendState()));
    d.setShaderMode(0);
    // No texture is set in this path, so the coordinates are simply zero.
    static const float kZero[4][2] = {};
    nGUI::GUIVertex v[4];
    quad(v, kZero);
    d.drawQuad(v);
    // Comes after the quad, so the switch applies to what is drawn next and not to this quad.
    maskSwitch(d);
}

// ---- cGUIObjTexture ---------------------------------------------------------------

void cGUIObjTexture::setTextureId(uint32_t id) {
    if (!mpGUI) {
        // Storing -1 makes a later call with the same identifier look the texture up once a GUI is
        // present, instead of stopping at the comparison below.
        mTexture = -1;
        return;
    }
    if (int32_t(id) == mTexture) return;
    mTexture = int32_t(id);
    mpTextureEntry = mpGUI->findTexture(id);
}

void cGUIObjTexture::createPropertyList(KxPropertyList* list) {
    cGUIObjPolygon::createPropertyList(list);
    list->addMarker(PT_GROUP, "Texture Property");
    list->addAccessor(this, PT_U32, "SamplerState", +[](void* o, uint32_t) { return as<cGUIObjTexture>(o)->mSamplerState; },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIObjTexture>(o)->mSamplerState = v & 15; });
    list->addAccessor(this, PT_U32, "Texture", +[](void* o, uint32_t) { return uint32_t(as<cGUIObjTexture>(o)->mTexture); },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIObjTexture>(o)->setTextureId(v); });
    list->addAccessor(
        this, PT_RECT, "mTextureRect",
        +[](void* o, void* scratch, uint32_t) -> const void* {
            std::memcpy(scratch, &as<cGUIObjTexture>(o)->mTextureRect, sizeof(rect));
            return scratch;
        },
        +[](void* o, const void* v, uint32_t) { std::memcpy(&as<cGUIObjTexture>(o)->mTextureRect, v, sizeof(rect)); });
    list->addMarker(PT_GROUPEND, "");
}

void cGUIObjTexture::draw(nGUI::Draw& d) {
    // The texture may not be there, in which case nothing is drawn and no render state is touched.
    if (!mpGUI || !mpTextureEntry || !mpTextureEntry->mpTexture) return;
    const rTexture* tex = mpTextureEntry->mpTexture;
    d.setWorldMatrix(mWorld);
    d.setTexture(shobj::kGuiTexture, tex->getTexture());
    const float r[4] = {float(mpTextureEntry->mRect[0]), float(mpTextureEntry->mRect[1]),
                        float(mpTextureEntry->mRect[2]), float(mpTextureEntry->mRect[3])};
    d.setTextureRect(r, tex->mInvWidth, tex->mInvHeight);
    d.setBlendState(nGUI::GUIBlendStateTable(getBlendState()));
    d.setSamplerState(shobj::kGuiSamplerSlot, nGUI::GUISamplerStateTable(mSamplerState));
    // States 1 and 3 select kGuiStage for the second sampler slot, and the others the one after
    // it.
    const bool first = mSamplerState == 1 || mSamplerState == 3;
    d.setSamplerState(shobj::kGuiSamplerSlot2, shobj::kGuiStage + (first ? 0 : 1));
    d.setShaderMode(1);
    // Half a texel inward for the filtered states, so that no neighbour bleeds in.
    const float in = mSamplerState <= 1 ? 0.5f : 0.0f;
    const rect& t = mTextureRect;
    // The inset goes towards the middle on every side: a rectangle from 0 to 32 is sampled from
    // 0.5 to 31.5 for states 0 and 1.
    const float uv[4][2] = {{float(t.left) + in, float(t.top) + in},
                            {float(t.right) - in, float(t.top) + in},
                            {float(t.left) + in, float(t.bottom) - in},
                            {float(t.right) - in, float(t.bottom) - in}};
    nGUI::GUIVertex v[4];
    quad(v, uv);
    d.drawQuad(v);
    maskSwitch(d);
}

// ---- cGUIObjChildAnimationRoot ----------------------------------------------------

void cGUIObjChildAnimationRoot::createPropertyList(KxPropertyList* list) {
    cGUIObjNull::createPropertyList(list);
    list->addMarker(PT_GROUP, "ChildAnimation");
    list->addField(this, PT_BOOL, "ChildAnimPlay", &mChildAnimPlay);
    KxPropertyNode n;
    // An event, not a stored value: the frame comes in as the argument and goes straight to
    // jumpChildren(). PF_NOSAVE marks it as nothing to save.
    n.initAccessor(this, PT_EVENT32, "ChildAnimFrame",
                   kxPropFn(+[](void* o, uint32_t arg) { as<cGUIObjChildAnimationRoot>(o)->jumpChildren(arg); }), nullptr,
                   PF_NOSAVE, nullptr, nullptr);
    list->addProperty(n);
    list->addMarker(PT_GROUPEND, "");
}

void cGUIObjChildAnimationRoot::updateTree(float dt) {
    if (mChildAnimPlay) {
        cGUIObject::updateTree(dt);
        return;
    }
    // While child animation is off, this node alone advances and the tree below is not visited, so
    // the children hold their frame. A fixed frame turns the step into 0.
    advance(getFlag(FLAG_FIXFRAME) ? 0.0f : dt);
}

void cGUIObjChildAnimationRoot::jumpChildren(uint32_t frame) {
    // The cast restores negative frames from the unsigned argument: 0xFFFFFFFF becomes -1.
    const float f = float(int32_t(frame));
    for (cGUIObject* c = mpChild; c; c = c->mpNext) {
        c->jumpToFrame(f, 1);
        // The direct children were moved by the call above, so the subtree jump starts one level
        // lower.
        for (cGUIObject* g = c->mpChild; g; g = g->mpNext) g->jumpSubtreeToFrame(f);
    }
}
