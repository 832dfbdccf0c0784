/*
 * Builds the boot title's logo layout and its schedule, and adds each to an archive under a fixed
 * path with its resource type. The schedule is a single plain "title" entry, and the logo is three
 * cabinet animations, each with a length of its own.
 */
#include "content/BootTitle.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/SdlWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/gui/rGUI.h"

namespace content {

GuiLayout titleLogoLayout() {
    return cabinetLayout({{"title_rlwld_begin", kTitleBeginFrames},
                          {"title_rlwld_loop", kTitleLoopFrames},
                          {"title_rlwld_end", kTitleEndFrames}});
}

std::vector<uint8_t> titleSchedule() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(kTitleScheduleFrames);
    w.addPlain("title");
    return w.build();
}

bool addTitleLogo(ArcWriter& archive) { return archive.add("QD\\demo\\gui\\title", &rGUI::DTI, writeGui(titleLogoLayout())); }

bool addTitleSchedule(ArcWriter& archive) {
    return archive.add("logo\\title\\title", &rScheduler::DTI, titleSchedule());
}

} // namespace content
