// Writes a firmware image for the simulated I/O board's loader:
//   write_firmware --size BYTES --version TEXT OUT
#include "content/FirmwareImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    size_t size = 0;
    std::string version, out;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc) size = std::strtoul(argv[++i], nullptr, 0);
        else if (!std::strcmp(argv[i], "--version") && i + 1 < argc) version = argv[++i];
        else out = argv[i];
    }
    if (out.empty() || !content::writeFirmwareImage(out, size, version)) {
        std::fprintf(stderr, "usage: write_firmware --size 257..65536 --version TEXT(22-127 chars) OUT\n");
        return 2;
    }
    return 0;
}
