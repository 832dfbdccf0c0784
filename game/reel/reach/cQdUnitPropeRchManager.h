// The propeller reach: four pictures, three of the reach symbol and one of
// the miss symbol, hide behind the clouds above eight columns; within 15
// seconds the station's character walks to a column with the lever and
// jumps into the clouds with A or B. The first column opened that hides a
// picture ends the game: the reach symbol wins it, the miss symbol loses.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;
class cQdGuiPropeRchInstruction;
class cQdGuiPropeRchInfomation;
class cQdModelPropeRchReelPic;
class cQdModelPropeRchPlayer;
class cQdEffectPropeRchCloud;

class cQdUnitPropeRchManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPropeRchManager, cUnit)
public:
    static constexpr int32_t kColumns = 8, kClouds = 11, kPictures = 4;
    enum : int32_t { CONTENT_WIN = 0, CONTENT_MISS = 1, CONTENT_EMPTY = 2 };

    explicit cQdUnitPropeRchManager(cUnit* reelPlayer = nullptr, int32_t station = 0, int32_t symbol = 0,
                                    int32_t missSymbol = 0);
    ~cQdUnitPropeRchManager() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;

    bool isFinished() const;
    bool checkColumn(int32_t column);
    // The player's standing x at a column, and the cloud x of index i.
    static float columnX(int32_t station, int32_t column);
    static float cloudX(int32_t station, int32_t i);

    cUnit* m_pReelPlayer = nullptr;
    cUnit* m_pSubArea = nullptr;
    int32_t m_iStation = 0;
    int32_t m_iSymbol = 0;
    int32_t m_iMissSymbol = 0;
    cQdGuiPropeRchInstruction* m_pInstruction = nullptr;
    cQdModelPropeRchReelPic* m_pPictures[kPictures] = {};
    cQdGuiPropeRchInfomation* m_pInfo = nullptr;
    int32_t m_iState = 0;
    cUnitGuiEx* m_pColumnGui[kColumns] = {};
    cQdEffectPropeRchCloud* m_pCloudA[kClouds] = {};
    cQdEffectPropeRchCloud* m_pCloudB[kClouds] = {};
    cQdEffectPropeRchCloud* m_pCloudC[kClouds] = {};
    cQdEffectPropeRchCloud* m_pCloudD[kClouds] = {};
    cQdModelPropeRchPlayer* m_pPlayer = nullptr;
    uint8_t m_bCueSound = 0;
    uint8_t m_bResult = 0;
    uint8_t m_bColumnsShown = 0;
    uint16_t m_uLitColumn = 0;
    uint16_t m_uOpenedColumn = 0xFF;
    int32_t m_iContent[kColumns] = {};
    uint8_t m_bOpened[kColumns] = {};
    uint32_t m_uFrames = 0;
    uint8_t m_bTimerHeld = 0;

private:
    bool stationBlocked() const;
    void showColumns(bool on);
    void game();
    void forgetDeadUnits();
    uint8_t mColumnsKnown = 0;   // the columns' shown state has been set once
};
