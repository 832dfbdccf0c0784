/*
 * Runs a job's three steps in order and then forgets its buffers, so the blocks have to be
 * declared again before the next run.
 */
#include "engine/physics/CoprocessorObject.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_ABSTRACT(CoprocessorObject, KxObject)

const char* const CoprocessorObject::kSyncPointNames[6] = {"SP_FRAME_ENTRY",      "SP_BEFORE_MOVE",
                                                           "SP_BEFORE_SYNC",      "SP_BEFORE_MOVEAFTER",
                                                           "SP_BEFORE_DRAW",      "SP_BEFORE_RENDERING"};
// Each value equals its index, and kSyncPointNames has the same order: 4 is BEFORE_DRAW in both,
// so the two tables must change together.
const CoprocessorObject::BehaviorName CoprocessorObject::kBehaviorNames[6] = {
    {"FRAME_ENTRY", 0}, {"BEFORE_MOVE", 1}, {"BEFORE_SYNC", 2},
    {"BEFORE_MOVEAFTER", 3}, {"BEFORE_DRAW", 4}, {"BEFORE_RENDERING", 5}};

CoprocessorObject::CoprocessorObject() {
    for (auto& c : mCommands) c[0] = c[1] = 0;
}

void CoprocessorObject::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mBehavior", &mBehavior, 0);
    list->addField(this, PT_U32, "mSizeLS", &mSizeLS, 1);
}

void CoprocessorObject::clearInputBuffers() {
    for (Buffer& b : mInput) b = {};
}

void CoprocessorObject::run() {
    setup();
    execute();
    finish();
    // Cleared after finish(), so all three steps can still read the descriptors.
    clearInputBuffers();
    for (Buffer& b : mOutput) b = {};
}
