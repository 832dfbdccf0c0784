// uMaterialControl, the unit that drives another model's material instances
// from outside (normally from a schedule's unit track): 32 controllers, each
// addressing the instances of one control id (or all of them), whose
// properties read and write the base-map factor, three UV offsets and the
// four animation frames straight in the instances.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uBaseModel;
namespace nDraw {
class Material;
}

class uMaterialControl : public cUnit {
    KX_DECLARE_CLASS(uMaterialControl, cUnit)
public:
    static constexpr uint32_t kControllers = 32;
    // The material constants behind UVOffset0-2.
    static constexpr uint32_t kUVOffsetHandle[3] = {0x0673E214, 0x9BC4C215, 0xE8CDA216};

    class Controller : public KxObject {
        KX_DECLARE_CLASS(Controller, KxObject)
    public:
        Controller() = default;
        bool isValid() override { return true; }
        void createPropertyList(KxPropertyList* list) override;

        // The n-th instance this controller addresses, in index order from
        // `from`; null when none (or no owner, target or instances).
        nDraw::Material* findMaterial(uint32_t from, uint32_t* index) const;

        void getBaseMapFactor(float* out) const;
        void setBaseMapFactor(const float* factor) const;
        void getUVOffset(uint32_t n, float* out) const;
        void setUVOffset(uint32_t n, const float* uv) const;
        float getFrame(uint32_t n) const;
        void setFrame(uint32_t n, float frame) const;

        // Calls f with every addressed instance in index order until f answers true.
        template <class F>
        void forEachMaterial(F&& f) const {
            uint32_t no = 0;
            for (nDraw::Material* m = findMaterial(0, &no); m; m = findMaterial(no + 1, &no))
                if (f(m)) return;
        }

        uMaterialControl* mpOwner = nullptr;
        int32_t mControlID = -1;
    };

    uMaterialControl();
    ~uMaterialControl() override = default;

    void createPropertyList(KxPropertyList* list) override;
    // Drops a target that is no longer new or active.
    void move() override;

    // The target as a model with material instances; null for anything else.
    uBaseModel* getModel() const;

    uBaseModel* mpTarget = nullptr;
    Controller mController[kControllers];
};
