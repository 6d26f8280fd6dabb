// The message buffer: wire layouts, segment merging, reference segments, growth and the reads.
#include <gtest/gtest.h>

#include "common/text_exception.h"
#include "support/memory_channel.h"

namespace numeko {

using Bytes = MemoryChannel::Bytes;

namespace {

// sentAfter builds a message on a fresh channel, sends it and returns every byte sent, so each
// case is judged by its bytes on the wire alone.
Bytes sentAfter(void (*build)(MemoryChannel&)) {
    MemoryChannel channel;
    build(channel);
    channel.send();
    return channel.allSent();
}

}  // namespace

// Values are written least significant byte first with nothing between them. For example, 0x1234
// becomes 0x34 0x12. In the mixed case, 5000 (0x1388) becomes 0x88 0x13 plus six zeros, right
// after the four bytes of the uint32.
TEST(MessageBuffer, EncodesLittleEndianWithoutPadding) {
    struct Case {
        const char* name;
        void (*build)(MemoryChannel&);
        Bytes expected;
    };
    const Case cases[] = {
        {"uint8 keeps the low byte", [](MemoryChannel& c) { c.appendUint8(0x1FF); }, {0xFF}},
        {"uint16", [](MemoryChannel& c) { c.appendUint16(0x1234); }, {0x34, 0x12}},
        {"uint32", [](MemoryChannel& c) { c.appendUint32(0xA1B2C3D4); }, {0xD4, 0xC3, 0xB2, 0xA1}},
        {"int64 -2",
         [](MemoryChannel& c) { c.appendInt64(-2); },
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint32 list",
         [](MemoryChannel& c) {
             // A uint32 list is a 16-bit count (2 here) followed by each element as four
             // little-endian bytes; an empty list is just the zero count.
             c.appendUint32List({8, 0x01020304});
         },
         {0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}},
        {"empty list", [](MemoryChannel& c) { c.appendUint32List({}); }, {0x00, 0x00}},
        {"string16", [](MemoryChannel& c) { c.appendString16("ab"); }, {0x02, 0x00, 'a', 'b'}},
        {"empty string16", [](MemoryChannel& c) { c.appendString16(""); }, {0x00, 0x00}},
        {"mixed values back to back",
         [](MemoryChannel& c) {
             c.appendUint8(25);
             c.appendUint32(1);
             c.appendInt64(5000);
         },
         {25, 1, 0, 0, 0, 0x88, 0x13, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sentAfter(c.build), c.expected) << c.name;
    }
}

// Internal appends in a row lengthen the last segment instead of adding new ones. A null data
// pointer marks a segment that lives in the channel's own buffer.
TEST(MessageBuffer, ConsecutiveInternalAppendsMergeIntoOneSegment) {
    MemoryChannel channel;
    channel.appendUint8(1);
    channel.appendUint8(2);
    channel.appendUint8(3);
    ASSERT_EQ(channel.gatherList().size(), 1u);
    EXPECT_EQ(channel.gatherList()[0].length, 3u);
    EXPECT_EQ(channel.gatherList()[0].data, nullptr);
}

// The block reference takes no buffer room, so sendUsed is 2, counting only the two internal
// bytes. After resolving, the third segment starts one byte past the first, so the internal bytes
// sit next to each other in the buffer even though the reference splits them.
TEST(MessageBuffer, ReferenceSegmentSplitsInternalSegmentsAndIsNotCopied) {
    MemoryChannel channel;
    const char block[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    channel.appendUint8(0xAA);
    channel.appendBlockRef(block, 8);
    channel.appendUint8(0xBB);
    ASSERT_EQ(channel.gatherList().size(), 3u);
    EXPECT_EQ(channel.sendUsed(), 2u);
    auto& resolved = channel.resolveGatherList();
    EXPECT_EQ(resolved[0].length, 1u);
    EXPECT_EQ(resolved[1].length, 8u);
    EXPECT_EQ(resolved[1].data, block);
    EXPECT_EQ(resolved[2].length, 1u);
    EXPECT_EQ(resolved[2].data, resolved[0].data + 1);
}

// appendString32Ref returns the length and writes it as a four-byte internal segment. It then
// points a reference segment at the string's own characters without copying them.
TEST(MessageBuffer, String32RefSendsLengthInternallyAndCharactersByReference) {
    MemoryChannel channel;
    const std::string name = "u_dut";
    EXPECT_EQ(channel.appendString32Ref(name), 5u);
    ASSERT_EQ(channel.gatherList().size(), 2u);
    EXPECT_EQ(channel.gatherList()[1].data, name.data());
    channel.appendUint8(7);  // a new internal segment after the reference
    EXPECT_EQ(channel.gatherList().size(), 3u);
    channel.send();
    EXPECT_EQ(channel.allSent(), (Bytes{5, 0, 0, 0, 'u', '_', 'd', 'u', 't', 7}));
}

// Even for an empty string the reference segment is added, with length 0, so the number of
// segments does not depend on the string's length.
TEST(MessageBuffer, EmptyString32RefIsFourZeroBytesAndAnEmptyReference) {
    MemoryChannel channel;
    const std::string empty;
    channel.appendString32Ref(empty);
    ASSERT_EQ(channel.gatherList().size(), 2u);
    EXPECT_EQ(channel.gatherList()[1].length, 0u);
    channel.send();
    EXPECT_EQ(channel.allSent(), (Bytes{0, 0, 0, 0}));
}

// Capacity grows to exactly what the message needs: 60 + 40 = 100 from a start of 16. send clears
// the used bytes and the gather list but keeps the capacity. The second message is 150 bytes but
// needs only 50 internal ones.
TEST(MessageBuffer, GrowsToExactlyTheLargestMessageAndKeepsIt) {
    MemoryChannel channel(16);
    EXPECT_EQ(channel.sendCapacity(), 16u);
    Bytes big(100, 0x5A);
    channel.appendBytes(big.data(), 60);
    channel.appendBytes(big.data(), 40);
    EXPECT_EQ(channel.sendCapacity(), 100u);
    channel.send();
    EXPECT_EQ(channel.sendCapacity(), 100u);
    EXPECT_EQ(channel.sendUsed(), 0u);
    EXPECT_TRUE(channel.gatherList().empty());
    channel.appendBytes(big.data(), 50);
    EXPECT_EQ(channel.sendCapacity(), 100u);
    // Reference segments take no room in the buffer.
    channel.appendBlockRef(big.data(), 100);
    EXPECT_EQ(channel.sendCapacity(), 100u);
    channel.send();
    EXPECT_EQ(channel.transmissions().back().size(), 150u);
}

// From a capacity of 1, the 300 appends force repeated growth, and each growth has to keep the
// bytes already written. appendUint8 keeps only the low byte, so byte i holds i mod 256.
TEST(MessageBuffer, GrowthWhileBuildingKeepsEarlierBytes) {
    MemoryChannel channel(1);
    for (uint32_t i = 0; i < 300; ++i) {
        channel.appendUint8(i);
    }
    channel.send();
    const Bytes& sent = channel.transmissions().at(0);
    ASSERT_EQ(sent.size(), 300u);
    for (uint32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(sent[i], uint8_t(i));
    }
}

// Each read takes exactly its width: 1 + 4 + 8 + (2 + 2) + (4 + 0) = 21 of the 22 scripted bytes,
// leaving one unread. The string reads return the length and replace the old contents of text.
TEST(MessageBuffer, ReadsDecodeLittleEndianAndConsumeExactly) {
    MemoryChannel channel;
    channel.script({0x7F, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                    0xFF, 0xFF, 0x02, 0x00, 'h',  'i',  0x00, 0x00, 0x00, 0x00, 0x99});
    EXPECT_EQ(channel.readUint8(), 0x7F);
    EXPECT_EQ(channel.readUint32(), 0x01020304u);
    EXPECT_EQ(channel.readInt64(), -2);
    std::string text = "old";
    EXPECT_EQ(channel.readString16(text), 2);
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(channel.readString32(text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(channel.consumed(), 21u);
    EXPECT_EQ(channel.unread(), 1u);
}

TEST(MessageBuffer, AStringLengthFromThePeerIsNotAllocatedBeforeItsBytesArrive) {
    // 16 MiB announced, three bytes sent, then the connection closes.
    MemoryChannel channel;
    channel.script({0x00, 0x00, 0x00, 0x01, 'a', 'b', 'c'});
    std::string text;
    EXPECT_THROW(channel.readString32(text), TextException);
    // A capacity under 4096 shows that text was not sized from the announced length before the
    // bytes arrived. The read still fails with TextException once the stream ends.
    EXPECT_LT(text.capacity(), 4096u);
}

TEST(MessageBuffer, ReadOfAClosedStreamRaisesTheChannelText) {
    MemoryChannel channel;
    channel.script({0x01, 0x02});
    // Two bytes cannot fill a uint32, so the read raises TextException instead of returning a
    // partial value.
    EXPECT_THROW(channel.readUint32(), TextException);
}

}  // namespace numeko
