// Child processes.
//
// A child is started with posix_spawn from an argument vector, so no shell
// ever parses a path or text that came from a user or a file.  Its standard
// input is /dev/null (nothing may wait for a keyboard that the forms own), its
// signal mask is empty and every signal is back at its default, whatever the
// parent set up for itself.  The parent waits in slices and runs the dispatch
// hook between them so that forms keep repainting during long copies; on Linux
// a pidfd lets a slice end as soon as the child does.
#include "platform/sys/sys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

SYSPROC_dispatch_hook dispatch_hook = nullptr;

// Owns a pidfd (or -1 when the kernel has none).
struct PidFd {
    int fd = -1;
    explicit PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
        fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
        (void)pid;
#endif
    }
    ~PidFd() {
        if (fd >= 0) close(fd);
    }
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void wait_one_slice(const PidFd& pidfd, int slice_ms) {
    if (pidfd.fd >= 0) {
        pollfd p{pidfd.fd, POLLIN, 0};
        poll(&p, 1, slice_ms);
        return;
    }
    timespec pause{slice_ms / 1000, (slice_ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

int status_of(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace

void SYSPROC_set_dispatch_hook(SYSPROC_dispatch_hook hook) {
    dispatch_hook = hook;
}

void SYSPROC_dispatch() {
    if (dispatch_hook) dispatch_hook();
}

int SYSPROC_run(const std::vector<std::string>& argv, int slice_ms, int* errno_out) {
    return SYSPROC_run_watched(argv, slice_ms, errno_out, nullptr, nullptr);
}

int SYSPROC_run_watched(const std::vector<std::string>& argv, int slice_ms, int* errno_out,
                        SYSPROC_slice_routine each_slice, void* data) {
    if (errno_out) *errno_out = 0;
    if (argv.empty() || argv[0].empty()) {
        if (errno_out) *errno_out = EINVAL;
        return -1;
    }
    if (slice_ms < 1) slice_ms = 1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup;
    pid_t pid = 0;
    bool on_path = argv[0].find('/') == std::string::npos;
    int rc = on_path ? posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ)
                     : posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) {
        if (errno_out) *errno_out = rc;
        return -1;
    }

    PidFd pidfd(pid);
    for (;;) {
        int wstatus = 0;
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return status_of(wstatus);
        if (done < 0 && errno != EINTR) {
            if (errno_out) *errno_out = errno;
            return -1;
        }
        if (dispatch_hook) dispatch_hook();
        if (each_slice) each_slice(data);
        wait_one_slice(pidfd, slice_ms);
    }
}
