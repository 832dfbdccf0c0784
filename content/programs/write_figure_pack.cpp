// Writes the sample figure's archive into the native folder:
//   write_figure_pack NATIVE_DIR
// "chr\figure.arc", holding the figure's motion list "chr\figure\figure".
#include "content/ArcWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureMotions.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_figure_pack NATIVE_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "chr";
    content::ArcWriter arc;
    if (!content::addSampleFigureMotions(arc)) return 1;
    std::filesystem::create_directories(dir);
    if (!arc.write((dir / "figure.arc").string())) return 1;
    std::printf("figure pack: %zu entries\n", arc.count());
    return 0;
}
