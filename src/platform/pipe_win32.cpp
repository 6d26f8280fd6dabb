// Named pipes on Windows. The server's instance uses overlapped I/O internally so that another
// thread can end a wait or a read on it (interruptPipeServer); every call still blocks as seen
// from the caller.
#include <windows.h>

#include <atomic>

#include "platform/handles.h"
#include "platform/pipe.h"
#include "platform/syserror.h"

namespace numeko::platform {

namespace {
// Incremented before each read is tried, so failed reads count too; readPipeNow calls that find
// nothing waiting return before readPipe and are not counted.
std::atomic<uint64_t> pipeReads{0};
std::atomic<uint64_t> pipeWrites{0};
}  // namespace

// A client end holds only the handle and leaves both events null; createPipeServer fills all three
// fields.
struct PipeEnd {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool server = false;
    HANDLE ioEvent = nullptr;      // server: completion of the pending operation
    HANDLE cancelEvent = nullptr;  // server: set by interruptPipeServer, stays set
};

namespace {

const char kPrefix[] = "\\\\.\\pipe\\";
// Both the in and out buffers of each server instance are this many bytes.
const DWORD kBufferSize = 8192;
const DWORD kDefaultTimeout = 100;

// Polls the cancel event with a zero timeout; a client end has no event and so is never
// interrupted.
bool interrupted(PipeEnd& end) {
    return end.cancelEvent != nullptr && WaitForSingleObject(end.cancelEvent, 0) == WAIT_OBJECT_0;
}

// Completes an overlapped operation that started with result/started; 995 when interrupted.
uint32_t finish(PipeEnd& end, OVERLAPPED& overlapped, BOOL started, DWORD& transferred) {
    transferred = 0;
    if (started) {
        return GetOverlappedResult(end.handle, &overlapped, &transferred, FALSE) ? 0
                                                                                 : GetLastError();
    }
    // The error must be read here, before any other system call can overwrite it.
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        return error;
    }
    // The completion event is first, so when both are set the completed operation wins and its
    // result is kept.
    HANDLE events[2] = {overlapped.hEvent, end.cancelEvent};
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    // On cancellation, or if the wait itself fails, the operation is cancelled and then waited for
    // with bWait TRUE. This keeps the kernel from writing into the stack OVERLAPPED or the buffer
    // after return; any partial count is dropped.
    if (woke != WAIT_OBJECT_0) {
        CancelIo(end.handle);
        GetOverlappedResult(end.handle, &overlapped, &transferred, TRUE);
        transferred = 0;
        return ERROR_OPERATION_ABORTED;
    }
    return GetOverlappedResult(end.handle, &overlapped, &transferred, FALSE) ? 0 : GetLastError();
}

OVERLAPPED overlappedFor(PipeEnd& end) {
    OVERLAPPED overlapped{};
    // The event is manual-reset and stays set after the previous operation, so it must be cleared
    // before a new one uses it.
    ResetEvent(end.ioEvent);
    overlapped.hEvent = end.ioEvent;
    return overlapped;
}

}  // namespace

std::string pipePath(const std::string& name) {
    return kPrefix + name;
}

uint32_t createPipeServer(const std::string& path, PipeHandle& server) {
    server = nullptr;
    PipeEnd* end = new PipeEnd;
    Pipe owner(end);  // closes the half-made end on a failure
    end->server = true;
    // Both events are manual-reset and start unset; the cancel event stays set once
    // interruptPipeServer sets it.
    end->ioEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    end->cancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (end->ioEvent == nullptr || end->cancelEvent == nullptr) {
        // The return value is taken before owner's destructor closes the half-made end, so the
        // error is not overwritten.
        return GetLastError();
    }
    // Unlimited instances let another instance of the same path be made while this one serves.
    // FILE_FLAG_OVERLAPPED lets finish wait on the event pair.
    end->handle =
        CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                         kBufferSize, kBufferSize, kDefaultTimeout, nullptr);
    if (end->handle == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    // From here the caller owns the end and must free it with closePipe.
    server = owner.release();
    return 0;
}

bool pipeServerHasSpareInstances() {
    return true;
}

uint32_t waitPipeClient(PipeHandle server) {
    if (server == nullptr || !server->server) {
        return ERROR_INVALID_HANDLE;
    }
    if (interrupted(*server)) {
        return ERROR_OPERATION_ABORTED;
    }
    OVERLAPPED overlapped = overlappedFor(*server);
    const BOOL started = ConnectNamedPipe(server->handle, &overlapped);
    // A client that came before this wait is connected; one that has even gone again (no data)
    // still left what it wrote to be read, and its end shows as a broken pipe on the read.
    if (!started && (GetLastError() == ERROR_PIPE_CONNECTED || GetLastError() == ERROR_NO_DATA)) {
        return ERROR_PIPE_CONNECTED;
    }
    DWORD ignored = 0;
    // started true means the connect finished at once; finish then only collects its result.
    return finish(*server, overlapped, started, ignored);
}

uint32_t disconnectPipeServer(PipeHandle server) {
    if (server == nullptr || !server->server) {
        return ERROR_INVALID_HANDLE;
    }
    return DisconnectNamedPipe(server->handle) ? 0 : GetLastError();
}

// Nothing resets the cancel event, so every later waitPipeClient or server read on this end
// returns ERROR_OPERATION_ABORTED. A client end has no event and is not affected.
void interruptPipeServer(PipeHandle server) {
    if (server != nullptr && server->cancelEvent != nullptr) {
        SetEvent(server->cancelEvent);
    }
}

uint32_t openPipeClient(const std::string& path, PipeHandle& client) {
    client = nullptr;
    // Opened without sharing or overlapped I/O, so client reads and writes block in the call and
    // cannot be interrupted. ERROR_FILE_NOT_FOUND and ERROR_PIPE_BUSY come back unchanged.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    PipeEnd* end = new PipeEnd;
    end->handle = handle;
    client = end;
    return 0;
}

uint32_t waitPipeAvailable(const std::string& path, uint32_t milliseconds) {
    return WaitNamedPipeA(path.c_str(), milliseconds) ? 0 : GetLastError();
}

uint32_t readPipe(PipeHandle pipe, void* buffer, uint32_t length, uint32_t& got) {
    got = 0;
    if (pipe == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    pipeReads.fetch_add(1, std::memory_order_relaxed);
    DWORD read = 0;
    // Client ends read synchronously; only a server end goes through the interruptible overlapped
    // path.
    if (!pipe->server) {
        if (!ReadFile(pipe->handle, buffer, length, &read, nullptr)) {
            return GetLastError();
        }
        got = read;
        return 0;
    }
    if (interrupted(*pipe)) {
        return ERROR_OPERATION_ABORTED;
    }
    OVERLAPPED overlapped = overlappedFor(*pipe);
    const BOOL started = ReadFile(pipe->handle, buffer, length, nullptr, &overlapped);
    const uint32_t error = finish(*pipe, overlapped, started, read);
    got = read;
    return error;
}

uint32_t readPipeNow(PipeHandle pipe, void* buffer, uint32_t length, uint32_t& got) {
    got = 0;
    if (pipe == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (interrupted(*pipe)) {
        return ERROR_OPERATION_ABORTED;
    }
    DWORD available = 0;
    if (!PeekNamedPipe(pipe->handle, nullptr, 0, nullptr, &available, nullptr)) {
        return GetLastError();
    }
    // An empty pipe is reported as ERROR_IO_PENDING, matching what the POSIX version returns.
    if (available == 0) {
        return ERROR_IO_PENDING;
    }
    // Only what is there, so that the read cannot block.
    return readPipe(pipe, buffer, length < available ? length : uint32_t(available), got);
}

uint32_t writePipe(PipeHandle pipe, const void* data, uint32_t length, uint32_t& put) {
    put = 0;
    if (pipe == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    pipeWrites.fetch_add(1, std::memory_order_relaxed);
    DWORD written = 0;
    if (!pipe->server) {
        if (!WriteFile(pipe->handle, data, length, &written, nullptr)) {
            return GetLastError();
        }
        put = written;
        return 0;
    }
    // No interrupt check is made before starting, but a write that has to wait still ends on the
    // cancel event inside finish.
    OVERLAPPED overlapped = overlappedFor(*pipe);
    const BOOL started = WriteFile(pipe->handle, data, length, nullptr, &overlapped);
    const uint32_t error = finish(*pipe, overlapped, started, written);
    put = written;
    return error;
}

void flushPipe(PipeHandle pipe) {
    // A server's instance is overlapped, where a flush would block until the client has read.
    if (pipe != nullptr && !pipe->server) {
        FlushFileBuffers(pipe->handle);
    }
}

// Closing the server handle removes the instance. The events are closed after it, so no pending
// operation is left holding them.
void closePipe(PipeHandle pipe) {
    if (pipe == nullptr) {
        return;
    }
    if (pipe->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(pipe->handle);
    }
    if (pipe->ioEvent != nullptr) {
        CloseHandle(pipe->ioEvent);
    }
    if (pipe->cancelEvent != nullptr) {
        CloseHandle(pipe->cancelEvent);
    }
    delete pipe;
}

uint64_t pipeReadCallCount() {
    return pipeReads.load(std::memory_order_relaxed);
}

uint64_t pipeWriteCallCount() {
    return pipeWrites.load(std::memory_order_relaxed);
}

}  // namespace numeko::platform
