/*
 * Publishes the variables' id, current, previous and initial values as named properties, and the
 * integer's steps as events, so code that knows only the property list can use them.
 */
#include "engine/gui/cGUIVariable.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_ABSTRACT(cGUIVariable, KxObject)
KX_IMPLEMENT_CLASS(cGUIVarInt, cGUIVariable)
KX_IMPLEMENT_CLASS(cGUIVarFloat, cGUIVariable)

void cGUIVariable::createPropertyList(KxPropertyList* list) { list->addField(this, PT_U32, "Id", &mId); }

void cGUIVarInt::createPropertyList(KxPropertyList* list) {
    cGUIVariable::createPropertyList(list);
    // The number travels as raw 32 bits, so -1 passes through as 0xFFFFFFFF and is cast back.
    // Writing goes through setValue, which keeps the previous value in step.
    list->addAccessor(this, PT_S32, "Value", +[](void* o, uint32_t) { return uint32_t(static_cast<cGUIVarInt*>(o)->mValue); },
                      +[](void* o, uint32_t v, uint32_t) { static_cast<cGUIVarInt*>(o)->setValue(int32_t(v)); });
    // The empty setter makes a write to this property do nothing.
    list->addAccessor(this, PT_S32, "OldValue",
                      +[](void* o, uint32_t) { return uint32_t(static_cast<cGUIVarInt*>(o)->mOldValue); },
                      +[](void*, uint32_t, uint32_t) {});
    list->addField(this, PT_S32, "InitValue", &mInitValue);
}

void cGUIVarInt::appendEvents(KxPropertyList* list) {
    list->addEvent(this, "increment", +[](void* o) { static_cast<cGUIVarInt*>(o)->increment(); });
    list->addEvent(this, "decrement", +[](void* o) { static_cast<cGUIVarInt*>(o)->decrement(); });
}

const char* const* cGUIVarInt::getEventDescriptions() {
    // The texts must stay in the order in which appendEvents adds the events, first +1, then -1.
    static const char* const kTexts[2] = {"現在の値を＋１する", "現在の値を－１する"};
    return kTexts;
}

void cGUIVarFloat::createPropertyList(KxPropertyList* list) {
    cGUIVariable::createPropertyList(list);
    list->addAccessor(this, PT_F32, "Value", +[](void* o, uint32_t) { return static_cast<cGUIVarFloat*>(o)->mValue; },
                      +[](void* o, float v, uint32_t) { static_cast<cGUIVarFloat*>(o)->setValue(v); });
    list->addAccessor(this, PT_F32, "OldValue", +[](void* o, uint32_t) { return static_cast<cGUIVarFloat*>(o)->mOldValue; },
                      +[](void*, float, uint32_t) {});
    // A plain field: writing it leaves the current value alone.
    list->addField(this, PT_F32, "InitValue", &mInitValue);
}
