// Runs a test program as an ordinary user: started as root (CI), it drops to
// a system account (nobody) in a child, so that the tests whose outcome
// depends on privilege also run where permissions and limits bite. The
// child gets a temporary folder of its own as TMPDIR, HOME and working
// directory. When the account cannot reach the program in the build folder
// (a checkout in a folder only root may enter), a copy of the program and
// of the build's files it loads or starts (the --stage files: shared
// libraries, helper programs) runs instead, laid out in the temporary
// folder as in the build tree, where the program finds them from its own
// place. Started by anyone else it has nothing to add (the suite already
// ran as that user) and reports itself skipped.
//
//   qd7_as_user [--stage FILE]... PROGRAM [ARGUMENTS...]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSkipped = 77;     // CTest's SKIP_RETURN_CODE
constexpr int kUnreachable = 126;

void fail(const char* what) {
    std::fprintf(stderr, "qd7_as_user: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

bool copyProgram(const char* from, const std::string& to, uid_t uid, gid_t gid) {
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    bool ok = out >= 0;
    char buffer[1 << 16];
    for (ssize_t n; ok && (n = read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) ok = errno == EINTR;
            else done += w;
        }
    }
    if (out >= 0 && (fchown(out, uid, gid) != 0 || close(out) != 0)) ok = false;
    close(in);
    return ok;
}

// Runs program as uid in folder; the child's exit code, or 128 + its signal.
int runAs(uid_t uid, gid_t gid, const std::string& folder, const char* program, char** args) {
    const pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) fail("dropping privileges");
        if (setuid(0) == 0) {
            std::fprintf(stderr, "qd7_as_user: root could be taken back\n");
            _exit(2);
        }
        if (access(program, R_OK | X_OK) != 0) _exit(kUnreachable);
        if (chdir(folder.c_str()) != 0) fail("entering the temporary folder");
        setenv("TMPDIR", folder.c_str(), 1);
        setenv("HOME", folder.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (char** a = args; *a; ++a) argv.push_back(*a);
        argv.push_back(nullptr);
        execv(program, argv.data());
        fail("starting the program");
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) fail("waiting for the program");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

std::string absolute(const char* path) {
    char* real = realpath(path, nullptr);
    if (!real) fail(path);
    std::string out = real;
    free(real);
    return out;
}

// The deepest folder that holds every one of the files.
std::string commonFolder(const std::vector<std::string>& files) {
    std::string common = files.front().substr(0, files.front().rfind('/') + 1);
    for (const std::string& f : files)
        while (f.compare(0, common.size(), common) != 0) common.resize(common.rfind('/', common.size() - 2) + 1);
    return common;
}

// Copies the files into `into` at their places below the folder they share,
// each folder on the way the account's; the program's copy.
std::string stage(const std::string& program, const std::vector<std::string>& files, const std::string& into,
                  uid_t uid, gid_t gid) {
    std::vector<std::string> all = files;
    all.push_back(program);
    const std::string common = commonFolder(all);
    if (mkdir(into.c_str(), 0755) != 0 || chown(into.c_str(), uid, gid) != 0) fail("making the staging folder");
    for (const std::string& f : all) {
        const std::string to = into + "/" + f.substr(common.size());
        for (size_t slash = into.size() + 1; (slash = to.find('/', slash)) != std::string::npos; ++slash) {
            const std::string folder = to.substr(0, slash);
            if (mkdir(folder.c_str(), 0755) == 0 && chown(folder.c_str(), uid, gid) != 0) fail("handing over a folder");
        }
        if (access(to.c_str(), F_OK) != 0 && !copyProgram(f.c_str(), to, uid, gid)) fail(f.c_str());
    }
    return into + "/" + program.substr(common.size());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> staged;
    int first = 1;
    for (; first + 1 < argc && std::strcmp(argv[first], "--stage") == 0; first += 2) staged.push_back(absolute(argv[first + 1]));
    if (first >= argc) {
        std::fprintf(stderr, "usage: qd7_as_user [--stage FILE]... PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    if (geteuid() != 0) {
        std::printf("qd7_as_user: not root, so the suite itself ran as an ordinary user\n");
        return kSkipped;
    }
    uid_t uid = 65534;
    gid_t gid = 65534;
    const char* account = "nobody";
    if (const passwd* pw = getpwnam(account)) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    std::string folder = "/tmp/qd7user-XXXXXX";
    if (!mkdtemp(folder.data())) fail("making a temporary folder");
    if (chown(folder.c_str(), uid, gid) != 0 || chmod(folder.c_str(), 0700) != 0) fail("handing over the folder");
    const char* program = argv[first];
    std::printf("qd7_as_user: %s as %s (uid %u) in %s\n", program, account, unsigned(uid), folder.c_str());
    std::fflush(stdout);
    int code = runAs(uid, gid, folder, program, argv + first + 1);
    if (code == kUnreachable) {
        const std::string copy = stage(absolute(program), staged, folder + "/build", uid, gid);
        std::printf("qd7_as_user: the build folder is out of reach; running a copy (%s)\n", copy.c_str());
        std::fflush(stdout);
        code = runAs(uid, gid, folder, copy.c_str(), argv + first + 1);
    }
    nftw(folder.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return code;
}
