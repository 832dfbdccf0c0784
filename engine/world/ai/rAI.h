// The AI performance settings resource ("ais"): an overall indicator and
// per-task-class entries with their LOD entries, read with the binary
// object serialiser. Nothing here reads the values.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxString.h"

#include <cstdint>

class rAI : public cResource {
    KX_DECLARE_CLASS(rAI, cResource)
public:
    class TaskPerformanceInfo;
    rAI();
    ~rAI() override;
    rAI(const rAI&) = delete;
    rAI& operator=(const rAI&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "ais"; }
    bool load(KxStream* stream) override;
    bool save(KxStream*) override { return false; }
    void unload() override { resize(0); }

    // Deletes every entry; count null entries (false without memory).
    bool resize(uint32_t count);
    // An entry already in the list is owned once: a second place reads null.
    void setEntry(uint32_t i, KxObject* entry);
    TaskPerformanceInfo* getEntry(uint32_t i) const { return i < mCount ? mpList[i] : nullptr; }
    uint32_t getCount() const { return mCount; }

    float mTaskPerformanceIndicator = 1.0f;

private:
    uint32_t mCount = 0;
    TaskPerformanceInfo** mpList = nullptr;
};

class rAI::TaskPerformanceInfo : public KxObject {
    KX_DECLARE_CLASS(TaskPerformanceInfo, KxObject)
public:
    class LOD : public KxObject {
        KX_DECLARE_CLASS(LOD, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        bool mEnablePerformanceManage = true;
        float mPerformanceIndicator = 1.0f;
        uint32_t mOverloadManageType = 0;
    };
    TaskPerformanceInfo() = default;
    ~TaskPerformanceInfo() override;
    TaskPerformanceInfo(const TaskPerformanceInfo&) = delete;
    TaskPerformanceInfo& operator=(const TaskPerformanceInfo&) = delete;
    void createPropertyList(KxPropertyList* list) override;
    bool resize(uint32_t count);
    void setLOD(uint32_t i, KxObject* lod);
    LOD* getLOD(uint32_t i) const { return i < mLODCount ? mpLOD[i] : nullptr; }

    KxString mDTIName;
    uint32_t mOverloadManageType = 0;
    float mPerformanceIndicator = 1.0f;
    float mAllowTime = 3.4028235e38f;
    uint32_t mLODCount = 0;
    LOD** mpLOD = nullptr;
};
