// ChildProcess: posix_spawn with pipes, reads with poll and a deadline.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

// Passed to posix_spawn so the child starts with the test process's environment.
extern char** environ;

namespace numeko {

namespace {

// Time left before the deadline, never negative: a deadline 3 ms past gives 0, so poll returns at
// once instead of waiting without end as it would for a negative time-out.
int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec keeps every pipe end out of the child except the three that dup2 puts on its
    // standard descriptors.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Child's standard input reads in[0]; standard output and standard error both write out[1].
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps only the write end of input and the read end of output; with the child's
    // ends closed above, a read sees end of output once the child exits.
    input_ = in[1];
    output_ = out[0];
    if (failed != 0) {
        ::close(input_);
        ::close(output_);
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

// Closing input first lets the child see end of file before it is killed.
ChildProcess::~ChildProcess() {
    closeInput();
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        wait(10000);
    }
    ::close(output_);
}

void ChildProcess::write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        // A write cut short by a signal is retried; partial writes continue from done.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("the child no longer reads its input");
        }
        done += size_t(n);
    }
}

void ChildProcess::closeInput() {
    if (input_ >= 0) {
        ::close(input_);
        // Marked -1 so that the destructor does not close it twice.
        input_ = -1;
    }
}

bool ChildProcess::readUntil(const std::string& needle, std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Output kept from earlier reads is searched before polling again.
        const size_t found = pending_.find(needle);
        if (found != std::string::npos) {
            text = pending_.substr(0, found + needle.size());
            pending_.erase(0, found + needle.size());
            return true;
        }
        pollfd entry = {output_, POLLIN, 0};
        const int ready = poll(&entry, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        char buffer[4096];
        // A time-out (poll returned 0) is treated like end of output.
        const ssize_t n = ready > 0 ? ::read(output_, buffer, sizeof buffer) : 0;
        if (n <= 0) {
            text = pending_;
            pending_.clear();
            return false;
        }
        pending_.append(buffer, size_t(n));
    }
}

void ChildProcess::kill(int signal) {
    if (!reaped_) {
        ::kill(pid_, signal);
    }
}

int ChildProcess::wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Once reaped, status_ is kept and later calls return it without waitpid.
    while (!reaped_) {
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            break;
        }
        // Checked after waitpid, so a time-out of 0 still tries once.
        if (millisecondsLeft(deadline) == 0) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

}  // namespace numeko
