// Loads a shared library of the build (krdctl) and starts the stub program
// that lies next to it, as a test program of the build does; ends with 0
// when both worked. qd7_as_user's staging is tried on it.
#include "cardlib/krdctl/krdctl.h"
#include "tests/support/BuildFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

int main() {
    char version[64] = {};
    std::printf("probe: krdctl answers %d\n", int(KRD700_getDriverVersion(version)));
    const std::string stub = buildFile("qd7_stub_program");
    const std::string record = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/probe-record";
    setenv("QD7_STUB_RECORD", record.c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        execl(stub.c_str(), stub.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 3;
    std::printf("probe: %s ended with %d\n", stub.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 4;
}
