// The medal-game layer's utility system: its one service finds a resource
// of the loaded archives by the path game code writes with forward slashes.
#pragma once
#include "engine/app/cSystem.h"

class cResource;
class KxDTI;

class uEffect;
class uModel;

class cHvtSysUtility : public cSystem {
    KX_DECLARE_CLASS(cHvtSysUtility, cSystem)
public:
    static constexpr uint32_t kPathSize = 1024;

    cHvtSysUtility();
    ~cHvtSysUtility() override;

    // The registered instance, or null.
    static cHvtSysUtility* getInstance();

    // A registered, loaded resource of that class and path with one more
    // reference (the caller releases it), or null. Nothing is loaded.
    static cResource* loadResource(const char* path, KxDTI* type);
    // A new plain effect unit bound to the effect list of that path (none
    // when the list is not there), with the given view bits; null without
    // storage. The caller adds it to a unit line.
    static uEffect* newEffect(const char* listPath, uint32_t view);
    // Binds the effect list of the path to the effect when it is there.
    static void bindEffectList(uEffect* fx, const char* listPath);

    // A model unit's model, motion list (slot 0) and, for a game model
    // unit, sequence setting by path; a null path or a missing resource
    // leaves that part as it is.
    static void loadModelResources(uModel* model, const char* modelPath, const char* motionPath, const char* seqPath);
    // Starts the motion on layer 0 unless it plays already.
    static void playMotionOnce(uModel* model, uint32_t no, float inter, float speed);
    // Layer 0 has ended its motion, or has none to play (no list, or the
    // list lacks it), so that a station without content still plays.
    static bool isMotionEnded(const uModel* model);
};
