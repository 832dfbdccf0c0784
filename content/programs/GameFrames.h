// The game's own frames as a source of shader requests for the pack writer:
// the qd7 main system boots on the written pack, headless and in virtual
// time, and every request its frames make that no program answers is
// handed back. What units draw depends on the states they set (targets,
// cameras, encodings), so only the game's frames ask for what it needs.
#pragma once
#include "content/ShaderWriter.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace content {

// Runs `frames` frames of the main system in a scratch folder that sees
// `resource` and `nativePC` (the pack as it is now); the card, the D drive
// and the lock live there too, so nothing of a cabinet folder is touched.
// Each request whose key is not in `keys` yet is mapped into `programs`
// and its key added; false with `why` when the program could not start or
// a request has no mapping.
bool gameFramePrograms(const std::filesystem::path& resource, const std::filesystem::path& native, uint32_t frames,
                       std::set<uint32_t>* keys, std::vector<SpkgProgram>* programs, std::string* why);

} // namespace content
