// FakeHdlApi and FakeAsyncHost: the design tables, the recordings and the fake Tcl events.
#include "support/fake_hdl_api.h"

#include <algorithm>
#include <cstring>

#include "signals/vhdl_port_value.h"

namespace numeko {

// ---- FakeAsyncHost ------------------------------------------------------------------------------

FakeAsyncHost& FakeAsyncHost::instance() {
    // The one host shared by every FakeHdlApi. A function-local static is built on first use and
    // lives to program exit, so async handlers outlast any single fake API.
    static FakeAsyncHost host;
    return host;
}

// These are static functions rather than members because the host table takes plain function
// pointers. Each of them reaches the shared state through instance().
void FakeAsyncHost::install() {
    HostServices& host = hostServices();
    host.Tcl_AsyncCreate = &FakeAsyncHost::create;
    host.Tcl_AsyncMark = &FakeAsyncHost::mark;
    host.Tcl_AsyncDelete = &FakeAsyncHost::remove;
}

// The token is the address of the heap Handler, so it stays unique while the map owns that
// handler. The allocation happens before the lock is taken.
TclAsyncToken FakeAsyncHost::create(TclAsyncProc proc, void* clientData) {
    FakeAsyncHost& self = instance();
    std::unique_ptr<Handler> handler(new Handler{proc, clientData});
    void* token = handler.get();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.handlers_[token] = std::move(handler);
    return token;
}

// A token that is unknown, or already removed, only counts as stray and wakes no one. Two marks
// before one serve() count as 2 marks but run the handler once. Waiters are notified after the
// lock is released.
void FakeAsyncHost::mark(TclAsyncToken token) {
    FakeAsyncHost& self = instance();
    {
        std::lock_guard<std::mutex> lock(self.mutex_);
        auto found = self.handlers_.find(token);
        if (found == self.handlers_.end()) {
            ++self.strayMarks_;
            return;
        }
        found->second->marked = true;
        ++self.marks_;
    }
    self.marked_.notify_all();
}

// Erasing destroys the Handler, so the token goes stale. An unknown token is ignored.
void FakeAsyncHost::remove(TclAsyncToken token) {
    FakeAsyncHost& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.handlers_.erase(token);
}

// Work happens in two phases. First, marked handlers are collected and their flags cleared under
// the lock. Then they run with the lock released, so a handler may call mark, create or remove
// without deadlocking on the non-recursive mutex. A handler that marks itself while running is
// picked up by the next serve(). Returns how many handlers actually ran.
size_t FakeAsyncHost::serve() {
    std::vector<void*> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : handlers_) {
            if (entry.second->marked) {
                entry.second->marked = false;
                due.push_back(entry.first);
            }
        }
    }
    size_t ran = 0;
    for (void* token : due) {
        TclAsyncProc proc = nullptr;
        void* clientData = nullptr;
        {
            // A handler run earlier in this round may have deleted this one.
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = handlers_.find(token);
            if (found == handlers_.end()) {
                continue;
            }
            proc = found->second->proc;
            clientData = found->second->clientData;
        }
        // Handlers receive a null interpreter and code 0.
        proc(clientData, nullptr, 0);
        ++ran;
    }
    return ran;
}

// Returns at once if some handler is already marked. Otherwise returns true on a mark, or false if
// the timeout passes with nothing marked. The predicate also absorbs spurious wakeups.
bool FakeAsyncHost::waitForMark(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return marked_.wait_for(lock, timeout, [this] {
        return std::any_of(handlers_.begin(), handlers_.end(),
                           [](const auto& entry) { return entry.second->marked; });
    });
}

// Serves, checks done(), then sleeps for at most 10 ms or until a mark. For example, with a 25 ms
// timeout and nothing becoming done, it sleeps about 10, 10 and 5 ms between serves. After the
// deadline it returns a final done() without serving again.
bool FakeAsyncHost::serveUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        serve();
        if (done()) {
            return true;
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return done();
        }
        // Short slices: done() may turn true without any mark.
        waitForMark(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                             std::chrono::milliseconds(10)));
    }
}

size_t FakeAsyncHost::marks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_;
}

size_t FakeAsyncHost::strayMarks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return strayMarks_;
}

size_t FakeAsyncHost::liveHandlers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handlers_.size();
}

// Only the counters reset. Handlers created under an earlier FakeHdlApi remain and still show in
// liveHandlers().
void FakeAsyncHost::resetCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    marks_ = 0;
    strayMarks_ = 0;
}

// ---- FakeHdlApi: tables -----------------------------------------------------------------------

namespace {

// Splits at the last slash: "top/u1/clk" gives "top/u1", and a path without a slash gives the
// empty string.
std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "top/u1/clk" gives "clk"; a path without a slash is its own leaf.
std::string leafOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Points the host services at the fake and zeroes the counts, so each test's mark counts start
// fresh.
FakeHdlApi::FakeHdlApi() {
    FakeAsyncHost::instance().install();
    FakeAsyncHost::instance().resetCounts();
}

FakeHdlApi::~FakeHdlApi() = default;

// A type handle is the address of the Type as stored in types_.
TypeHandle FakeHdlApi::newType(Type type) {
    types_.push_back(std::move(type));
    return &types_.back();
}

// Positions run from 0 to n-1 with left equal to low. For example, {"false", "true"} gives length
// 2 and high 1. An empty list gives high -1, so loops over positions do nothing.
TypeHandle FakeHdlApi::enumType(std::vector<std::string> literals) {
    Type type;
    type.kind = kFliEnum;
    type.length = int32_t(literals.size());
    type.low = type.left = 0;
    type.high = type.right = type.length - 1;
    type.literals = std::move(literals);
    return newType(std::move(type));
}

// The bounds are sorted into low and high, and the length is computed in 64 bits and then clamped.
// For example, 7 downto 0 gives low 0, high 7 and length 8. The full int32 range gives 2^32,
// clamped to INT32_MAX.
TypeHandle FakeHdlApi::integerType(int32_t left, int32_t right) {
    Type type;
    type.kind = kFliInteger;
    type.left = left;
    type.right = right;
    type.low = std::min(left, right);
    type.high = std::max(left, right);
    type.length = int32_t(std::min<int64_t>(int64_t(type.high) - type.low + 1, INT32_MAX));
    return newType(std::move(type));
}

TypeHandle FakeHdlApi::realType() {
    Type type;
    type.kind = kFliReal;
    return newType(std::move(type));
}

TypeHandle FakeHdlApi::timeType() {
    Type type;
    type.kind = kFliTime;
    return newType(std::move(type));
}

// Index ranges follow the same rules as integerType. element may be another array type, which
// nests dimensions.
TypeHandle FakeHdlApi::arrayType(TypeHandle element, int32_t left, int32_t right) {
    Type type;
    type.kind = kFliArray;
    type.element = element;
    type.left = left;
    type.right = right;
    type.low = std::min(left, right);
    type.high = std::max(left, right);
    type.length = int32_t(std::min<int64_t>(int64_t(type.high) - type.low + 1, INT32_MAX));
    return newType(std::move(type));
}

TypeHandle FakeHdlApi::otherType(int kind) {
    Type type;
    type.kind = kind;
    return newType(std::move(type));
}

// operator[] inserts a null handle on first use, and the reference then caches the new type. The
// nine literals put '0' at position 2 and '1' at position 3.
TypeHandle FakeHdlApi::stdLogic() {
    TypeHandle& found = predefined_["std_logic"];
    if (!found) {
        found = enumType({"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"});
    }
    return found;
}

TypeHandle FakeHdlApi::bit() {
    TypeHandle& found = predefined_["bit"];
    if (!found) {
        found = enumType({"'0'", "'1'"});
    }
    return found;
}

TypeHandle FakeHdlApi::boolean() {
    TypeHandle& found = predefined_["boolean"];
    if (!found) {
        found = enumType({"false", "true"});
    }
    return found;
}

// Builds 256 positions. Codes 0 to 31 and 127 are named "c" plus the decimal code, so 10 becomes
// "c10". Every other code becomes a quoted single byte, so 65 becomes "'A'".
TypeHandle FakeHdlApi::character() {
    TypeHandle& found = predefined_["character"];
    if (!found) {
        std::vector<std::string> images;
        for (int code = 0; code < 256; ++code) {
            if (code < 32 || code == 127) {
                images.push_back("c" + std::to_string(code));  // control characters
            } else {
                images.push_back(std::string("'") + char(code) + "'");
            }
        }
        found = enumType(std::move(images));
    }
    return found;
}

TypeHandle FakeHdlApi::integer() {
    TypeHandle& found = predefined_["integer"];
    if (!found) {
        found = integerType(INT32_MIN, INT32_MAX);
    }
    return found;
}

// Enums of up to 256 literals (character included) take 1 byte, and larger ones take 4. Real and
// time take 8. An array takes the size of its innermost element. A null handle gives 0, and
// everything else gives 4.
uint32_t FakeHdlApi::scalarSize(TypeHandle handle) {
    if (!handle) {
        return 0;
    }
    const Type& t = type(handle);
    switch (t.kind) {
        case kFliEnum:
            return t.length > 256 ? 4 : 1;
        case kFliReal:
        case kFliTime:
            return 8;
        case kFliArray:
            return scalarSize(t.element);
        default:
            return 4;
    }
}

// Idempotent, and ancestors are created first: "top/u1/u2" adds "top", then "top/u1", then itself.
// A signal path without a slash ends up in a region whose name and full name are empty.
RegionHandle FakeHdlApi::addRegion(const std::string& fullPath) {
    if (RegionHandle found = findRegion(fullPath.c_str())) {
        return found;
    }
    std::string parent = parentOf(fullPath);
    if (!parent.empty()) {
        addRegion(parent);
    }
    regions_.push_back(Region{leafOf(fullPath), fullPath});
    return &regions_.back();
}

// Duplicate paths are not rejected, and lookups find the first signal with that path. An empty
// value defaults to zero bytes, sized as the product of all array lengths times the element size.
// For example, a 0..1 array of 0..3 arrays of std_logic gives 2*4*1 = 8 bytes. A negative length
// counts as 0.
SignalHandle FakeHdlApi::addSignal(const std::string& path, TypeHandle type, int32_t direction,
                                   Bytes value) {
    Signal made;
    made.name = leafOf(path);
    made.fullName = path;
    made.region = addRegion(parentOf(path));
    made.type = type;
    made.direction = direction;
    if (value.empty()) {
        uint64_t count = 1;
        for (TypeHandle t = type; t && this->type(t).kind == kFliArray; t = this->type(t).element) {
            count *= uint64_t(std::max(this->type(t).length, 0));
        }
        value.assign(size_t(count * scalarSize(type)), 0);
    }
    made.value = std::move(value);
    signals_.push_back(std::move(made));
    return &signals_.back();
}

std::vector<SignalHandle> FakeHdlApi::addSignals(const std::vector<SignalRow>& rows) {
    std::vector<SignalHandle> made;
    made.reserve(rows.size());
    for (const SignalRow& row : rows) {
        made.push_back(addSignal(row.path, row.type, row.direction, row.value));
    }
    return made;
}

FakeHdlApi::Signal& FakeHdlApi::signal(const std::string& fullPath) {
    return signal(findSignal(fullPath.c_str()));
}

std::vector<std::string> FakeHdlApi::printed() const {
    std::lock_guard<std::mutex> lock(printMutex_);
    return printed_;
}

// Lines are joined with no separator, so any newlines must already be in the printed text.
std::string FakeHdlApi::transcript() const {
    std::lock_guard<std::mutex> lock(printMutex_);
    std::string all;
    for (const std::string& line : printed_) {
        all += line;
    }
    return all;
}

void FakeHdlApi::clearPrinted() {
    std::lock_guard<std::mutex> lock(printMutex_);
    printed_.clear();
}

// Runs the callback synchronously on the calling thread. Nothing happens when no callback was
// given.
void FakeHdlApi::fire(ProcessHandle handle) {
    Process& p = process(handle);
    if (p.callback) {
        p.callback(p.userData);
    }
}

// ---- FakeHdlApi: HdlApi -----------------------------------------------------------------------

RegionHandle FakeHdlApi::findRegion(const char* path) {
    // A linear search that returns the first region whose full name matches.
    if (!path) {
        return nullptr;
    }
    for (Region& region : regions_) {
        if (region.fullName == path) {
            return &region;
        }
    }
    return nullptr;
}

SignalHandle FakeHdlApi::findSignal(const char* path) {
    if (!path) {
        return nullptr;
    }
    for (Signal& s : signals_) {
        if (s.fullName == path) {
            return &s;
        }
    }
    return nullptr;
}

// Walks an enum's positions from low to high and fails on the first literal that
// isCharacterLiteral rejects. It records the last positions imaged '0' and '1', and succeeds only
// if both were seen: std_logic gives zero 2 and one 3. zero and one may already be written when it
// returns false.
bool FakeHdlApi::scanLogic(SignalHandle handle, int32_t& zero, int32_t& one) {
    if (!handle) {
        return false;
    }
    TypeHandle t = signal(handle).type;
    if (!t || type(t).kind != kFliEnum) {
        return false;
    }
    bool sawZero = false, sawOne = false;
    for (int32_t position = type(t).low; position <= type(t).high; ++position) {
        const std::string& image = type(t).literals.at(size_t(position));
        if (!isCharacterLiteral(image)) {
            return false;
        }
        if (image[1] == '0') {
            zero = position;
            sawZero = true;
        } else if (image[1] == '1') {
            one = position;
            sawOne = true;
        }
    }
    return sawZero && sawOne;
}

bool FakeHdlApi::isScalarLogic(SignalHandle handle) {
    int32_t zero = 0, one = 0;
    return scanLogic(handle, zero, one);
}

std::string FakeHdlApi::regionName(RegionHandle region) {
    return region ? static_cast<Region*>(region)->name : std::string();
}

std::string FakeHdlApi::regionFullName(RegionHandle region) {
    return region ? static_cast<Region*>(region)->fullName : std::string();
}

std::string FakeHdlApi::signalName(SignalHandle handle) {
    return handle ? signal(handle).name : std::string();
}

std::string FakeHdlApi::signalFullName(SignalHandle handle) {
    return handle ? signal(handle).fullName : std::string();
}

// A null text is stored as an empty line. Any call from a thread other than simulatorThread_ is
// also counted.
void FakeHdlApi::printText(const char* text) {
    std::lock_guard<std::mutex> lock(printMutex_);
    printed_.push_back(text ? text : "");
    if (std::this_thread::get_id() != simulatorThread_) {
        ++printsOffThread_;
    }
}

size_t FakeHdlApi::printsOffThread() const {
    std::lock_guard<std::mutex> lock(printMutex_);
    return printsOffThread_;
}

// Snapshots the region's signals in insertion order, and nextSignal() steps through that snapshot.
// Calling again restarts and discards any enumeration in progress, so only one can run at a time.
SignalHandle FakeHdlApi::firstSignal(RegionHandle region) {
    enumeration_.clear();
    nextIndex_ = 0;
    for (Signal& s : signals_) {
        if (s.region == region) {
            enumeration_.push_back(&s);
        }
    }
    return nextSignal();
}

SignalHandle FakeHdlApi::nextSignal() {
    return nextIndex_ < enumeration_.size() ? enumeration_[nextIndex_++] : nullptr;
}

int32_t FakeHdlApi::signalDirection(SignalHandle handle) {
    return handle ? signal(handle).direction : kDirNone;
}

ProcessHandle FakeHdlApi::createProcess(ProcessCallback callback, void* userData) {
    Process made;
    made.callback = callback;
    made.userData = userData;
    processes_.push_back(std::move(made));
    return &processes_.back();
}

void FakeHdlApi::sensitize(ProcessHandle handle, SignalHandle signal) {
    if (handle) {
        process(handle).sensitivities.push_back(signal);
    }
}

// Wakeup delays are only recorded; nothing fires on its own, and tests drive processes through
// fire().
void FakeHdlApi::scheduleWakeup(ProcessHandle handle, int64_t delay) {
    if (handle) {
        process(handle).wakeups.push_back(delay);
    }
}

// Counts the call and drops the recorded sensitivities. Recorded wakeups are left as they are.
void FakeHdlApi::desensitize(ProcessHandle handle) {
    if (handle) {
        ++process(handle).desensitized;
        process(handle).sensitivities.clear();
    }
}

void FakeHdlApi::cancelWakeup(ProcessHandle handle) {
    if (handle) {
        ++process(handle).cancelled;
    }
}

void FakeHdlApi::wakeupDone(ProcessHandle handle) {
    if (handle) {
        ++process(handle).wakeupsDone;
    }
}

// When the type's scalar size is 1, the first byte is returned unsigned. Otherwise up to 4 bytes
// are copied in native byte order into a zeroed word. For an array, the result is therefore its
// first element.
int32_t FakeHdlApi::signalValue(SignalHandle handle) {
    if (!handle) {
        return 0;
    }
    const Bytes& value = signal(handle).value;
    if (scalarSize(signal(handle).type) == 1) {
        return value.empty() ? 0 : int32_t(value[0]);
    }
    int32_t word = 0;
    std::memcpy(&word, value.data(), std::min(value.size(), sizeof word));
    return word;
}

// Every call is counted, including ones with a null handle. The copy is limited to the smaller of
// the two sizes, and the rest of the port buffer is left untouched.
void FakeHdlApi::readValue(signalBaseC& port) {
    ++reads;
    if (!port.signalHandle()) {
        return;
    }
    const Bytes& value = signal(port.signalHandle()).value;
    size_t count = std::min(value.size(), size_t(port.valueBytes()));
    if (count > 0) {
        std::memcpy(port.valueBuffer(), value.data(), count);
    }
}

// The write is logged even when the handle is null. Only the front of the stored value is
// overwritten, so for an array only the first element changes.
void FakeHdlApi::writeScalar(signalBaseC& port) {
    size_t size = std::min(size_t(port.elementSize()), size_t(port.valueBytes()));
    Bytes element(port.valueBuffer(), port.valueBuffer() + size);
    writes.push_back(Write{port.signalHandle(), true, element});
    if (port.signalHandle()) {
        Bytes& value = signal(port.signalHandle()).value;
        std::copy(element.begin(), element.begin() + std::min(element.size(), value.size()),
                  value.begin());
    }
}

// Replaces the whole stored value, which takes on the port buffer's length.
void FakeHdlApi::writeVector(signalBaseC& port) {
    Bytes all(port.valueBuffer(), port.valueBuffer() + port.valueBytes());
    writes.push_back(Write{port.signalHandle(), false, all});
    if (port.signalHandle()) {
        signal(port.signalHandle()).value = all;
    }
}

// Strips every array level and returns the innermost type, or null when an element type is
// missing.
TypeHandle FakeHdlApi::elementType(SignalHandle handle) {
    if (!handle) {
        return nullptr;
    }
    TypeHandle t = signal(handle).type;
    while (t && type(t).kind == kFliArray) {
        t = type(t).element;
    }
    return t;
}

// Literals come back in position order. A null or non-enum handle gives an empty list.
std::vector<std::string> FakeHdlApi::enumLiterals(TypeHandle handle) {
    std::vector<std::string> images;
    if (!handle || type(handle).kind != kFliEnum) {
        return images;
    }
    const Type& t = type(handle);
    for (int32_t position = t.low; position <= t.high; ++position) {
        images.push_back(t.literals.at(size_t(position)));
    }
    return images;
}

// Tests can set portFactory to replace the real VHDL port construction.
std::unique_ptr<signalBaseC> FakeHdlApi::createPortValue(SignalHandle signal, HdlChannel& channel) {
    if (portFactory) {
        return portFactory(signal, channel);
    }
    return vhdlPortValue(signal, channel);
}

// Dimensions are listed outermost first: a 0..1 array of 0..3 std_logic gives {2, 4}, with an enum
// element of nine literals. An array whose element type is null yields nullptr.
std::unique_ptr<signalBaseC> FakeHdlApi::vhdlPortValue(SignalHandle handle, HdlChannel& channel) {
    if (!handle) {
        return nullptr;
    }
    VhdlPortType port;
    TypeHandle t = signal(handle).type;
    while (t && type(t).kind == kFliArray) {
        port.dimensions.push_back(uint32_t(std::max(type(t).length, 0)));
        t = type(t).element;
    }
    if (!t) {
        return nullptr;
    }
    port.elementKind = type(t).kind;
    port.low = type(t).low;
    port.high = type(t).high;
    port.length = type(t).length;
    if (port.elementKind == kFliEnum) {
        port.literals = enumLiterals(t);
    }
    return newVhdlPortValue(port, handle, channel, signal(handle).name, *this);
}

// lastValue -1 matches no enum position, since positions start at 0.
bool FakeHdlApi::createEdgeWatcher(SignalHandle handle, EdgeWatcher& watcher) {
    int32_t zero = 0, one = 0;
    if (!scanLogic(handle, zero, one)) {
        return false;
    }
    watcher.signal = handle;
    watcher.lastValue = -1;
    watcher.zeroValue = zero;
    watcher.oneValue = one;
    return true;
}

int8_t FakeHdlApi::detectEdge(EdgeWatcher& watcher) {
    return takeEdge(watcher, signalValue(watcher.signal));
}

// Null is stored as empty, and onCommand receives the stored copy.
void FakeHdlApi::executeCommand(const char* command) {
    commands.push_back(command ? command : "");
    if (onCommand) {
        onCommand(commands.back());
    }
}

// hdlApi takes ownership of the new fake.
FakeHdlApiScope::FakeHdlApiScope() : api_(new FakeHdlApi) {
    hdlApi.reset(api_);
}

// The global is cleared only if it still holds this scope's fake, so a newer instance installed
// meanwhile is left in place.
FakeHdlApiScope::~FakeHdlApiScope() {
    if (hdlApi.get() == api_) {
        hdlApi.reset();
    }
}

}  // namespace numeko
