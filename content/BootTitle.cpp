#include "content/BootTitle.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/SdlWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/gui/rGUI.h"

#include <memory>

namespace content {

GuiLayout titleLogoLayout() {
    return cabinetLayout({{"title_rlwld_begin", kTitleBeginFrames},
                          {"title_rlwld_loop", kTitleLoopFrames},
                          {"title_rlwld_end", kTitleEndFrames}});
}

std::vector<uint8_t> titleSchedule() {
    // The game's unit manager has 32 lines of the default names; a writer
    // run outside the game signs with one of its own like it.
    sUnit* units = IUnit();
    std::unique_ptr<sUnit> own;
    if (!units) {
        own.reset(new sUnit(32, 32));
        units = own.get();
    }
    SdlWriter w(SdlWriter::signatureOf(units));
    w.setLength(kTitleScheduleFrames);
    w.addPlain("title");
    return w.build();
}

bool addTitleLogo(ArcWriter& archive) { return archive.add("QD\\demo\\gui\\title", &rGUI::DTI, writeGui(titleLogoLayout())); }

bool addTitleSchedule(ArcWriter& archive) {
    return archive.add("logo\\title\\title", &rScheduler::DTI, titleSchedule());
}

} // namespace content
