/*
 * Runs one network storage access from button presses. Each move first fetches the result of the
 * current operation, clears it once complete, and only then looks at the buttons, so a finished
 * operation no longer blocks a new one in that same frame.
 */
#include "engine/app/uNetStorage.h"

#include "engine/app/sPad.h"
#include "engine/core/KxPropertyList.h"
#include "engine/network/sNetwork.h"

#include <cstring>

KX_IMPLEMENT_CLASS(uNetStorage, cUnit)

uint32_t& uNetStorage::writeWord() {
    // A function static, shared by every unit of this class and alive after any of them is
    // deleted. It holds zero until A stores text in it, and B sends whatever it holds then.
    static uint32_t word = 0;
    return word;
}

uint8_t (&uNetStorage::readBuffers())[kReadBuffers][kReadBufferSize] {
    // Returning a reference to the whole array keeps its dimensions, 64 by 256 bytes, in the type.
    static uint8_t buffers[kReadBuffers][kReadBufferSize];
    static bool cleared = false;
    if (!cleared) {
        std::memset(buffers, 0, sizeof buffers);
        cleared = true;
    }
    return buffers;
}

uNetStorage::~uNetStorage() {
    delete mpStorage;
    mpStorage = nullptr;
    resetResult();
}

void uNetStorage::resetResult() {
    mResult.mProgress = 0;
    mResult.mValue = 0;
}

bool uNetStorage::startAccess(int32_t type, int32_t accessTo, const char* fileName) {
    // The storage is a child of the network system's context; without them
    // no access starts.
    sNetwork* network = INetwork();
    if (!network || !network->mpContext) return false;
    // A null name becomes an empty string, and the member's copy is what the storage receives.
    mFilename = KxString(fileName ? fileName : "");
    mType = type;
    mAccessTo = accessTo;
    // A second access replaces the first, which would otherwise be lost.
    delete mpStorage;
    mpStorage = new KxNetStorage(network->mpContext, type, accessTo, mFilename.c_str());
    return mpStorage != nullptr;
}

void uNetStorage::move() {
    if (mpStorage) mpStorage->getResult(&mResult);
    if (mResult.mProgress == 100) resetResult();
    const sPad* pads = IPad();
    const uint32_t trg = pads ? pads->mPad[0].Trg : 0;
    if (trg & sPad::Y) startAccess(1, 1, "test");
    // A progress above zero blocks the request; zero and negative values let it through.
    if ((trg & sPad::B) && mpStorage && mResult.mProgress <= 0) mpStorage->write(&writeWord(), 4);
    if (trg & sPad::A) {
        // Copies the four letters without a terminator, which fills the word exactly.
        std::memcpy(&writeWord(), "test", 4);
        if (mpStorage && mResult.mProgress <= 0) mpStorage->write(&writeWord(), 4);
    }
    if ((trg & sPad::X) && mpStorage && mResult.mProgress <= 0) mpStorage->read(readBuffers());
}

void uNetStorage::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "STORAGE");
    list->addClassRef(this, "mpStorage", &mpStorage, PF_REFONLY);
    list->addField(this, PT_STRING, "mFilename", &mFilename);
    list->addField(this, PT_S32, "mType", &mType);
    list->addField(this, PT_S32, "mAccessTo", &mAccessTo);
    list->addField(this, PT_S32, "mResult.mProgress", &mResult.mProgress);
    list->addField(this, PT_S32, "mResult.mValue", &mResult.mValue);
    cUnit::createPropertyList(list);
}
