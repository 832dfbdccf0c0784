/*
 * Passes each wipe request for a screen number to the current provider: the built-in one, which
 * has no managers, or one put in by a test. With the built-in provider a screen is never busy, and
 * opening or starting a wipe returns false.
 */
#include "game/shell/QdScreenWipes.h"

#include "game/shell/cHvtUnitWipeBase.h"

namespace {

// The cabinet's wipe managers come with the station and centre screens;
// until a manager exists its screen has none.
class CabinetWipes : public QdScreenWipes {
public:
    cHvtUnitWipeManagerBase* getManager(int32_t) override { return nullptr; }
    void setPatterns(int32_t, uint32_t, uint32_t) override {}
};

CabinetWipes gCabinetWipes;
QdScreenWipes* gTestWipes = nullptr;

} // namespace

QdScreenWipes* QdScreenWipes::get() { return gTestWipes ? gTestWipes : &gCabinetWipes; }
void QdScreenWipes::setForTest(QdScreenWipes* wipes) { gTestWipes = wipes; }

bool isScreenWipeBusy(int32_t screen) {
    const cHvtUnitWipeManagerBase* m = QdScreenWipes::get()->getManager(screen);
    return m && m->isBusy();
}

bool openScreenWipe(int32_t screen) {
    cHvtUnitWipeManagerBase* m = QdScreenWipes::get()->getManager(screen);
    if (!m || !cHvtUnitWipeBase::beginOpen(m->mpWipe)) return false;
    m->mManagerState = cHvtUnitWipeManagerBase::MANAGER_OPENING;
    return true;
}

bool startScreenWipe(int32_t screen, uint32_t open, uint32_t close) {
    QdScreenWipes* wipes = QdScreenWipes::get();
    cHvtUnitWipeManagerBase* m = wipes->getManager(screen);
    if (!m) return false;
    // The patterns go in before startWipe, so the wipe it starts can use them; they stay set even
    // when it refuses.
    wipes->setPatterns(screen, open, close);
    return m->startWipe();
}
