#include "game/hardware/cQdUnitBackupQuorv2.h"

#include "cardlib/KrdLap/KrdLap.h"
#include "engine/core/KxPropertyList.h"
#include "game/hardware/QdHwProperty.h"
#include "game/hardware/cQdUnitBackup.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(cQdUnitBackupQuorv2, cUnit)

namespace {

constinit QdKrdState gKrd;

// A writer that does not leave its loop in this time keeps the card open:
// closing it would free the library's mirror under the writer.
constexpr uint32_t kWriterStopWaitMs = 10000;

uint8_t getStop(void*, uint32_t) { return gKrd.mStop.load() ? 1 : 0; }
uint32_t getWriterState(void*, uint32_t) { return gKrd.mWriterState.load(); }
uint32_t getWrites(void*, uint32_t) { return gKrd.mWrites.load(); }
uint32_t getLoops(void*, uint32_t) { return gKrd.mLoops.load(); }
uint32_t getFailures(void*, uint32_t) { return gKrd.mWriteFailures.load(); }
uint32_t getCardStateValue(void*, uint32_t) { return static_cast<uint32_t>(cQdUnitBackupQuorv2::getCardState()); }

void setUnitFlags(cUnit* u) {
    u->setBits(cUnit::FLAG_FIX, true);
    u->setBits(cUnit::FLAG_DRAW, false);
    u->setDrawView(0);
}

// One word, with its retries; the mirror moves only when the card took it.
void writeWord(uint32_t w) {
    uint32_t value = gKrd.mShadow[w];
    for (uint32_t a = 0; a < QdKrdState::kWriteAttempts; ++a) {
        if (KRD700_Write(4 * w, 1, &value, 4) == 0) {
            gKrd.mMirror[w] = value;
            return;
        }
    }
    gKrd.mWriteFailures.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

const QdKrdState& qdKrdState() { return gKrd; }

bool cQdUnitBackupQuorv2::post(uint32_t offset, const void* bytes, uint32_t size) {
    if (gKrd.mWriterState.load(std::memory_order_acquire) != WRITER_IDLE) return false;
    if (static_cast<uint64_t>(offset) + size > gKrd.usableSize()) return false;
    std::memcpy(reinterpret_cast<uint8_t*>(gKrd.mShadow) + offset, bytes, size);
    gKrd.mOffset = offset;
    gKrd.mLength = size;
    gKrd.mWriterState.store(WRITER_POSTED, std::memory_order_release);
    if (gKrd.mpWake) gKrd.mpWake->set();
    return true;
}

void cQdUnitBackupQuorv2::setCopyOffsets(uint32_t imageSize) {
    gKrd.mCopyOffset[0] = 0;
    gKrd.mCopyOffset[1] = imageSize;
}

cQdUnitBackupQuorv2::cQdUnitBackupQuorv2() {
    setUnitFlags(this);
    gKrd.mStop.store(false);
    gKrd.mWrites.store(0);
    gKrd.mLoops.store(0);
    gKrd.mMoves = 0;
    gKrd.mWriteFailures.store(0);
    gKrd.mRequestFailed.store(false);
    gKrd.mWriterState.store(WRITER_NOT_STARTED);
    gKrd.mWriterStarted = false;
    gKrd.mWriterFailed = false;
    gKrd.mOpenResult = -1;
}

cQdUnitBackupQuorv2::~cQdUnitBackupQuorv2() {
    if (mpOwner && mpOwner->mpCard == this) mpOwner->mpCard = nullptr;
    bool writerGone = true;
    if (gKrd.mpThread) {
        gKrd.mStop.store(true, std::memory_order_release);
        if (gKrd.mpWake) gKrd.mpWake->set();
        writerGone = plat::waitThread(gKrd.mpThread, kWriterStopWaitMs);
        plat::closeThread(gKrd.mpThread);
        gKrd.mpThread = nullptr;
    }
    if (!writerGone) return;   // the writer keeps the card, its event and the buffers
    delete gKrd.mpWake;
    gKrd.mpWake = nullptr;
    if (gKrd.mUsable && KRD700_Close() == 0) gKrd.mUsable = false;
    gKrd.mWriterState.store(WRITER_NOT_STARTED);
    gKrd.mWriterStarted = false;
}

void cQdUnitBackupQuorv2::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    using namespace qdhw;
    addGroup(list, "KRD700制御クラス");
    addField(list, &gKrd, PT_BOOL, "起動フラグ", &gKrd.mUsable);
    addField(list, &gKrd, PT_U16, "起動モード", &gKrd.mStartMode);
    list->addAccessor(&gKrd, PT_U32, "カード状態", &getCardStateValue, nullptr, kLive);
    addField(list, &gKrd, PT_S32, "オープン結果", &gKrd.mOpenResult);
    endGroup(list);
    addGroup(list, "SRAM");
    addField(list, &gKrd, PT_U32, "SRAMサイズ", &gKrd.mSramSize);
    endGroup(list);
    addGroup(list, "バックアップスレッド");
    list->addAccessor(&gKrd, PT_BOOL, "スレッド終了フラグ", &getStop, nullptr, kLive);
    list->addAccessor(&gKrd, PT_U32, "ステータス", &getWriterState, nullptr, kLive);
    addField(list, &gKrd, PT_U32, "オフセット", &gKrd.mOffset);
    addField(list, &gKrd, PT_U32, "書き込み量", &gKrd.mLength);
    list->addAccessor(&gKrd, PT_U32, "書き込み回数", &getWrites, nullptr, kLive);
    list->addAccessor(&gKrd, PT_U32, "書き込み失敗回数", &getFailures, nullptr, kLive);
    list->addAccessor(&gKrd, PT_U32, "スレッド回数", &getLoops, nullptr, kLive);
    addField(list, &gKrd, PT_U32, "Move回数", &gKrd.mMoves);
    endGroup(list);
}

void cQdUnitBackupQuorv2::start() { openCard(); }

void cQdUnitBackupQuorv2::move() {
    if (mStep == 0) readCard();
    else if (mStep == 1) startWriter();
    ++gKrd.mMoves;
}

void cQdUnitBackupQuorv2::openCard() {
    gKrd.mStartMode = 0;
    gKrd.mOpenResult = KRD700_Open(0);
    if (gKrd.mOpenResult == 0) {
        gKrd.mUsable = true;
        if (KRD700_GetSRAMSize(&gKrd.mSramSize) != 0) gKrd.mSramSize = 0;
    } else {
        gKrd.mUsable = false;
        gKrd.mSramSize = 0;
    }
    mStep = 0;
}

void cQdUnitBackupQuorv2::readCard() {
    std::memset(gKrd.mShadow, 0, sizeof gKrd.mShadow);
    const uint32_t n = gKrd.usableSize();
    bool read = true;
    // At most what the buffers hold, whatever size the card reports.
    if (n > 0) read = KRD700_Read(0, n, gKrd.mShadow, 0) == 0;
    if (read) {
        std::memcpy(gKrd.mMirror, gKrd.mShadow, sizeof gKrd.mMirror);
    } else {
        // Unknown contents: every word differs, so each is written once.
        std::memset(gKrd.mShadow, 0, sizeof gKrd.mShadow);
        for (uint32_t& w : gKrd.mMirror) w = ~0u;
    }
    mStep = 1;
}

void cQdUnitBackupQuorv2::startWriter() {
    if (gKrd.mUsable && !gKrd.mpThread) {
        gKrd.mpWake = new (std::nothrow) plat::Event(false, false);
        if (gKrd.mpWake) gKrd.mpThread = plat::createThread(&writerThread, nullptr, 0, &gKrd.mThreadId);
        if (gKrd.mpThread) {
            plat::setThreadPriority(gKrd.mpThread, plat::kPriorityIdle);
            plat::resumeThread(gKrd.mpThread);
            gKrd.mWriterStarted = true;
        } else {
            delete gKrd.mpWake;
            gKrd.mpWake = nullptr;
            gKrd.mWriterFailed = true;
        }
    }
    mStep = 2;
}

uint32_t cQdUnitBackupQuorv2::writerThread(void*) {
    gKrd.mLoops.store(999);
    gKrd.mWriterState.store(WRITER_IDLE, std::memory_order_release);
    constexpr uint32_t kWords = QdKrdState::kBufferSize / 4;
    for (;;) {
        // Read before the request: an image posted before the stop is seen
        // by this pass and written before the thread ends, so that the
        // last commit of a shutdown reaches the card.
        const bool stopping = gKrd.mStop.load(std::memory_order_acquire);
        const bool posted = gKrd.mWriterState.load(std::memory_order_acquire) == WRITER_POSTED;
        if (posted) {
            gKrd.mWriterState.store(WRITER_WRITING, std::memory_order_relaxed);
            const uint32_t failuresBefore = gKrd.mWriteFailures.load(std::memory_order_relaxed);
            if (gKrd.mUsable) {
                const uint32_t first = gKrd.mOffset / 4;
                const uint64_t end = static_cast<uint64_t>(first) + (static_cast<uint64_t>(gKrd.mLength) + 3) / 4;
                for (uint32_t w = first; w < end && w < kWords; ++w)
                    if (gKrd.mMirror[w] != gKrd.mShadow[w]) writeWord(w);
            }
            gKrd.mRequestFailed.store(gKrd.mWriteFailures.load(std::memory_order_relaxed) != failuresBefore,
                                      std::memory_order_relaxed);
            gKrd.mWrites.fetch_add(1, std::memory_order_relaxed);
        }
        // Counted before the request is shown done, so that whoever sees
        // the writer idle also sees the pass that got it there.
        gKrd.mLoops.fetch_add(1, std::memory_order_relaxed);
        if (posted) gKrd.mWriterState.store(WRITER_IDLE, std::memory_order_release);
        if (stopping) break;
        // Sleeps until the next request or the stop; a post that came in
        // since the check above leaves the event set.
        if (gKrd.mWriterState.load(std::memory_order_acquire) != WRITER_POSTED &&
            !gKrd.mStop.load(std::memory_order_acquire))
            gKrd.mpWake->wait(plat::kInfinite);
    }
    gKrd.mLoops.store(99999);
    return 0;
}

QdCardState cQdUnitBackupQuorv2::getCardState() {
    if (gKrd.mOpenResult < 0) return CARD_OPENING;
    if (!gKrd.mUsable) return CARD_UNUSABLE;
    if (gKrd.mWriterFailed) return CARD_UNUSABLE;
    // A card too small for copy 0 (or of unknown size) would take no image.
    if (gKrd.usableSize() < kBackupImageSize) return CARD_UNUSABLE;
    return gKrd.mWriterStarted ? CARD_READY : CARD_OPENING;
}
