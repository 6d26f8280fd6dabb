// The platform's owners: each closes its handle exactly when it should (on going, on reset, on a
// move's target) and never one it has given up; the socket library's start is undone once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/handles.h"
#include "platform/syserror.h"
#include "unit/channel/channel_test_util.h"

namespace numeko {

namespace {

platform::SocketHandle newHandle() {
    platform::SocketHandle handle = platform::kInvalidSocket;
    EXPECT_EQ(platform::createSocket(handle), 0);
    return handle;
}

// Whether the system still knows the handle (a closed one fails every call).
bool isOpen(platform::SocketHandle handle) {
    platform::KeepAlive settings;
    return platform::keepAliveOf(handle, settings) == 0;
}

struct SocketCase {
    const char* what;
    // Runs on an owner of a fresh handle and an empty one that lives as long; returns the handle
    // that must then be open, if any.
    std::function<platform::SocketHandle(platform::Socket&, platform::Socket&)> act;
    bool originalOpen;  // the owner's first handle, after act
};

TEST(Handles, ASocketIsClosedExactlyWhenItsOwnerLetsGo) {
    const platform::SocketLibrary library;
    ASSERT_TRUE(library.started());
    const SocketCase cases[] = {
        {"kept", [](platform::Socket&, platform::Socket&) { return platform::kInvalidSocket; },
         true},
        {"reset",
         [](platform::Socket& s, platform::Socket&) {
             s.reset();
             return platform::kInvalidSocket;
         },
         false},
        {"reset to another",
         [](platform::Socket& s, platform::Socket&) {
             const platform::SocketHandle other = newHandle();
             s.reset(other);
             return other;
         },
         false},
        {"moved out",
         [](platform::Socket& s, platform::Socket& target) {
             target = std::move(s);
             return target.get();
         },
         true},
        {"moved over",
         [](platform::Socket& s, platform::Socket&) {
             platform::Socket source(newHandle());
             const platform::SocketHandle other = source.get();
             s = std::move(source);
             return other;
         },
         false},
        {"shut down",
         [](platform::Socket& s, platform::Socket&) {
             s.shutdownAndReset();
             return platform::kInvalidSocket;
         },
         false},
    };
    for (const SocketCase& c : cases) {
        platform::Socket owner(newHandle());
        platform::Socket target;
        const platform::SocketHandle original = owner.get();
        const platform::SocketHandle held = c.act(owner, target);
        EXPECT_EQ(isOpen(original), c.originalOpen) << c.what;
        if (held != platform::kInvalidSocket) {
            EXPECT_TRUE(isOpen(held)) << c.what;
        }
    }
}

TEST(Handles, ASocketGivenUpStaysOpenAndAGoneOwnerClosesItsOwn) {
    const platform::SocketLibrary library;
    platform::SocketHandle released = platform::kInvalidSocket;
    platform::SocketHandle dropped = platform::kInvalidSocket;
    {
        platform::Socket keep(newHandle());
        platform::Socket drop(newHandle());
        dropped = drop.get();
        released = keep.release();
        EXPECT_FALSE(keep.valid());
        EXPECT_TRUE(drop.valid());
    }
    EXPECT_FALSE(isOpen(dropped));
    EXPECT_TRUE(isOpen(released));
    platform::Socket(released).reset();
    EXPECT_FALSE(isOpen(released));
}

TEST(Handles, AnAtomicSlotHandsItsSocketToOneTaker) {
    const platform::SocketLibrary library;
    platform::AtomicSocket slot;
    EXPECT_FALSE(slot.valid());
    slot.reset(platform::Socket(newHandle()));
    const platform::SocketHandle handle = slot.get();
    platform::Socket taken = slot.take();
    EXPECT_FALSE(slot.valid());
    EXPECT_FALSE(slot.take().valid());
    EXPECT_EQ(taken.get(), handle);
    EXPECT_TRUE(isOpen(handle));
    slot.reset(std::move(taken));
    {
        platform::AtomicSocket moved(std::move(slot));
        EXPECT_EQ(moved.get(), handle);
    }
    EXPECT_FALSE(isOpen(handle));
}

TEST(Handles, APipeInstanceLastsAsLongAsItsOwner) {
    const std::string path = platform::pipePath(channel_test::uniquePipeName("owner"));
    // Whether a client finds the instance (busy counts as found).
    const auto found = [&] {
        platform::PipeHandle client = nullptr;
        const uint32_t code = platform::openPipeClient(path, client);
        platform::Pipe owner(client);
        return code != platform::kErrorFileNotFound;
    };
    platform::PipeHandle created = nullptr;
    ASSERT_EQ(platform::createPipeServer(path, created), 0u);
    platform::Pipe server(created);
    EXPECT_TRUE(found());
    platform::Pipe moved(std::move(server));
    // The moved-from owner's state is what these checks are about.
    EXPECT_FALSE(server.valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(found());
    platform::Pipe kept(moved.release());
    EXPECT_TRUE(found());
    kept.reset();
    EXPECT_FALSE(kept.valid());
    EXPECT_FALSE(found());
}

TEST(Handles, TheSocketLibraryStartIsHeldByOneGuard) {
    platform::SocketLibrary first;
    ASSERT_TRUE(first.started());
    platform::SocketLibrary second(std::move(first));
    EXPECT_TRUE(second.started());
    // The moved-from guards' state is what these checks are about.
    EXPECT_FALSE(first.started());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(first.error(), -1);
    platform::SocketLibrary third;
    third = std::move(second);
    EXPECT_TRUE(third.started());
    EXPECT_FALSE(second.started());  // NOLINT(bugprone-use-after-move)
}

}  // namespace

}  // namespace numeko
