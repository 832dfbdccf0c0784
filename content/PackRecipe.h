// The recipe of the sample pack's archives: the five archives the boot
// loads, each with the writers whose resources it holds. A new resource
// joins the pack by adding its writer to its archive's row.
#pragma once
#include "content/ArcWriter.h"
#include "content/GuiWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

using PackSource = bool (*)(ArcWriter& archive);

struct PackArchive {
    const char* path;   // resource path under the native folder, '\' separators, no extension
    std::vector<PackSource> sources;
};

// In the order the boot loads them.
const std::vector<PackArchive>& packRecipe();

// Every source of the row into the archive; false when one fails.
bool buildPackArchive(const PackArchive& row, ArcWriter& archive);
// Writes NATIVE/<path>.arc for every row; on failure says which and stops.
// The entry count of each archive written goes to counts.
bool writePack(const std::string& nativeDir, std::string* why, std::vector<size_t>* counts = nullptr);

// GUI layouts under their paths ('/' or '\' separators).
bool addGuiLayouts(ArcWriter& archive, const std::vector<std::pair<std::string, GuiLayout>>& layouts);

} // namespace content
