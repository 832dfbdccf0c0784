/*
 * Turns a fixed table of archive rows into files on disk. writePack takes the rows of packRecipe
 * in order, has buildPackArchive run a row's sources over a new archive, and writes the result
 * under the row's path. A source is a plain function that adds its resources and returns false on
 * failure, which ends both the row and the pack. Finished rows stay in a process-wide map behind a
 * mutex, so building the same row again into an empty archive is just a copy.
 */
#include "content/PackRecipe.h"

#include "content/BonusStageContent.h"
#include "content/BootTitle.h"
#include "content/CabinetGuiLayouts.h"
#include "content/CabinetScreenTextures.h"
#include "content/CaptureContent.h"
#include "content/JackpotLotteryContent.h"
#include "content/JackpotPayContent.h"
#include "content/JpStepContent.h"
#include "content/PropellerGameContent.h"
#include "content/BalloonGameContent.h"
#include "content/DoubleupGameContent.h"
#include "content/RouletteGameContent.h"
#include "content/SpeedGameContent.h"
#include "content/StampGameContent.h"
#include "content/MainAreaContent.h"
#include "content/PartyJumpContent.h"
#include "content/PartyShootingContent.h"
#include "content/ReachContent.h"
#include "content/ReelContent.h"
#include "content/ReelObjectContent.h"
#include "content/ReelStageContent.h"
#include "content/SampleBgm.h"
#include "content/SampleEffects.h"
#include "content/SampleCollision.h"
#include "content/ScreenFonts.h"
#include "content/SampleFigureChain.h"
#include "content/SampleFigureConstraints.h"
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
#include <map>
#include <mutex>
#include <string>

namespace content {

// Adds each layout under a backslash path, converting a copy so the caller's list is untouched.
// The first refused entry ends the loop, and layouts added before it stay in the archive.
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
// The chain runs from left to right and stops at the first false, so the calls happen in the
// written order and none follows a failure.
bool screenLayouts(ArcWriter& a) {
    return a.add("QD\\cmn\\tex\\cnt_digits", &rTexture::DTI, counterDigitsTexture()) && addScreenFonts(a) &&
           addGuiLayouts(a, wipeLayouts()) && addGuiLayouts(a, stationNoticeLayouts()) &&
           addGuiLayouts(a, stationCockpitLayouts()) && addGuiLayouts(a, controlPanelLayouts()) &&
           addGuiLayouts(a, centreCockpitLayouts()) && addGuiLayouts(a, jackpotLotteryLayouts()) &&
           addGuiLayouts(a, jackpotBonusLayouts()) && addJackpotPayLayouts(a) &&
           addGuiLayouts(a, jackpotHappyLayouts()) && addPartyJumpLayouts(a) && addShootingLayouts(a) &&
           addJpStepLayouts(a) && addSpeedGameLayouts(a) && addRouletteGameLayouts(a) &&
           addPropellerGameLayouts(a) && addBalloonGameLayouts(a) && addDoubleupGameLayouts(a) &&
           addStampGameLayouts(a) && addBonusStageLayouts(a);
}
bool soundBanks(ArcWriter& a) { return nSoundWriter::addSoundSampleBanks(a); }
// The music's request tables (the main area's, the party games' and the
// jackpot lottery's); the
// sources they stream from stay loose files (write_sound_pack), read while
// they play.
bool addMusicTable(ArcWriter& a, const std::vector<nSoundWriter::PackFile>& files, const char* table) {
    // Finds the table among the generated files by its name with ".stq", but adds it without the
    // extension, since the resource type is passed separately. A list that lacks the table counts
    // as a failure, which fails the sound archive.
    const std::string name = std::string(table) + ".stq";
    for (const nSoundWriter::PackFile& f : files)
        if (f.path == name) return a.add(table, &rSoundStreamRequest::DTI, f.bytes);
    return false;
}
bool sampleMusic(ArcWriter& a) {
    // Function statics, so each list is generated on the first call and kept for the life of the
    // process. All five are ready before the first table is added.
    static const std::vector<nSoundWriter::PackFile> main = nSampleBgm::sampleBgmFiles();
    static const std::vector<nSoundWriter::PackFile> party = nSampleBgm::partyBgmFiles();
    static const std::vector<nSoundWriter::PackFile> jp = nSampleBgm::jpBgmFiles();
    static const std::vector<nSoundWriter::PackFile> bonus = nSampleBgm::jpBonusBgmFiles();
    static const std::vector<nSoundWriter::PackFile> ending = nSampleBgm::endingBgmFiles();
    return addMusicTable(a, main, nSampleBgm::kTable) && addMusicTable(a, party, nSampleBgm::kPartyTable) &&
           addMusicTable(a, jp, nSampleBgm::kJpTable) && addMusicTable(a, bonus, nSampleBgm::kJpBonusTable) &&
           addMusicTable(a, ending, nSampleBgm::kEndingTable);
}
bool sampleFigure(ArcWriter& a) {
    return addSampleFigure(a) && addSampleFigureMotions(a) && addSampleFigureChain(a) && addSampleFigureConstraints(a) &&
           addSampleFigureFlash(a) && addSampleFigureFace(a);
}

} // namespace

// The table is built on the first call, and later calls return a reference to the same one. The
// order of the rows is the order writePack writes them in, and the order within a row is the order
// its sources run in.
const std::vector<PackArchive>& packRecipe() {
    static const std::vector<PackArchive> recipe = {
        {"QD\\arch\\qd7_sc", {screenLayouts, addTitleLogo, addMainAreaLayouts, addSampleEffects, addReelContent, addReachLayouts, addReachEffects, addReelStageEffects,
                             addJackpotPayEffects, addPartyJumpEffects, addShootingEffects, addPropellerGameEffects,
                             addReelObjectScreens, addBalloonGameEffects, addBonusStageEffects}},
        {"QD\\arch\\qd7_system", {addCabinetScreenTextures, cabinetDialogs, addCaptureContent}},
        {"QD\\arch\\qd7_sound", {soundBanks, sampleMusic}},
        {"QD\\arch\\qd7_chr", {sampleFigure, addSampleCollision, addPartyModels, addReachModels, addReelStageModels, addJackpotPayModels,
                            addJackpotLotteryModels, addJpStepModels, addShootingModels, addReelObjectModels,
                            addSpeedGameModels, addRouletteGameModels, addPropellerGameModels, addBalloonGameModels,
                            addDoubleupGameModels, addBonusStageModels}},
        {"QD\\arch\\qd7_sdl",
         {addTitleSchedule, addMainBgSchedules, addDemoSchedules, addJackpotLotterySchedules, addJackpotHappySchedules,
          addJackpotPaySchedules, addPartySchedules, addJpStepSchedules,
          addRouletteGameSchedules, addPropellerGameSchedules, addBalloonGameSchedules, addBonusStageSchedules}},
    };
    return recipe;
}

// Adds the row to whatever the archive already holds. The cache is read and filled only for an
// archive that arrives empty; otherwise a kept copy would include the caller's own entries, or
// would replace them. When a source fails, nothing is cached and the entries added so far remain
// in the archive.
bool buildPackArchive(const PackArchive& row, ArcWriter& archive) {
    // The writers are deterministic: a row built once a process is kept, so
    // that a caller building the pack and then its rows pays once.
    static std::mutex lock;
    static std::map<std::string, ArcWriter> built;
    std::string key = row.path;
    // The path alone would confuse two rows that share it but differ in their sources, so each
    // function's address is joined on. Addresses are fixed while the process runs, which is as
    // long as the map lives.
    for (PackSource source : row.sources) key += ':' + std::to_string(reinterpret_cast<uintptr_t>(source));
    {
        // Held for the lookup and the copy, then released before the sources run, so a slow build
        // does not block other rows.
        std::lock_guard<std::mutex> hold(lock);
        if (auto it = built.find(key); it != built.end() && archive.count() == 0) {
            archive = it->second;
            return true;
        }
    }
    // Has to be read before the sources run, as they change the count.
    const bool fresh = archive.count() == 0;
    for (PackSource source : row.sources)
        if (!source(archive)) return false;
    if (fresh) {
        std::lock_guard<std::mutex> hold(lock);
        // If another thread stored the same key in the meantime, emplace leaves that entry in
        // place.
        built.emplace(key, archive);
    }
    return true;
}

// Stops at the first row that fails; archives written before it stay on disk, and counts then
// covers just those. Both why and counts may be null.
bool writePack(const std::string& nativeDir, std::string* why, std::vector<size_t>* counts) {
    for (const PackArchive& row : packRecipe()) {
        std::string rel = row.path;
        // A backslash is an ordinary file name character on some systems, while '/' separates
        // folders on all of them: QD\arch\qd7_sc becomes QD/arch/qd7_sc.arc under nativeDir.
        for (char& c : rel)
            if (c == '\\') c = '/';
        const std::filesystem::path file = std::filesystem::path(nativeDir) / (rel + ".arc");
        // A new archive for each row starts at count 0, which lets buildPackArchive use its cache.
        ArcWriter archive;
        std::error_code ec;
        // With an error code argument a filesystem failure does not throw, and a folder that
        // already exists is no error.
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
