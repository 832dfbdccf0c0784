// Writes the sample figure's archive into a resource folder:
//   write_sample_figure RESOURCE_DIR
// "chr\figure.arc" with the figure's model and materials.
#include "content/ArcWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureWriter.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sample_figure RESOURCE_DIR\n");
        return 2;
    }
    content::ArcWriter arc;
    if (!content::addSampleFigure(arc)) return 1;
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "chr";
    std::filesystem::create_directories(dir);
    if (!arc.write((dir / "figure.arc").string())) return 1;
    std::printf("sample figure: %zu entries\n", arc.count());
    return 0;
}
