#include "content/PackRecipe.h"

#include "content/BootTitle.h"
#include "content/CabinetGuiLayouts.h"
#include "content/CabinetScreenTextures.h"
#include "content/MainAreaContent.h"
#include "content/SampleBgm.h"
#include "content/ScreenFonts.h"
#include "content/SampleFigureMotions.h"
#include "content/SampleFigureWriter.h"
#include "content/SoundWriter.h"
#include "content/StationCockpitLayouts.h"
#include "content/StationNoticeLayouts.h"
#include "content/WipeLayouts.h"
#include "engine/gui/rGUI.h"
#include "engine/render/rTexture.h"
#include "engine/sound/rSoundStreamRequest.h"

#include <filesystem>

namespace content {

bool addGuiLayouts(ArcWriter& archive, const std::vector<std::pair<std::string, GuiLayout>>& layouts) {
    for (const auto& [path, layout] : layouts) {
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        if (!archive.add(win, &rGUI::DTI, writeGui(layout))) return false;
    }
    return true;
}

namespace {

bool cabinetDialogs(ArcWriter& a) {
    return addGuiLayouts(a, {{"QD/error/gui/error", errorDialogLayout()}, {"QD/atd/gui/atd", attendantLayout()}});
}
bool screenLayouts(ArcWriter& a) {
    return a.add("QD\\cmn\\tex\\cnt_digits", &rTexture::DTI, counterDigitsTexture()) && addScreenFonts(a) &&
           addGuiLayouts(a, wipeLayouts()) && addGuiLayouts(a, stationNoticeLayouts()) &&
           addGuiLayouts(a, stationCockpitLayouts()) && addGuiLayouts(a, controlPanelLayouts()) &&
           addGuiLayouts(a, centreCockpitLayouts());
}
bool soundBanks(ArcWriter& a) { return nSoundWriter::addSoundSampleBanks(a); }
// The main area's music: its request table; the sources it streams from
// stay loose files (write_sound_pack), read while they play.
bool sampleMusic(ArcWriter& a) {
    static const std::vector<nSoundWriter::PackFile> files = nSampleBgm::sampleBgmFiles();
    const std::string table = std::string(nSampleBgm::kTable) + ".stq";
    for (const nSoundWriter::PackFile& f : files)
        if (f.path == table) return a.add(nSampleBgm::kTable, &rSoundStreamRequest::DTI, f.bytes);
    return false;
}
bool sampleFigure(ArcWriter& a) { return addSampleFigure(a) && addSampleFigureMotions(a); }

} // namespace

const std::vector<PackArchive>& packRecipe() {
    static const std::vector<PackArchive> recipe = {
        {"QD\\arch\\qd7_sc", {screenLayouts, addTitleLogo, addMainAreaLayouts}},
        {"QD\\arch\\qd7_system", {addCabinetScreenTextures, cabinetDialogs}},
        {"QD\\arch\\qd7_sound", {soundBanks, sampleMusic}},
        {"QD\\arch\\qd7_chr", {sampleFigure}},
        {"QD\\arch\\qd7_sdl", {addTitleSchedule, addMainBgSchedules, addDemoSchedules}},
    };
    return recipe;
}

bool buildPackArchive(const PackArchive& row, ArcWriter& archive) {
    for (PackSource source : row.sources)
        if (!source(archive)) return false;
    return true;
}

bool writePack(const std::string& nativeDir, std::string* why, std::vector<size_t>* counts) {
    for (const PackArchive& row : packRecipe()) {
        std::string rel = row.path;
        for (char& c : rel)
            if (c == '\\') c = '/';
        const std::filesystem::path file = std::filesystem::path(nativeDir) / (rel + ".arc");
        ArcWriter archive;
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (!buildPackArchive(row, archive)) {
            if (why) *why = std::string("cannot build ") + row.path;
            return false;
        }
        if (!archive.write(file.string())) {
            if (why) *why = "cannot write " + file.string();
            return false;
        }
        if (counts) counts->push_back(archive.count());
    }
    return true;
}

} // namespace content
