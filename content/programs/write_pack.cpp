// Writes the sample pack's archives into the native folder:
//   write_pack NATIVE_DIR
// QD/arch/qd7_{sc,system,sound,chr,sdl}.arc, as the pack recipe lists them.
#include "content/PackRecipe.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_pack NATIVE_DIR\n");
        return 2;
    }
    std::string why;
    std::vector<size_t> counts;
    if (!content::writePack(argv[1], &why, &counts)) {
        std::fprintf(stderr, "write_pack: %s\n", why.c_str());
        return 1;
    }
    for (size_t i = 0; i < counts.size(); ++i)
        std::printf("pack: %s, %zu entries\n", content::packRecipe()[i].path, counts[i]);
    return 0;
}
