// The development viewer area: the scene through a pad-flown free camera
// on viewport 0, lit by a hemisphere light. The area manager's jump list
// reaches it, and a start scene that puts it on the stack
// (make run SCENARIO=lights).
#pragma once
#include "engine/app/cArea.h"

class aViewer : public cArea {
    KX_DECLARE_CLASS(aViewer, cArea)
public:
    aViewer() = default;
    ~aViewer() override = default;

    void start() override;
    void move() override {}
    void finish() override;
    KxDTI* getParentAreaDTI() override;
};
