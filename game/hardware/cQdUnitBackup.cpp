#include "game/hardware/cQdUnitBackup.h"

#include "cardlib/KrdLap/KrdLap.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "game/hardware/QdHwProperty.h"
#include "game/hardware/QdResumeRecord.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitBackup, cUnit)

namespace {

constexpr uint32_t kGeneralHeap = 1;
constexpr uint32_t kTemporaryHeap = 5;

QdBackupImage* allocImage(uint32_t category, uint32_t align) {
    KxAllocator* a = kxGetAllocator(category);
    void* p = a ? a->alloc(sizeof(QdBackupImage), align) : nullptr;
    return static_cast<QdBackupImage*>(p);
}

void freeImage(uint32_t category, QdBackupImage* image) {
    if (image) kxGetAllocator(category)->free(image);
}

} // namespace

cQdUnitBackup::cQdUnitBackup() {
    setBits(FLAG_FIX, true);
    setBits(FLAG_DRAW, false);
    setDrawView(0);
    mpCenter = new cQdBackupDataCenter;
    mpSatellite = new cQdBackupDataSatellite;
    mpGameLog = new cQdBackupDataGameLog;
    mpSystem = new cQdBackupDataSystem;
    mpImage = allocImage(kGeneralHeap, 16);
    if (mpImage) initImage(mpImage);
}

cQdUnitBackup::~cQdUnitBackup() {
    // The card unit lives on its own move line; its owner takes it down.
    if (cQdUnitBackupQuorv2* card = mpCard) {
        card->mpOwner = nullptr;
        mpCard = nullptr;
        if (sUnit* u = IUnit()) u->removeUnit(card);
        delete card;
    }
    delete mpCenter;
    delete mpSatellite;
    delete mpGameLog;
    delete mpSystem;
    freeImage(kGeneralHeap, mpImage);
    freeImage(kGeneralHeap, mpTransfer);
}

void cQdUnitBackup::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    using namespace qdhw;
    addGroup(list, "バックアップユニット");
    addField(list, this, PT_U32, "テーブルインデックス", &mNextCopy);
    addField(list, this, PT_S32, "ステート", &mState);
    addField(list, this, PT_S64, "タイムスタンプ", &mBestStamp);
    addField(list, this, PT_BOOL, "ロード", &mLoaded);
    addField(list, this, PT_BOOL, "ゴー", &mGo);
    addField(list, this, PT_BOOL, "シリアライズ", &mSerializing);
    addField(list, this, PT_BOOL, "ペンディング", &mPending);
    endGroup(list);
    list->addMarker(PT_PAGEBEGIN, "バックアップデータ");
    auto ref = [&]<class T>(const char* name, T** member) { list->addClassRef(this, name, member, PF_REFONLY); };
    ref("システム", &mpSystem);
    ref("センター", &mpCenter);
    ref("サテライト", &mpSatellite);
    ref("ゲームログ", &mpGameLog);
    ref("KRD700制御クラス", &mpCard);
    list->addMarker(PT_PAGEEND, nullptr);
}

void cQdUnitBackup::start() {
    if (mpCard) return;
    mpCard = new cQdUnitBackupQuorv2;
    mNoCardUnit = !mpCard;
    if (!mpCard) return;
    mpCard->mpOwner = this;
    sUnit* u = IUnit();
    if (!u || !u->addUnit(1, mpCard, nullptr)) {
        mpCard->mpOwner = nullptr;
        delete mpCard;
        mpCard = nullptr;
        mNoCardUnit = true;
    }
}

void cQdUnitBackup::move() {
    switch (mState) {
    case 0:
        if (qdKrdState().mWriterState.load(std::memory_order_acquire) != WRITER_NOT_STARTED) mState = 1;
        break;
    case 1:
        // A load that could not read both copies chooses nothing: the card
        // reads as unusable, nothing is written, and the next frame tries
        // again, since a heap or a read may fail only for a moment.
        mLoadFailed = !load();
        if (mLoadFailed) break;
        mLoaded = true;
        mGo = false;
        mState = 2;
        break;
    case 2:
        if (mGo) mState = 3;
        break;
    case 3:
        deserializeRecords();
        mSerializing = true;
        mState = 4;
        break;
    default: break;
    }
}

void cQdUnitBackup::moveAfter() {
    if (mSerializing) serializeRecords();
}

bool cQdUnitBackup::load() {
    const QdKrdState& k = qdKrdState();
    cQdUnitBackupQuorv2::setCopyOffsets(mImageSize);
    mBestStamp = 0;
    if (!mpImage) {
        mpImage = allocImage(kGeneralHeap, 16);
        if (mpImage) initImage(mpImage);
    }
    if (!mpTransfer) mpTransfer = allocImage(kGeneralHeap, 32);
    QdBackupImage* buffer = allocImage(kTemporaryHeap, 16);
    QdBackupImage* other = allocImage(kTemporaryHeap, 16);
    // Without every buffer no copy can be chosen safely: an unread copy may
    // be the newest, and a reset image would be written over both.
    bool ok = mpImage && mpTransfer && buffer && other;
    const QdBackupImage* copies[2] = {};
    QdBackupImage* into[2] = {buffer, other};
    for (uint32_t c = 0; c < 2 && ok; ++c) {
        const uint64_t end = static_cast<uint64_t>(k.mCopyOffset[c]) + mImageSize;
        if (!k.mUsable || end > k.mSramSize) continue;   // a copy the SRAM cannot hold is not read
        if (KRD700_Read(k.mCopyOffset[c], mImageSize, reinterpret_cast<uint32_t*>(into[c]->mBytes), 0) == 0)
            copies[c] = into[c];
        else
            ok = false;
    }
    int32_t chosen = -1;
    if (ok) {
        chosen = chooseBackupCopy(copies[0], copies[1]);
        // The first commit goes to the other copy: writing over the one just
        // loaded would leave only an older image should the power fail then.
        mNextCopy = chosen == 0 ? 1 : 0;
        if (chosen >= 0) {
            std::memcpy(mpImage->mBytes, copies[chosen]->mBytes, kBackupImageSize);
            mBestStamp = backupImageStamp(mpImage);
        }
    }
    if (buffer) kxGetAllocator(kTemporaryHeap)->free(buffer);
    if (other) kxGetAllocator(kTemporaryHeap)->free(other);
    if (!ok) return false;
    if (chosen < 0) {
        resetImage(mpImage);
    } else if (!hasBackupStationTag(mpImage)) {
        // The settings and meters survive; the station data starts over.
        resetResumeRecord(mpImage->mBytes + qdimage::kResume);
        resetStationSection(mpImage);
        std::memset(mpImage->mBytes + qdimage::kGameLog, 0, qdimage::kGameLogBytes);
    }
    std::memset(mpTransfer->mBytes, 0, kBackupImageSize);
    return true;
}

void cQdUnitBackup::queueSramWrite() {
    const QdKrdState& k = qdKrdState();
    if (k.mWriterState.load(std::memory_order_acquire) == WRITER_IDLE &&
        !k.mRequestFailed.load(std::memory_order_relaxed) && mPostedSequence > mWrittenSequence)
        mWrittenSequence = mPostedSequence;
    if (!mPending || !mpTransfer) return;
    if (mNextCopy >= 2) mNextCopy = 0;
    if (k.mWriterState.load(std::memory_order_acquire) != WRITER_IDLE) return;
    // A copy the last request could not write whole gets the next image
    // too: the other copy may be the only valid one.
    if (k.mRequestFailed.load(std::memory_order_relaxed)) mNextCopy = k.mOffset == k.mCopyOffset[1] ? 1 : 0;
    const uint32_t usable = k.usableSize();
    // A copy the SRAM cannot hold is passed over, so that the other one
    // still receives every image.
    uint32_t copy = mNextCopy;
    if (static_cast<uint64_t>(k.mCopyOffset[copy]) + mImageSize > usable) copy ^= 1;
    if (!cQdUnitBackupQuorv2::post(k.mCopyOffset[copy], mpTransfer->mBytes, mImageSize)) return;
    mPostedSequence = backupImageSequence(mpTransfer);
    mNextCopy = copy + 1 >= 2 ? 0 : copy + 1;
    mPending = false;
}

void cQdUnitBackup::serializeRecords() {
    if (!mpImage) return;
    if (mpCenter) mpCenter->serialize(mpImage);
    if (mpSatellite) mpSatellite->serialize(mpImage);
    if (mpGameLog) mpGameLog->serialize(mpImage);
    if (mpSystem) mpSystem->serialize(mpImage);
}

void cQdUnitBackup::deserializeRecords() {
    if (!mpImage) return;
    if (mpCenter) mpCenter->deserialize(mpImage);
    if (mpSatellite) mpSatellite->deserialize(mpImage);
    if (mpGameLog) mpGameLog->deserialize(mpImage);
    if (mpSystem) mpSystem->deserialize(mpImage);
}

void cQdUnitBackup::commit(cQdUnitBackup* unit) {
    if (!unit || !unit->mSerializing || !unit->mpImage || !unit->mpTransfer) return;
    if (!unit->mPending) {
        stampImage(unit->mpImage);
        std::memcpy(unit->mpTransfer->mBytes, unit->mpImage->mBytes, unit->mImageSize);
        unit->mPending = true;
    }
    unit->queueSramWrite();
}

uint64_t cQdUnitBackup::nextSequence() const { return mpImage ? backupImageSequence(mpImage) + 1 : 0; }

bool cQdUnitBackup::isOnCard(uint64_t sequence) const {
    const QdKrdState& k = qdKrdState();
    const uint32_t writer = k.mWriterState.load(std::memory_order_acquire);
    if (!mSerializing || writer == WRITER_NOT_STARTED) return true;
    uint64_t written = mWrittenSequence;
    // The writer finished the last image it was given (its state is read
    // first: the failure flag is set before it goes idle).
    if (writer == WRITER_IDLE && !k.mRequestFailed.load(std::memory_order_relaxed) && mPostedSequence > written)
        written = mPostedSequence;
    return written >= sequence;
}

bool cQdUnitBackup::peekKeptHopperRuns(int32_t count[kBackupStations], int32_t booked[kBackupStations]) {
    for (uint32_t s = 0; s < kBackupStations; ++s) count[s] = booked[s] = 0;
    // Opened and closed again here unless the card unit holds it open.
    const bool held = qdKrdState().mUsable;
    if (!held && KRD700_Open(0) != 0) return false;
    uint32_t size = 0;
    QdBackupImage* copies[2] = {allocImage(kTemporaryHeap, 16), allocImage(kTemporaryHeap, 16)};
    bool ok = copies[0] && copies[1] && KRD700_GetSRAMSize(&size) == 0;
    const QdBackupImage* read[2] = {};
    for (uint32_t c = 0; c < 2 && ok; ++c) {
        // Where the load finds the copies: one image after the other.
        const uint32_t at = c * kBackupImageSize;
        if (uint64_t(at) + kBackupImageSize > size) continue;
        if (KRD700_Read(at, kBackupImageSize, reinterpret_cast<uint32_t*>(copies[c]->mBytes), 0) == 0) read[c] = copies[c];
        else ok = false;
    }
    if (!held) KRD700_Close();
    const int32_t chosen = ok ? chooseBackupCopy(read[0], read[1]) : -1;
    const bool found = chosen >= 0 && hasBackupStationTag(read[chosen]);
    if (found) readKeptHopperRuns(read[chosen], count, booked);
    for (QdBackupImage* c : copies)
        if (c) kxGetAllocator(kTemporaryHeap)->free(c);
    return found;
}

QdCardState cQdUnitBackup::getCardState() const {
    if (!mpCard) return mNoCardUnit ? CARD_UNUSABLE : CARD_OPENING;
    if (mLoadFailed) return CARD_UNUSABLE;
    return cQdUnitBackupQuorv2::getCardState();
}
