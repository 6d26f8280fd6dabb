// signalBaseC: names, geometry and value buffer common to every port value kind.
#include "signals/signal_base.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "channel/hdl_channel.h"
#include "common/text_exception.h"

namespace numeko {

namespace {
// The channel receives a value with a signed 32-bit count.
constexpr uint64_t kMaxValueBytes = uint64_t(std::numeric_limits<int32_t>::max());
}  // namespace

signalBaseC::signalBaseC(uint8_t kind, SignalHandle signal, HdlChannel& channel,
                         std::vector<uint32_t> dimensions)
    : kind_(kind), channel_(&channel), dimensions_(std::move(dimensions)), signal_(signal) {
    if (hdlApi) {
        fullName_ = hdlApi->signalFullName(signal);
        name_ = hdlApi->signalName(signal);
    }
    elementCount_ = 1;
    for (uint32_t length : dimensions_) {
        elementCount_ *= length;
        if (elementCount_ > kMaxValueBytes) {
            // Stops before the product can wrap; the size check then reports it.
            break;
        }
    }
    vector_ = !(dimensions_.size() == 1 && dimensions_[0] == 1);
}

void signalBaseC::requireValueFits(uint32_t elementSize) const {
    if (elementCount_ > kMaxValueBytes || elementCount_ * elementSize > kMaxValueBytes) {
        throw TextException("value of more than " + std::to_string(kMaxValueBytes) +
                            " bytes is too large");
    }
}

void signalBaseC::allocateValue(uint32_t elementSize) {
    requireValueFits(elementSize);
    elementSize_ = elementSize;
    value_.assign(size_t(elementCount_) * elementSize_, 0);
}

void signalBaseC::appendDeclarationHead(uint32_t index) {
    index_ = index;
    channel_->appendUint8(kind_);
    channel_->appendUint32(index);
}

}  // namespace numeko
