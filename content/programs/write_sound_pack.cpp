// Writes the sample pack's sound files into the native folder:
//   write_sound_pack NATIVE_DIR
// the station banks and the package of their tones, and the music sources
// of the main area and the party games (the pack recipe puts the banks and
// the music's request tables in the main system's sound archive).
#include "content/SampleBgm.h"
#include "content/SoundWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sound_pack NATIVE_DIR\n");
        return 2;
    }
    std::vector<nSoundWriter::PackFile> files = nSoundWriter::soundSamplePack();
    std::vector<nSoundWriter::PackFile> bgm = nSampleBgm::sampleBgmFiles();
    const std::vector<nSoundWriter::PackFile> party = nSampleBgm::partyBgmFiles();
    const std::vector<nSoundWriter::PackFile> jp = nSampleBgm::jpBgmFiles();
    const std::vector<nSoundWriter::PackFile> bonus = nSampleBgm::jpBonusBgmFiles();
    const std::vector<nSoundWriter::PackFile> ending = nSampleBgm::endingBgmFiles();
    if (bgm.empty() || party.empty() || jp.empty() || bonus.empty() || ending.empty()) {
        std::fprintf(stderr, "write_sound_pack: the music encoder refused\n");
        return 1;
    }
    files.insert(files.end(), bgm.begin(), bgm.end());
    files.insert(files.end(), party.begin(), party.end());
    files.insert(files.end(), jp.begin(), jp.end());
    files.insert(files.end(), bonus.begin(), bonus.end());
    files.insert(files.end(), ending.begin(), ending.end());
    for (const nSoundWriter::PackFile& f : files) {
        std::string rel = f.path;
        for (char& c : rel)
            if (c == '\\') c = '/';
        const std::filesystem::path p = std::filesystem::path(argv[1]) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "write_sound_pack: cannot write %s\n", p.c_str());
            return 1;
        }
    }
    return 0;
}
