// The background of the jackpot areas: a left and a right lottery
// background and the shooting stage, each played from its schedule, and
// one camera per station. A station sees a background only once its game
// attaches it (the lottery) or switches it to the stage (the shooting
// game). The area waits for ready before it prepares its stations and
// releases the manager by its request at the end.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uScheduler;
class uOrthoCamera;
class rScheduler;

// A schedule player of the jackpot games, playing the path's schedule (not
// yet added anywhere). A schedule that could not be loaded is noted once
// (the log's key is the path, a literal) and has no units to look for.
uScheduler* qdJpLoadSchedule(const char* path, bool loop);

// A background played from schedules whose units are looked up one a move.
class QdJpBackground : public cUnit {
    KX_DECLARE_CLASS(QdJpBackground, cUnit)
public:
    struct Entry {
        const KxDTI* type;
        const char* name;
        uint32_t schedule;   // index into the background's players
    };
    QdJpBackground() { setBits(FLAG_DRAW, false); }
    void move() override;
    void kill() override;
    // Stores the station's shown byte and writes the view mask of every
    // station shown into every unit found (the camera too, where listed).
    void setStationView(int32_t station, bool on);
    bool isReady() const { return mReady; }

    uScheduler* mpPlayer[2] = {};
    cUnit* mpFound[32] = {};
    uOrthoCamera* mpCamera = nullptr;
    int32_t mStep = 0;
    uint8_t mReleaseRequest = 0;
    uint8_t mReady = 0;
    uint8_t mReleased = 0;
    uint8_t mShown[4] = {};
    uint8_t mViewCamera = 1;

protected:
    virtual const Entry* table(uint32_t* count) const = 0;
    virtual void onReady() {}
    void play(uint32_t index, const char* path, bool loop, bool hidden);
};

class cQdUnitJpLotBg : public QdJpBackground {
    KX_DECLARE_CLASS(cQdUnitJpLotBg, QdJpBackground)
public:
    cQdUnitJpLotBg() = default;
    void start() override;
    virtual const char* getScheduleResource() const = 0;

protected:
    const Entry* table(uint32_t* count) const override;
};

class cQdUnitJpLotLeftBg : public cQdUnitJpLotBg {
    KX_DECLARE_CLASS(cQdUnitJpLotLeftBg, cQdUnitJpLotBg)
public:
    const char* getScheduleResource() const override { return "QD/jp/sch/bg/bg_lot00/bg_lot00_all"; }
};

class cQdUnitJpLotRightBg : public cQdUnitJpLotBg {
    KX_DECLARE_CLASS(cQdUnitJpLotRightBg, cQdUnitJpLotBg)
public:
    const char* getScheduleResource() const override { return "QD/jp/sch/bg/bg_lot00/bg_lot00_all_r"; }
};

class cQdUnitJpStgBg : public QdJpBackground {
    KX_DECLARE_CLASS(cQdUnitJpStgBg, QdJpBackground)
public:
    cQdUnitJpStgBg() { mViewCamera = 0; }
    void start() override;

protected:
    const Entry* table(uint32_t* count) const override;
    void onReady() override;
};

class cQdUnitJackpotBgManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJackpotBgManager, cUnit)
public:
    cQdUnitJackpotBgManager();
    void start() override;
    void move() override;
    // Finish and bonus-area end: everything goes at once.
    void destroyAll();
    static uOrthoCamera* makeBgCamera(int32_t station);
    void attachStation(int32_t station);
    void switchStationToStage(int32_t station);
    void requestRelease() { mReleaseRequest = 1; }
    bool isReady() const { return mReady; }
    bool isReleased() const { return mReleased; }

    int32_t mStep = 0;
    cQdUnitJpLotBg* mpLeft = nullptr;
    cQdUnitJpLotBg* mpRight = nullptr;
    cQdUnitJpStgBg* mpStage = nullptr;
    uOrthoCamera* mpCamera[4] = {};
    uint8_t mReleaseRequest = 0;
    uint8_t mReady = 0;
    uint8_t mReleased = 0;
};
