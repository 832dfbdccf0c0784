#include "tools/RunQD7/RunQD7.h"

#include "platform/base/Process.h"

int runQd7Main() {
    // A program that is missing or fails is skipped: the game starts even
    // when the firmware update or the dump did not work.
    static const char* const kChain[] = {"PushRom.exe", "GetKrd700.exe", "qd7.exe"};
    for (const char* program : kChain) plat::runProgramAndWait(program);
    return 0;
}
