// qd7: the cabinet's game program.
#include "game/shell/QdEntry.h"

#include <cstring>

int main(int argc, char** argv) {
    // The command line is handed on whole; nothing here interprets it.
    static char commandLine[8192];
    size_t used = 0;
    for (int i = 1; i < argc; ++i) {
        const size_t n = std::strlen(argv[i]);
        if (used + n + 2 > sizeof commandLine) break;
        if (i > 1) commandLine[used++] = ' ';
        std::memcpy(commandLine + used, argv[i], n);
        used += n;
    }
    commandLine[used] = 0;
    return qd7Main(commandLine);
}
