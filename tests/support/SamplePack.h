// The sample pack as make run's writer leaves it, in a test's folder: written
// once for each build of the test program (tests/support/WrittenOnce.h).
#pragma once
#include "content/PackRecipe.h"
#include "tests/support/WrittenOnce.h"

#include <string>

inline bool writtenSamplePack(const std::string& nativeDir, std::string* why) {
    const std::string self = written_once::selfPath();
    // Each test program holds its own writer.
    return written_once::fill("sample-pack." + self.substr(self.rfind('/') + 1), written_once::identityOf(self), nativeDir,
                              [](const std::string& into, std::string* whyNot) { return content::writePack(into, whyNot); },
                              why);
}
