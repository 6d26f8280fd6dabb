// The host on Windows: minisim.exe and numeko_server.exe as child processes of the test, each
// with its standard output and error through one pipe, killed when it outlives its time.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "minisim_run.h"

namespace numeko {

// A Windows test reaches a server of this process both through the shared pipe and over TCP,
// unlike a Linux test driving minisim.exe under Wine, which gets TCP only.
std::vector<Transport> hostTransports() {
    return {Transport::Pipe, Transport::Tcp};
}

// The simulator here is minisim.exe with its embedded Windows Tcl, so scripts run by this host
// must not open Tcl sockets.
bool hostTclHasSockets() {
    return false;
}

namespace {

// The test list goes to CMake's test discovery, which takes bare \n line ends only.
const int kBinaryStdout = _setmode(_fileno(stdout), _O_BINARY);

// Owns a kernel handle.
class Handle {
  public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // For APIs that fill in a handle; use it only on an empty Handle, since a held handle would be
    // overwritten without being closed.
    HANDLE* out() { return &handle_; }
    // Treats both nullptr and INVALID_HANDLE_VALUE as empty, and always leaves nullptr behind, so
    // a second reset or the destructor never closes the same handle twice.
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

  private:
    HANDLE handle_;
};

// A temporary script file, removed with this object.
class ScriptFile {
  public:
    explicit ScriptFile(const std::string& script) {
        char folder[MAX_PATH];
        char name[MAX_PATH];
        // With a unique number of 0, GetTempFileNameA creates an empty file under a fresh name;
        // the binary stream then overwrites it, so the script's line ends reach minisim unchanged.
        if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "nke", 0, name) == 0) {
            throw std::runtime_error("cannot create a script file");
        }
        path_ = name;
        std::ofstream(path_, std::ios::binary) << script;
    }
    ~ScriptFile() { DeleteFileA(path_.c_str()); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

MinisimResult runMinisim(const std::string& script, int timeoutSeconds) {
    ScriptFile file(script);
    // Inheritable, so the child gets the write end and NUL through CreateProcessA's inherit flag;
    // the read end is then made non-inheritable so the child never holds it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd;
    Handle writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("cannot create the output pipe");
    }
    // NUL as standard input makes a script that reads input see its end at once instead of
    // waiting.
    Handle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    // Quoted so that paths with blanks stay one argument each.
    std::string commandLine = std::string("\"") + NUMEKO_MINISIM + "\" \"" + file.path() + "\"";
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
        throw std::runtime_error("cannot start minisim: error " + std::to_string(GetLastError()));
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    // Only the child holds the write end now, so the reader sees the end when it exits.
    writeEnd.reset();

    MinisimResult result;
    // Drains the pipe while the main thread waits, so a child that prints more than the pipe
    // buffer holds cannot block; it stops when ReadFile fails or reads nothing after the child's
    // write end is gone.
    std::thread reader([&result, &readEnd] {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
            result.output.append(buffer, n);
        }
    });
    // The timeout is in milliseconds (60 s gives 60000); a process that ran over, or whose exit
    // code cannot be read, is terminated and waited for, so its write end closes and the reader
    // thread can finish.
    DWORD code = 1;
    if (WaitForSingleObject(process.get(), DWORD(timeoutSeconds) * 1000) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.get(), &code)) {
        result.status = int(code);
    } else {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
        result.status = -1;
    }
    // The reader thread writes result.output, so it must end before the output is converted.
    reader.join();
    result.output = unixLineEnds(result.output);
    return result;
}

struct ServerProgram::Process {
    Handle process;
    Handle output;  // read end of its standard output and error
    std::string pending;

    // Reads what is there, polling until the deadline; false at the end of its output or the
    // deadline (an anonymous pipe has no timed read).
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            DWORD available = 0;
            // Fails once the write end is closed and the pipe is empty, which ends the reading
            // loops in the constructor and wait.
            if (!PeekNamedPipe(output.get(), nullptr, 0, nullptr, &available, nullptr)) {
                return false;
            }
            if (available > 0) {
                char buffer[1024];
                DWORD n = 0;
                if (!ReadFile(output.get(), buffer, sizeof buffer, &n, nullptr) || n == 0) {
                    return false;
                }
                pending.append(buffer, n);
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            // Polling every 10 ms, so a deadline can be passed by about that much.
            Sleep(10);
        }
    }
};

ServerProgram::ServerProgram(const std::string& arguments) : process_(new Process) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle writeEnd;
    if (!CreatePipe(process_->output.out(), writeEnd.out(), &inherit, 0) ||
        !SetHandleInformation(process_->output.get(), HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("cannot create the server's output pipe");
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    // The arguments are passed on as one string, so any quoting is up to the caller.
    std::string commandLine = std::string("\"") + NUMEKO_SERVER + "\" " + arguments;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
        throw std::runtime_error("cannot start the server: error " +
                                 std::to_string(GetLastError()));
    }
    *process_->process.out() = info.hProcess;
    // Only the process handle is kept; the thread handle is not needed.
    CloseHandle(info.hThread);
    // Closing this end here means the server's exit ends its output for readSome.
    writeEnd.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t end;
    while ((end = process_->pending.find('\n')) == std::string::npos &&
           process_->readSome(deadline)) {
    }
    if (end != std::string::npos) {
        // The line is taken with its \n so that unixLineEnds can drop a \r before it: "ready\r\n"
        // becomes "ready\n", then pop_back leaves "ready".
        firstLine_ = unixLineEnds(process_->pending.substr(0, end + 1));
        firstLine_.pop_back();
        // The rest of what was read stays pending for wait.
        process_->pending.erase(0, end + 1);
    }
}

// wait resets the process handle once the server has exited, so only a server that is still
// running or was never waited for is terminated; the Handles close the rest.
ServerProgram::~ServerProgram() {
    if (process_->process.get() != nullptr) {
        TerminateProcess(process_->process.get(), 1);
        WaitForSingleObject(process_->process.get(), INFINITE);
    }
}

// Reads until the output ends or the deadline, then waits for the exit only for the time left
// (never below 0 ms): with 5 s and output ending after 2 s, it waits up to about 3000 ms. A server
// that has not exited gives -1 and keeps its handle for the destructor to kill.
int ServerProgram::wait(int seconds, std::string& output) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (process_->readSome(deadline)) {
    }
    output = unixLineEnds(process_->pending);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    DWORD code = 0;
    if (WaitForSingleObject(process_->process.get(), DWORD(std::max<int64_t>(left.count(), 0))) !=
            WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_->process.get(), &code)) {
        return -1;
    }
    process_->process.reset();
    return int(code);
}

bool hostIsPosix() {
    return false;
}

// The test and the simulator share the same file system here, so both names are the same; the
// process ID keeps the names of concurrent test processes apart.
SharedFile::SharedFile(const std::string& name) {
    char folder[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0) {
        throw std::runtime_error("cannot find the temporary folder");
    }
    forTest_ =
        std::string(folder) + "numeko-e2e-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    forSimulator_ = forTest_;
}

SharedFile::~SharedFile() {
    // A failure to delete, such as a file that was never created, is ignored.
    DeleteFileA(forTest_.c_str());
}

}  // namespace numeko
