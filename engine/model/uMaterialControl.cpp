/*
 * Reads and writes settings of another model's material instances through a fixed array of
 * controllers that offer them as properties. A property accessor calls its controller, which gets
 * the model from its owner and walks the instances matching its control id. Getters answer from
 * one matching instance, while setters write to every match. The values live in the instances and
 * are not cached here, so without a usable target getters return defaults and setters change
 * nothing.
 */
#include "engine/model/uMaterialControl.h"

#include "engine/core/KxPropertyList.h"
#include "engine/model/uBaseModel.h"
#include "engine/scene/nDrawMaterial.h"

KX_IMPLEMENT_CLASS(uMaterialControl, cUnit)
KX_IMPLEMENT_CLASS_FLAGS(uMaterialControl::Controller, KxObject, "uMaterialControl::Controller", 0)

namespace {

using Ctl = uMaterialControl::Controller;
const Ctl* asCtl(void* o) { return static_cast<const Ctl*>(o); }

// The value is written to the caller's scratch space, which must hold four floats, and the
// returned pointer lasts only as long as that space.
const void* mcGetFactor(void* o, void* scratch, uint32_t) {
    asCtl(o)->getBaseMapFactor(static_cast<float*>(scratch));
    return scratch;
}
void mcSetFactor(void* o, const void* v, uint32_t) { asCtl(o)->setBaseMapFactor(static_cast<const float*>(v)); }

// The offset number is a template argument because the accessor's own index parameter is not used
// for it; each property gets its own function.
template <uint32_t N>
const void* mcGetUV(void* o, void* scratch, uint32_t) {
    asCtl(o)->getUVOffset(N, static_cast<float*>(scratch));
    return scratch;
}
template <uint32_t N>
void mcSetUV(void* o, const void* v, uint32_t) {
    asCtl(o)->setUVOffset(N, static_cast<const float*>(v));
}

template <uint32_t N>
float mcGetFrame(void* o, uint32_t) {
    return asCtl(o)->getFrame(N);
}
template <uint32_t N>
void mcSetFrame(void* o, float v, uint32_t) {
    asCtl(o)->setFrame(N, v);
}

} // namespace

uMaterialControl::uMaterialControl() {
    // Controllers reach the target through mpOwner, and without it findMaterial finds nothing.
    for (Controller& c : mController) c.mpOwner = this;
}

uBaseModel* uMaterialControl::getModel() const {
    return mpTarget && mpTarget->isKindOf(&uBaseModel::DTI) ? mpTarget : nullptr;
}

void uMaterialControl::move() {
    if (mpTarget && mpTarget->getBeFlag() != BE_NEW && mpTarget->getBeFlag() != BE_ACTIVE) mpTarget = nullptr;
}

void uMaterialControl::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addClassRef<uBaseModel>(this, "mpTarget", &mpTarget, PF_REFONLY);
    list->addMarker(PT_GROUP, "Controller", 6);
    list->addField(this, PT_CLASS, "mController", &mController[0], PF_ARRAY, kControllers);
}

nDraw::Material* uMaterialControl::Controller::findMaterial(uint32_t from, uint32_t* index) const {
    const uBaseModel* model = mpOwner ? mpOwner->getModel() : nullptr;
    if (!model) return nullptr;
    for (uint32_t i = from; i < model->mMaterialInstanceNum; ++i) {
        nDraw::Material* m = model->getMaterialInstance(i);
        // A negative control id accepts any instance, and empty slots are passed over. The index
        // is written only on a match, which lets forEachMaterial go on at index + 1. With ids 5,
        // 7, 5 and mControlID 5, the calls give index 0, then 2, then null.
        if (!m || (mControlID >= 0 && m->getControlId() != uint32_t(mControlID))) continue;
        *index = i;
        return m;
    }
    return nullptr;
}

void uMaterialControl::Controller::getBaseMapFactor(float* out) const {
    uint32_t i = 0;
    if (nDraw::Material* m = findMaterial(0, &i)) {
        m->getBaseMapFactor(out);
        return;
    }
    // With no matching instance the factor is 1 in all four parts, so a reader still gets defined
    // values.
    out[0] = out[1] = out[2] = out[3] = 1.0f;
}

void uMaterialControl::Controller::setBaseMapFactor(const float* factor) const {
    forEachMaterial([&](nDraw::Material* m) {
        m->setBaseMapFactor(factor);
        // Answering false keeps the walk going, so the factor reaches each matching instance and
        // not just the first.
        return false;
    });
}

void uMaterialControl::Controller::getUVOffset(uint32_t n, float* out) const {
    // Zeroed first, so the result is defined when no matching instance has the constant.
    out[0] = out[1] = 0.0f;
    forEachMaterial([&](nDraw::Material* m) {
        const float* c = m->findConstant(kUVOffsetHandle[n % 3]);
        if (c) out[0] = c[0], out[1] = c[1];
        // Stops at the first instance that has the constant; matching instances without it are
        // passed over.
        return c != nullptr;
    });
}

void uMaterialControl::Controller::setUVOffset(uint32_t n, const float* uv) const {
    forEachMaterial([&](nDraw::Material* m) {
        // Only the first two floats are written, so whatever follows them in the constant is kept.
        // The modulo keeps n inside the table of three handles.
        if (float* c = m->findConstant(kUVOffsetHandle[n % 3])) c[0] = uv[0], c[1] = uv[1];
        return false;
    });
}

float uMaterialControl::Controller::getFrame(uint32_t n) const {
    uint32_t i = 0;
    const nDraw::Material* m = findMaterial(0, &i);
    // The first matching instance answers for the whole group, and 0 stands for no match.
    return m ? m->getAnimFrame(n) : 0.0f;
}

void uMaterialControl::Controller::setFrame(uint32_t n, float frame) const {
    forEachMaterial([&](nDraw::Material* m) {
        m->setAnimFrame(n, frame);
        return false;
    });
}

void uMaterialControl::Controller::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_S32, "mControlID", &mControlID);
    list->addMarker(PT_GROUP, "Common", 6);
    list->addAccessor(this, PT_VECTOR4, "BaseMapFactor", &mcGetFactor, &mcSetFactor, PF_ACCESSOR);
    list->addAccessor(this, PT_FLOAT2, "UVOffset0", &mcGetUV<0>, &mcSetUV<0>, PF_ACCESSOR);
    list->addAccessor(this, PT_FLOAT2, "UVOffset1", &mcGetUV<1>, &mcSetUV<1>, PF_ACCESSOR);
    list->addAccessor(this, PT_FLOAT2, "UVOffset2", &mcGetUV<2>, &mcSetUV<2>, PF_ACCESSOR);
    list->addMarker(PT_GROUP, "Animation", 6);
    list->addAccessor(this, PT_F32, "Frame0", &mcGetFrame<0>, &mcSetFrame<0>, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "Frame1", &mcGetFrame<1>, &mcSetFrame<1>, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "Frame2", &mcGetFrame<2>, &mcSetFrame<2>, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "Frame3", &mcGetFrame<3>, &mcSetFrame<3>, PF_ACCESSOR);
}
