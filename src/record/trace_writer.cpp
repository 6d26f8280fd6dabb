// TraceWriter: the header, the typed records, the buffer's writes and the run's one writer.
#include "record/trace_writer.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/text_exception.h"
#include "platform/process_id.h"

namespace numeko {

// The first eight header bytes. The constructor then writes the version as two little-endian
// bytes, two zero bytes and the 32-bit process id, 16 bytes in all, as kTraceHeaderBytes says.
const unsigned char kTraceMagic[8] = {'N', 'K', 'T', 'R', 'A', 'C', 'E', '\n'};

// Set by openTrace only after the writer has opened. It is cleared by closeTrace, by WriterOwner's
// destructor, and by a failed flush that has a warning function.
TraceWriter* traceWriter = nullptr;
const void* CommandSource::current_ = nullptr;
EndCause EndCauseScope::current_ = EndCause::Other;

namespace {

// A namespace-scope object: made when the library loads, before the entry's unload object, and
// so gone only after the teardown that still records.
struct WriterOwner {
    WriterOwner() = default;
    WriterOwner(const WriterOwner&) = delete;
    WriterOwner& operator=(const WriterOwner&) = delete;
    // Clears the global before the member writer is destroyed (which flushes and closes), so no
    // hook reaches a writer being torn down.
    ~WriterOwner() { traceWriter = nullptr; }
    std::unique_ptr<TraceWriter> writer;
};
WriterOwner owner;

std::unique_ptr<TraceWriter>& ownedWriter() {
    return owner.writer;
}

// 128 KiB: room for up to kFlushBytes of committed records plus a record of about that size before
// grow has to double the buffer.
constexpr size_t kInitialBytes = 2 * TraceWriter::kFlushBytes;

}  // namespace

TraceWriter::TraceWriter(const std::string& path, uint32_t processId)
    : path_(path), data_(kInitialBytes), lastWrite_(std::chrono::steady_clock::now()) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        throw TextException(std::strerror(errno));
    }
    // Our buffer holds whole records; the C library's would split them.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    putBytes(kTraceMagic, sizeof kTraceMagic);
    putU8(kTraceVersion & 0xFF);
    putU8(kTraceVersion >> 8);
    putU8(0);
    putU8(0);
    putU32(processId);
    // Marks the 16 header bytes as whole so that flush writes them at once. warn_ is still null
    // here, so a failure prints nothing and its reason goes into the exception instead.
    committed_ = used_;
    if (!flush()) {
        const std::string reason = failure_;
        // A throwing constructor runs no destructor, so the file must be closed here.
        std::fclose(file_);
        file_ = nullptr;
        throw TextException(reason);
    }
}

TraceWriter::~TraceWriter() {
    if (file_ != nullptr) {
        flush();
        std::fclose(file_);
    }
}

void TraceWriter::grow(size_t count) {
    size_t size = data_.size();
    // Doubles until the record fits; existing bytes keep their offsets. For example, size 131072,
    // used_ 130000 and count 5000 give 262144.
    while (used_ + count > size) {
        size *= 2;
    }
    data_.resize(size);
}

void TraceWriter::commitRecord() {
    // Leaves out the 5 bytes begin wrote (kind and a zero length). A record with a 4-byte and an
    // 8-byte field has used_ - committed_ = 17 and stores 12, low byte first, over the
    // placeholder.
    const size_t length = used_ - committed_ - 5;
    unsigned char* at = data_.data() + committed_ + 1;
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(length >> (8 * i));
    }
    committed_ = used_;
    // Past 64 KiB of whole records the buffer goes to the file; smaller amounts wait for a later
    // flush.
    if (committed_ > kFlushBytes) {
        flush();
    }
}

void TraceWriter::commitCall() {
    commitRecord();
    // A long run without link events still reaches the file about once a second.
    if (++callsSinceClock_ >= kCallsPerClockCheck) {
        callsSinceClock_ = 0;
        if (std::chrono::steady_clock::now() - lastWrite_ >= std::chrono::seconds(1)) {
            flush();
        }
    }
}

void TraceWriter::commitAndFlush() {
    commitRecord();
    flush();
}

bool TraceWriter::flush() {
    // After a failure, everything built or committed is discarded, so the buffer stops growing and
    // callers keep seeing false.
    if (failed_) {
        used_ = committed_ = 0;
        return false;
    }
    // A record being built stays in the buffer, at its start.
    const size_t pending = used_ - committed_;
    // With nothing committed, nothing is written, yet the partial record stays and lastWrite_ is
    // still refreshed below.
    if (committed_ != 0 && std::fwrite(data_.data(), 1, committed_, file_) != committed_) {
        // failed_ sends every later flush to the early return, so the warning line appears at most
        // once.
        failed_ = true;
        failure_ = std::strerror(errno);
        used_ = committed_ = 0;
        if (warn_ != nullptr) {
            // The run goes on; the hooks see no writer from now on.
            if (traceWriter == this) {
                traceWriter = nullptr;
            }
            warn_("NKwarn - Trace file " + path_ + " write failed (" + failure_ +
                  "), tracing stopped\n");
        }
        return false;
    }
    if (pending != 0 && committed_ != 0) {
        std::memmove(data_.data(), data_.data() + committed_, pending);
    }
    used_ = pending;
    committed_ = 0;
    lastWrite_ = std::chrono::steady_clock::now();
    return true;
}

void TraceWriter::putString16(const std::string& text) {
    // Lengths above 65535 are cut, so a 70000-byte text keeps only its first 65535 bytes; the
    // length goes low byte first.
    const size_t size = text.size() < 0xFFFF ? text.size() : 0xFFFF;
    putU8(size & 0xFF);
    putU8(size >> 8);
    putBytes(text.data(), size);
}

void TraceWriter::putString32(const std::string& text) {
    // A full 32-bit length, used for command texts, which are therefore not cut at 65535.
    putU32(static_cast<uint32_t>(text.size()));
    putBytes(text.data(), text.size());
}

void TraceWriter::putList32(const std::vector<uint32_t>& list) {
    // The same 65535 cap as putString16, applied to the number of entries; surplus entries are
    // left out.
    const size_t count = list.size() < 0xFFFF ? list.size() : 0xFFFF;
    putU8(count & 0xFF);
    putU8(count >> 8);
    for (size_t i = 0; i < count; ++i) {
        putU32(list[i]);
    }
}

uint32_t TraceWriter::connectionOpened(const void* channel, uint8_t transport, int8_t resolution,
                                       const std::string& endpoint, int64_t time) {
    // Numbers start at 1 so that connectionOf can use 0 for an untraced channel. A channel address
    // seen again gets a new number that overwrites its old entry.
    const uint32_t conn = nextConnection_++;
    connections_[channel] = conn;
    begin(TraceKind::ConnectionOpened);
    putU32(conn);
    putU8(transport);
    putU8(static_cast<uint8_t>(resolution));
    putString16(endpoint);
    putI64(time);
    // Flushed at once, unlike port and registration records, which may wait in the buffer.
    commitAndFlush();
    return conn;
}

void TraceWriter::connectionClosed(uint32_t conn) {
    // The map is keyed by channel, so finding a number takes a linear scan. The record is written
    // even when the number was not in the map.
    for (auto entry = connections_.begin(); entry != connections_.end(); ++entry) {
        if (entry->second == conn) {
            connections_.erase(entry);
            break;
        }
    }
    begin(TraceKind::ConnectionClosed);
    putU32(conn);
    commitAndFlush();
}

uint32_t TraceWriter::connectionOf(const void* channel) const {
    const auto found = connections_.find(channel);
    return found == connections_.end() ? 0 : found->second;
}

void TraceWriter::port(uint32_t conn, const std::string& path, const unsigned char* declaration,
                       size_t size) {
    begin(TraceKind::Port);
    putU32(conn);
    putString16(path);
    // The declaration bytes go in raw, with no length of their own; the record's length field
    // bounds them.
    putBytes(declaration, size);
    commitRecord();
}

void TraceWriter::registration(uint32_t conn, uint32_t key, const std::string& path,
                               const std::string& nfuncName, int8_t resolution,
                               const std::vector<uint32_t>& sent,
                               const std::vector<uint32_t>& driven) {
    begin(TraceKind::Registration);
    putU32(conn);
    putU32(key);
    putString16(path);
    putString16(nfuncName);
    putU8(static_cast<uint8_t>(resolution));
    putList32(sent);
    putList32(driven);
    commitRecord();
}

void TraceWriter::linkMade(uint32_t conn, uint32_t key, int64_t time, uint8_t mode,
                           const std::string& command) {
    begin(TraceKind::LinkMade);
    putU32(conn);
    putU32(key);
    putI64(time);
    putU8(mode);
    putString32(command);
    commitAndFlush();
}

void TraceWriter::linkEnded(uint32_t conn, uint32_t key, int64_t time, EndCause cause,
                            const std::string& text) {
    begin(TraceKind::LinkEnded);
    putU32(conn);
    putU32(key);
    putI64(time);
    putU8(static_cast<uint8_t>(cause));
    putString16(text);
    commitAndFlush();
}

void TraceWriter::command(uint32_t conn, int64_t time, bool failed, const std::string& text,
                          const std::string& error) {
    begin(TraceKind::Command);
    putU32(conn);
    putI64(time);
    putU8(failed ? 1 : 0);
    putString32(text);
    putString16(error);
    commitAndFlush();
}

void TraceWriter::runEnded(int64_t time, EndCause cause) {
    begin(TraceKind::RunEnded);
    putI64(time);
    putU8(static_cast<uint8_t>(cause));
    commitAndFlush();
}

std::string expandTraceName(const std::string& pattern, uint32_t processId) {
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' that ends the pattern or precedes another letter is kept as it stands. With
        // process 42, run-%p.trc gives run-42.trc, 50%% gives 50%, and a%x stays a%x.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 'p') {
                name += std::to_string(processId);
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                name += '%';
                ++i;
                continue;
            }
        }
        name += pattern[i];
    }
    return name;
}

std::string openTrace(const std::string& path, TraceWarning warn) {
    // The old writer is flushed and closed first, so reopening the same path starts from a file no
    // longer held open.
    closeTrace();
    try {
        ownedWriter() = std::make_unique<TraceWriter>(path, platform::processId());
        ownedWriter()->setWarning(warn);
    } catch (const TextException& e) {
        return "NKwarn - Trace file " + path + " cannot be opened (" + e.text() +
               "), the run is not traced\n";
    }
    // Published only after setWarning, so a hook never sees a writer without its warning function.
    traceWriter = ownedWriter().get();
    return std::string();
}

std::string openTraceFromEnvironment(TraceWarning warn) {
    // Set before the lookup, so an unset variable or a failed open is never retried in this
    // process.
    static bool tried = false;
    if (tried) {
        return std::string();
    }
    tried = true;
    const char* pattern = std::getenv("NUMEKO_TRACE");
    if (pattern == nullptr || *pattern == '\0') {
        return std::string();
    }
    return openTrace(expandTraceName(pattern, platform::processId()), warn);
}

void closeTrace() noexcept {
    // Cleared before the reset, so the writer's destructor, which still flushes, runs with no hook
    // able to reach it.
    traceWriter = nullptr;
    // Catches everything so that nothing leaves this noexcept function.
    try {
        ownedWriter().reset();
    } catch (...) {
    }
}

}  // namespace numeko
