/*
 * Runs a program from the current directory and waits for it to end, and appends debug text to a
 * file named by a setting. The run checks the name, finds the file, ignores console interrupts
 * while the child lives and then turns its wait status into an exit code. Failures before that
 * point return the ProcessEnd as it was constructed.
 */
#include "platform/base/Process.h"

#include "platform/base/System.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {

constexpr size_t kMaxName = 260;

bool isProgramFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool endsWithExe(const char* name, size_t n) {
    // The length test comes first, as name[n - 4] would otherwise read before the string.
    if (n < 4 || name[n - 4] != '.') return false;
    const char* e = name + n - 3;
    // Setting bit 0x20 folds ASCII capitals to small letters, so ".EXE" matches too.
    return (e[0] | 0x20) == 'e' && (e[1] | 0x20) == 'x' && (e[2] | 0x20) == 'e';
}

} // namespace

ProcessEnd runProgramAndWait(const char* name) {
    ProcessEnd end;
    if (!name || !*name || std::strchr(name, '/') || std::strchr(name, '\\')) return end;
    const size_t n = std::strlen(name);
    // The 3 covers "./" and the closing zero, so the longest name that fits has 257 characters.
    if (n + 3 > kMaxName) return end;
    // "./" keeps the lookup in the current directory.
    char path[kMaxName];
    path[0] = '.';
    path[1] = '/';
    std::memcpy(path + 2, name, n + 1);
    if (!isProgramFile(path) && endsWithExe(name, n)) {
        // Cuts the extension when no such file exists: "game.exe" has n = 8, so path[6] becomes 0
        // and "./game" is tried. A bare ".exe" leaves "./", a directory, and is refused.
        path[2 + n - 4] = 0;
        if (!isProgramFile(path)) return end;
    }
    char* argv[2] = {const_cast<char*>(name), nullptr};
    // As a waiting parent does: an interrupt from the console is the
    // child's to handle, and the parent goes on once the child has ended.
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so the child would inherit the parent's temporary
    // setting. Signals that the parent was already ignoring are left out and stay ignored in the
    // child.
    if (oldInt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
    if (oldQuit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    int status = 0;
    pid_t got = -1;
    if (spawned == 0) {
        do {
            got = waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
    }
    // Restored on the failure path too, before any return.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (spawned != 0 || got != pid) return end;
    end.started = true;
    if (WIFEXITED(status)) end.exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) end.exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    return end;
}

void outputDebugString(const char* text) {
    if (!text || !getSetting("QD7_DEBUG_OUT")) return;
    char path[4096];
    if (!resolveSettingPath("QD7_DEBUG_OUT", nullptr, path, sizeof path)) return;
    // Append mode puts each write at the current end of the file, even when another process writes
    // there too.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t w = ::write(fd, text, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        // A write may take only part of the text, so the loop goes on from the first unwritten
        // byte.
        text += w;
        left -= static_cast<size_t>(w);
    }
    ::close(fd);
}

} // namespace plat
