// The hosts on Linux: minisim (or minisim.exe under Wine) run through the shell's timeout so that a
// hung simulation fails the test instead of hanging it, and the reference server as a child.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "minisim_run.h"

namespace numeko {

#ifdef NUMEKO_E2E_WINE
// A Linux server's shared pipe is a Unix-domain socket, which a Windows program cannot open:
// minisim.exe reaches a server of this process over TCP only (Wine's sockets are the host's).
std::vector<Transport> hostTransports() {
    return {Transport::Tcp};
}
bool hostTclHasSockets() {
    return false;
}
static const std::string kLauncher = "wine ";
#else
std::vector<Transport> hostTransports() {
    return {Transport::Pipe, Transport::Tcp};
}
bool hostTclHasSockets() {
    return true;
}
static const std::string kLauncher;
#endif

bool hostIsPosix() {
    return kLauncher.empty();
}

MinisimResult runMinisim(const std::string& script, int timeoutSeconds) {
    char path[] = "/tmp/numeko-e2e-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("cannot create a script file");
    }
    ::close(fd);
    const std::string outputPath = std::string(path) + ".out";
    {
        std::ofstream file(path);
        file << script;
    }
    // Output goes to a file, not through a pipe: a wineserver that the run starts outlives it and
    // would hold a pipe open for seconds.
    const std::string command = "timeout -k 5 " + std::to_string(timeoutSeconds) + " " + kLauncher +
                                NUMEKO_MINISIM + " " + path + " >" + outputPath +
                                " 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    MinisimResult result;
    {
        std::ifstream output(outputPath, std::ios::binary);
        result.output.assign(std::istreambuf_iterator<char>(output),
                             std::istreambuf_iterator<char>());
    }
    std::remove(path);
    std::remove(outputPath.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // timeout's own status for a command it killed.
    if (result.status == 124 || result.status == 137) {
        result.status = -1;
    }
    if (!kLauncher.empty()) {
        result.output = unixLineEnds(result.output);
    }
    return result;
}

struct ServerProgram::Process {
    pid_t pid = -1;
    int output = -1;  // read end of its standard output and error
    std::string pending;

    // Reads what is there within the deadline; false at the end of its output or the deadline.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0) {
            return false;
        }
        char buffer[1024];
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        pending.append(buffer, size_t(n));
        return true;
    }
};

ServerProgram::ServerProgram(const std::string& arguments) : process_(new Process) {
    std::vector<std::string> words{NUMEKO_SERVER};
    std::istringstream split(arguments);
    for (std::string word; split >> word;) {
        words.push_back(word);
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe(ends) != 0) {
        throw std::runtime_error("cannot create the server's output pipe");
    }
    process_->pid = ::fork();
    if (process_->pid == 0) {
        ::dup2(ends[1], 1);
        ::dup2(ends[1], 2);
        ::close(ends[0]);
        ::close(ends[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    process_->output = ends[0];
    if (process_->pid < 0) {
        throw std::runtime_error("cannot start the server");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t end;
    while ((end = process_->pending.find('\n')) == std::string::npos &&
           process_->readSome(deadline)) {
    }
    if (end != std::string::npos) {
        firstLine_ = process_->pending.substr(0, end);
        process_->pending.erase(0, end + 1);
    }
}

ServerProgram::~ServerProgram() {
    if (process_->pid > 0) {
        ::kill(process_->pid, SIGKILL);
        ::waitpid(process_->pid, nullptr, 0);
    }
    ::close(process_->output);
}

SharedFile::SharedFile(const std::string& name)
    : forTest_("/tmp/numeko-e2e-" + std::to_string(::getpid()) + "-" + name) {
    forSimulator_ = forTest_;
    if (!kLauncher.empty()) {
        // Wine's drive Z: is the Linux root; the library gets a path with drive and backslashes.
        forSimulator_ = "Z:" + forTest_;
        for (char& c : forSimulator_) {
            c = c == '/' ? '\\' : c;
        }
    }
}

SharedFile::~SharedFile() {
    std::remove(forTest_.c_str());
}

int ServerProgram::wait(int seconds, std::string& output) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (process_->readSome(deadline)) {
    }
    output = process_->pending;
    // Its output ended before the deadline: it is exiting.
    const bool ended = std::chrono::steady_clock::now() < deadline;
    int status = 0;
    if (::waitpid(process_->pid, &status, ended ? 0 : WNOHANG) != process_->pid) {
        return -1;
    }
    process_->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace numeko
