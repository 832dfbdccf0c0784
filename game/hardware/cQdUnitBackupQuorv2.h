// The card unit ("KRD700制御クラス"): opens the SRAM access library, reads
// the whole SRAM once and runs the writer thread that brings every posted
// image into the SRAM, writing only the 32-bit words that changed.
#pragma once
#include "engine/app/cUnit.h"

#include <atomic>
#include <cstdint>

namespace plat {
class Event;
struct Thread;
} // namespace plat

class cQdUnitBackup;

enum QdWriterState : uint32_t {
    WRITER_IDLE = 0,
    WRITER_POSTED = 1,
    WRITER_WRITING = 2,
    WRITER_NOT_STARTED = 999,
};

// What the boot can tell of the card: still opening, ready (the writer
// runs), or unusable (no card, or no writer), which the boot shows.
enum QdCardState : int32_t { CARD_OPENING = 0, CARD_READY = 1, CARD_UNUSABLE = 2 };

// The card state, one per process. Only the card unit changes it; the
// backup unit hands images over through cQdUnitBackupQuorv2::post.
struct QdKrdState {
    static constexpr uint32_t kBufferSize = 32768;
    static constexpr uint32_t kWriteAttempts = 3;

    bool mUsable = false;                      // "起動フラグ"
    uint16_t mStartMode = 0;                   // "起動モード"
    uint32_t mSramSize = 0;                    // "SRAMサイズ"
    std::atomic<bool> mStop{false};            // "スレッド終了フラグ"
    std::atomic<uint32_t> mWriterState{WRITER_NOT_STARTED};   // "ステータス"
    uint32_t mOffset = 0;                      // "オフセット"
    uint32_t mLength = 0;                      // "書き込み量"
    std::atomic<uint32_t> mWrites{0};          // "書き込み回数"
    std::atomic<uint32_t> mLoops{0};           // "スレッド回数"
    uint32_t mMoves = 0;                       // "Move回数"
    // Words the writer could not write after its retries; the word stays
    // different from the shadow and is written again with the copy's next image.
    std::atomic<uint32_t> mWriteFailures{0};
    // The last request left words unwritten: its copy is not whole.
    std::atomic<bool> mRequestFailed{false};
    int32_t mOpenResult = -1;                  // the library's result; -1 before the open
    bool mWriterStarted = false;
    bool mWriterFailed = false;
    uint32_t mCopyOffset[2] = {};
    alignas(16) uint32_t mShadow[kBufferSize / 4] = {};   // what the SRAM must reach
    alignas(16) uint32_t mMirror[kBufferSize / 4] = {};   // what has been written to it
    plat::Thread* mpThread = nullptr;
    uint32_t mThreadId = 0;
    plat::Event* mpWake = nullptr;             // posted with each request

    // The SRAM bytes the buffers and the card both hold.
    uint32_t usableSize() const { return mUsable ? (mSramSize < kBufferSize ? mSramSize : kBufferSize) : 0; }
};

// A read-only view of the card state, for the boot and the tests.
const QdKrdState& qdKrdState();

class cQdUnitBackupQuorv2 : public cUnit {
    KX_DECLARE_CLASS(cQdUnitBackupQuorv2, cUnit)
public:
    cQdUnitBackupQuorv2();
    ~cQdUnitBackupQuorv2() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;

    void openCard();
    void readCard();
    void startWriter();
    static uint32_t writerThread(void* arg);

    // The hand-over to the writer: the bytes go into the shadow at that SRAM
    // offset and the writer is asked to bring them to the card. False, and
    // nothing changes, while the writer is not idle (busy or not started)
    // or when the range passes the SRAM the buffers and the card both hold.
    static bool post(uint32_t offset, const void* bytes, uint32_t size);
    // Where the two copies of an image of this size lie: 0 and size.
    static void setCopyOffsets(uint32_t imageSize);

    static QdCardState getCardState();

    int32_t mStep = 0;   // 0 read, 1 start the writer, 2 running
    cQdUnitBackup* mpOwner = nullptr;
};
