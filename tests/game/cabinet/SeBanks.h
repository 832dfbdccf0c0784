// Real request tables in every bank of every station, so that a started
// sound says its bank as well as its number.
#pragma once
#include "engine/sound/rSoundRequest.h"
#include "engine/sound/sSound.h"
#include "game/cabinet/cQdUnitSound.h"

#include <memory>
#include <utility>
#include <vector>

struct SeBanks {
    cQdUnitSound& snd;
    std::unique_ptr<rSoundRequest[]> banks{new rSoundRequest[cQdUnitSound::kStations * cQdUnitSound::kBanks]};
    explicit SeBanks(cQdUnitSound& s) : snd(s) {
        for (uint32_t st = 0; st < cQdUnitSound::kStations; ++st)
            for (uint32_t b = 0; b < cQdUnitSound::kBanks; ++b) snd.mpBank[st][b] = &banks[st * cQdUnitSound::kBanks + b];
    }
    ~SeBanks() {
        for (auto& st : snd.mpBank)
            for (auto*& b : st) b = nullptr;
    }
    SeBanks(const SeBanks&) = delete;
    SeBanks& operator=(const SeBanks&) = delete;
    // (bank, request) of every start at the station, in order.
    std::vector<std::pair<int, int>> started(const std::vector<sSound::RequestCommand>& q, uint32_t station) const {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : q) {
            if (c.mMode != sSound::MODE_START || c.mOwner != int32_t(station)) continue;
            for (uint32_t b = 0; b < cQdUnitSound::kBanks; ++b)
                if (c.mpResource == &banks[station * cQdUnitSound::kBanks + b]) out.push_back({int(b), c.mRequestNo});
        }
        return out;
    }
};
