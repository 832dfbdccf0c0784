// The backup unit: owns the four record objects and the backup image. It
// loads the newest valid copy from the SRAM at start-up, restores the
// records once the boot allows it, and from then on serialises them into
// the image every frame; the main system's commit step hands each stamped
// image to the card unit's writer.
#pragma once
#include "engine/app/cUnit.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"

#include <cstdint>


class cQdUnitBackup : public cUnit {
    KX_DECLARE_CLASS(cQdUnitBackup, cUnit)
public:
    cQdUnitBackup();
    ~cQdUnitBackup() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;        // the load state machine
    void moveAfter() override;   // serialises while serialising

    // Image operations.
    static void initImage(QdBackupImage* image);
    static void resetImage(QdBackupImage* image);
    static void resetSystemSection(QdBackupImage* image);
    static void resetStationSection(QdBackupImage* image);
    // Time stamp, next commit sequence, CRC.
    static void stampImage(QdBackupImage* image);

    // False when it could not read both copies (no buffer, a failed read):
    // then nothing is chosen and the image is left as it was.
    bool load();
    void queueSramWrite();
    void serializeRecords();
    void deserializeRecords();
    // The main system's commit step at the end of a frame.
    static void commit(cQdUnitBackup* unit);

    // The card unit's state, for the boot; unusable too while the load fails.
    QdCardState getCardState() const;

    // The sequence the next stamped image carries: it and every later image
    // hold each record change made before that image's commit.
    uint64_t nextSequence() const;
    // Whether an image of this sequence or a later one is on the card. True
    // while nothing is written (no card, not yet serialising): there is no
    // write to wait for.
    bool isOnCard(uint64_t sequence) const;
    // The kept hopper runs of the image the load will choose, read from the
    // card before the card unit opens it: the board link needs them before
    // its first request, which goes out before the backup boot. False, and
    // none, when the card cannot be read or holds no station data.
    static bool peekKeptHopperRuns(int32_t count[kBackupStations], int32_t booked[kBackupStations]);

    cQdBackupDataCenter* mpCenter = nullptr;
    cQdBackupDataSatellite* mpSatellite = nullptr;
    cQdBackupDataGameLog* mpGameLog = nullptr;
    cQdBackupDataSystem* mpSystem = nullptr;
    cQdUnitBackupQuorv2* mpCard = nullptr;
    QdBackupImage* mpImage = nullptr;
    QdBackupImage* mpTransfer = nullptr;
    uint32_t mImageSize = kBackupImageSize;
    uint32_t mNextCopy = 0;   // "テーブルインデックス"
    int64_t mBestStamp = 0;
    bool mPending = false;
    bool mLoaded = false;
    bool mGo = false;
    bool mSerializing = false;
    bool mNoCardUnit = false;   // start could not create or add the card unit
    bool mLoadFailed = false;   // the last load could not read both copies
    uint64_t mPostedSequence = 0;    // of the image last handed to the writer
    uint64_t mWrittenSequence = 0;   // of the newest image the writer wrote whole
    int32_t mState = 0;
};
