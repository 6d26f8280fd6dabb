// TraceWriter: the run's trace file (docs/trace-format.md), built record by record in a buffer of
// its own and written whole records at a time.
//
// Threads: the simulator's thread only. traceWriter is null when the run is not traced, so a
// hook costs one branch: if (TraceWriter* trace = traceWriter) { ... }.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace numeko {

// Record kinds and the codes inside them, as the format names them.
enum class TraceKind : uint8_t {
    ConnectionOpened = 1,
    ConnectionClosed = 2,
    Port = 3,
    Registration = 4,
    LinkMade = 5,
    LinkEnded = 6,
    Call = 7,
    Answer = 8,
    Command = 9,
    RunEnded = 10,
};

enum class CallTrigger : uint8_t {
    Time = 1,
    RisingEdge = 2,
    FallingEdge = 3,
    Sensitivity = 4,
    Immediate = 5,
};

enum class EndCause : uint8_t {
    Other = 0,
    Failure = 1,
    Unlinked = 2,
    Replaced = 3,
    QuitOrRestart = 4,
    Unloaded = 5,
};

constexpr uint16_t kTraceVersion = 1;
constexpr size_t kTraceHeaderBytes = 16;
extern const unsigned char kTraceMagic[8];

// Prints one warning line; never throws.
using TraceWarning = void (*)(const std::string& line);

class TraceWriter {
  public:
    // Records past this size go to the file at once.
    static constexpr size_t kFlushBytes = 64 * 1024;
    // Calls between two looks at the clock for the once-a-second write.
    static constexpr uint32_t kCallsPerClockCheck = 256;

    // Opens (replaces) the file and writes the header; raises TextException when it cannot.
    TraceWriter(const std::string& path, uint32_t processId);
    // Writes what is left; a failure there is lost with the writer.
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    const std::string& path() const { return path_; }
    // Who prints the line when a write fails; without one the failure is only kept.
    void setWarning(TraceWarning warn) { warn_ = warn; }

    // Connections are known by their channel's address until they close.
    uint32_t connectionOpened(const void* channel, uint8_t transport, int8_t resolution,
                              const std::string& endpoint, int64_t time);
    void connectionClosed(uint32_t conn);
    // The connection of a channel, 0 when it was not traced.
    uint32_t connectionOf(const void* channel) const;
    void port(uint32_t conn, const std::string& path, const unsigned char* declaration,
              size_t size);
    void registration(uint32_t conn, uint32_t key, const std::string& path,
                      const std::string& nfuncName, int8_t resolution,
                      const std::vector<uint32_t>& sent, const std::vector<uint32_t>& driven);
    void linkMade(uint32_t conn, uint32_t key, int64_t time, uint8_t mode,
                  const std::string& command);
    void linkEnded(uint32_t conn, uint32_t key, int64_t time, EndCause cause,
                   const std::string& text);
    void command(uint32_t conn, int64_t time, bool failed, const std::string& text,
                 const std::string& error);
    void runEnded(int64_t time, EndCause cause);

    // A record built field by field (calls and answers): begin, appends, then commit. A record
    // begun and not committed is dropped by the next begin or by dropRecord.
    void begin(TraceKind kind) {
        used_ = committed_;
        putU8(static_cast<uint8_t>(kind));
        putU32(0);
    }
    void commitRecord();
    void commitCall();
    void dropRecord() { used_ = committed_; }

    void putU8(uint32_t value) {
        reserve(1);
        data_[used_++] = static_cast<unsigned char>(value);
    }
    void putU32(uint32_t value) {
        reserve(4);
        for (int i = 0; i < 4; ++i) {
            data_[used_++] = static_cast<unsigned char>(value >> (8 * i));
        }
    }
    void putI64(int64_t value) {
        reserve(8);
        const uint64_t bits = static_cast<uint64_t>(value);
        for (int i = 0; i < 8; ++i) {
            data_[used_++] = static_cast<unsigned char>(bits >> (8 * i));
        }
    }
    void putBytes(const void* bytes, size_t count) {
        reserve(count);
        if (count != 0) {
            std::memcpy(data_.data() + used_, bytes, count);
            used_ += count;
        }
    }
    void putString16(const std::string& text);
    void putString32(const std::string& text);
    void putList32(const std::vector<uint32_t>& list);

    // Hands the whole records to the system. False, after one warning line, when the write
    // failed: the writer then drops everything and writes no more.
    bool flush();
    bool failed() const { return failed_; }
    // The warning for a failed write, empty while none failed.
    const std::string& failure() const { return failure_; }

  private:
    void reserve(size_t count) {
        if (used_ + count > data_.size()) {
            grow(count);
        }
    }
    void grow(size_t count);
    void commitAndFlush();

    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<unsigned char> data_;  // used_ bytes built, committed_ of them whole records
    size_t used_ = 0;
    size_t committed_ = 0;
    uint32_t callsSinceClock_ = 0;
    std::chrono::steady_clock::time_point lastWrite_;
    bool failed_ = false;
    std::string failure_;
    TraceWarning warn_ = nullptr;
    uint32_t nextConnection_ = 1;
    std::map<const void*, uint32_t> connections_;
};

// The run's writer, or null when the run is not traced.
extern TraceWriter* traceWriter;

// NUMEKO_TRACE's name with %p made the process id and %% a %.
std::string expandTraceName(const std::string& pattern, uint32_t processId);
// Opens the trace that NUMEKO_TRACE names, once per process: the text of the line to print when
// it cannot be opened, empty otherwise (also when tracing is off or already on).
std::string openTraceFromEnvironment(TraceWarning warn);
// Opens the writer for a file (closing any other); the warning line when it cannot.
std::string openTrace(const std::string& path, TraceWarning warn = nullptr);
// Writes what is left and closes the file; tracing is off afterwards.
void closeTrace() noexcept;

// The channel whose out-of-band command the simulator is running, for its command record.
class CommandSource {
  public:
    explicit CommandSource(const void* channel) : previous_(current_) { current_ = channel; }
    ~CommandSource() { current_ = previous_; }
    CommandSource(const CommandSource&) = delete;
    CommandSource& operator=(const CommandSource&) = delete;
    static const void* current() { return current_; }

  private:
    static const void* current_;
    const void* previous_;
};

// Why the links ended in this scope are ending, for their records.
class EndCauseScope {
  public:
    explicit EndCauseScope(EndCause cause) : previous_(current_) { current_ = cause; }
    ~EndCauseScope() { current_ = previous_; }
    EndCauseScope(const EndCauseScope&) = delete;
    EndCauseScope& operator=(const EndCauseScope&) = delete;
    static EndCause current() { return current_; }

  private:
    static EndCause current_;
    EndCause previous_;
};

}  // namespace numeko
