// Local named pipes behind one interface for both targets: the server creates a single instance
// and waits for a client; a second client while one is connected finds it busy. Every failure
// comes back as a Win32 error number, so the channel's messages are the same everywhere.
//
// On POSIX a pipe is a Unix-domain stream socket in a per-user directory (/tmp/numeko-<uid>/,
// mode 0700, owned by the user), named after the pipe's name.
#pragma once

#include <cstdint>
#include <string>

namespace numeko::platform {

struct PipeEnd;
// One end of a pipe; null means none. Owned by whoever created it, released by closePipe.
using PipeHandle = PipeEnd*;

// The path under which the pipe is known: "\\.\pipe\" followed by the name.
std::string pipePath(const std::string& name);

// POSIX: the byte a server sends to a client it takes; until it comes the client is only queued,
// and one that waits for it in vain counts the instance as busy.
constexpr char kPipeWelcome = 1;

// Server side. createPipeServer makes the one instance (byte stream, blocking, 8 KiB buffers).
uint32_t createPipeServer(const std::string& path, PipeHandle& server);
// Whether another instance of the same path may be created while one exists (Win32), so that a
// server can keep one waiting for the next client while it serves another; the POSIX stand-in has
// one listening socket per path.
bool pipeServerHasSpareInstances();
// Waits until a client has opened the instance (at once if one already has).
uint32_t waitPipeClient(PipeHandle server);
// Drops the connected client; the instance can wait for the next one.
uint32_t disconnectPipeServer(PipeHandle server);
// Makes another thread's waitPipeClient or readPipe on this instance return with an error.
// The instance stays until closePipe; safe from any thread.
void interruptPipeServer(PipeHandle server);

// Client side: opens the instance (kErrorFileNotFound when there is none, kErrorPipeBusy while
// another client holds it).
uint32_t openPipeClient(const std::string& path, PipeHandle& client);
// Waits up to milliseconds for the instance to be free; 0 when it is.
uint32_t waitPipeAvailable(const std::string& path, uint32_t milliseconds);

// Both sides. readPipe's got 0 with result 0 means the other side has closed.
uint32_t readPipe(PipeHandle pipe, void* buffer, uint32_t length, uint32_t& got);
// The same without waiting: kErrorIoPending when nothing has arrived yet.
uint32_t readPipeNow(PipeHandle pipe, void* buffer, uint32_t length, uint32_t& got);
uint32_t writePipe(PipeHandle pipe, const void* data, uint32_t length, uint32_t& put);
// Waits until the other side has read everything written (where the system can tell).
void flushPipe(PipeHandle pipe);
// Releases the end (and, for a server, the instance).
void closePipe(PipeHandle pipe);

// Reads (not counting polls that found the pipe empty) and writes made so far by this process
// (tests).
uint64_t pipeReadCallCount();
uint64_t pipeWriteCallCount();

}  // namespace numeko::platform
