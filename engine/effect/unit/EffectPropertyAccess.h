// Property accessors of the effect units' shared members: mode bits, the
// sleep mode, the time rates, the timer, the loop frames and the bit
// fields of the two control words. T is the unit class the list is built
// for (the owner pointer is a T).
#pragma once
#include "engine/effect/unit/uBaseEffect.h"

namespace effectprop {

template <class T, uint32_t Bit>
uint8_t getMode(void* o, uint32_t) {
    return static_cast<T*>(o)->hasMode(Bit) ? 1 : 0;
}
template <class T, uint32_t Bit>
void setMode(void* o, uint8_t v, uint32_t) {
    static_cast<T*>(o)->setModeBit(Bit, v != 0);
}
template <class T>
uint8_t getSleep(void* o, uint32_t) {
    return static_cast<T*>(o)->isSleepMode() ? 1 : 0;
}
template <class T>
void setSleep(void* o, uint8_t v, uint32_t) {
    static_cast<T*>(o)->setSleepMode(v != 0);
}
template <class T>
float getCoef(void* o, uint32_t) {
    return static_cast<T*>(o)->mDeltaTimeCoef;
}
template <class T>
void setCoef(void* o, float v, uint32_t) {
    static_cast<T*>(o)->setDeltaTimeCoef(v);
}
template <class T>
uint32_t getTimer(void* o, uint32_t) {
    return static_cast<T*>(o)->mTimer;
}
template <class T>
void setTimer(void* o, uint32_t v, uint32_t) {
    static_cast<T*>(o)->setTimer(v);
}
template <class T>
uint32_t getLoop(void* o, uint32_t) {
    return static_cast<T*>(o)->mLoopFrame;
}
template <class T>
void setLoop(void* o, uint32_t v, uint32_t) {
    static_cast<T*>(o)->setLoopFrame(v);
}
// Word 0 is control word A, 1 control word B.
template <class T, int Word, uint32_t Shift, uint32_t Mask>
uint32_t getField(void* o, uint32_t) {
    const T* e = static_cast<T*>(o);
    return ((Word == 0 ? e->mControlA : e->mControlB) >> Shift) & Mask;
}
template <class T, int Word, uint32_t Shift, uint32_t Mask>
void setField(void* o, uint32_t v, uint32_t) {
    T* e = static_cast<T*>(o);
    uint32_t& w = Word == 0 ? e->mControlA : e->mControlB;
    w = (w & ~(Mask << Shift)) | ((v & Mask) << Shift);
}

} // namespace effectprop
