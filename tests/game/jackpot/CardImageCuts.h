// Power cuts from the card's image: a first life keeps the card's image of
// every frame; a cut is a new cabinet powered on from one of them. Frames
// whose image is the frame before's but for the game log's time totals
// (seconds of play, demo and so on, which tick every second and which no
// game reads) power on the same life: one life stands for the run of them.
#pragma once
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/hardware/QdBackupImage.h"

#include <cstring>
#include <vector>

namespace imagecuts {

inline bool sameButTimeTotals(const QdBackupImage& a, const QdBackupImage& b) {
    uint32_t from = 0;
    for (uint32_t s = 0; s <= QdGameLogData::kStations; ++s) {
        const uint32_t block = qdimage::kGameLog + s * QdGameLogData::kStationBytes;
        const uint32_t to = s < QdGameLogData::kStations ? block + QdGameLogData::kTimeBase : kBackupImageSize;
        if (std::memcmp(a.mBytes + from, b.mBytes + from, to - from) != 0) return false;
        from = block + QdGameLogData::kStationBytes;
    }
    return true;
}

// Each frame's life: the first frame of its run of equal images.
inline std::vector<int32_t> lives(const std::vector<QdBackupImage>& images) {
    std::vector<int32_t> life(images.size());
    for (size_t f = 0; f < images.size(); ++f)
        life[f] = f > 0 && sameButTimeTotals(images[f], images[f - 1]) ? life[f - 1] : int32_t(f);
    return life;
}

} // namespace imagecuts
