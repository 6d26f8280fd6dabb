// Runs minisim.exe as a child process of a test that runs on Windows: its standard output and
// error through one pipe, killed when it outlives its time.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "minisim_run.h"

std::vector<Transport> hostTransports() {
    return {Transport::Pipe, Transport::Tcp};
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
    HANDLE* out() { return &handle_; }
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
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd;
    Handle writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("cannot create the output pipe");
    }
    Handle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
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
    std::thread reader([&result, &readEnd] {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
            result.output.append(buffer, n);
        }
    });
    DWORD code = 1;
    if (WaitForSingleObject(process.get(), DWORD(timeoutSeconds) * 1000) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.get(), &code)) {
        result.status = int(code);
    } else {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
        result.status = -1;
    }
    reader.join();
    result.output = unixLineEnds(result.output);
    return result;
}
