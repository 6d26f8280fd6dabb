// Sliced reads and whole writes over a connected socket.
#include "socket_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace cosim_octave {

SocketStream::SocketStream(numeko::platform::Socket socket, int sliceMs, std::function<void()> idle,
                           std::function<int()> watchFd, std::chrono::microseconds spinBound)
    : socket_(std::move(socket)),
      sliceMs_(sliceMs),
      idle_(std::move(idle)),
      watchFd_(std::move(watchFd)),
      spin_(spinBound) {}

size_t SocketStream::readSome(void* buffer, size_t size) {
    // A first non-blocking try returns at once when bytes, or the close as 0, are already there,
    // without timing or polling.
    ssize_t got = receiveNow(buffer, size);
    if (got >= 0) {
        return size_t(got);
    }
    const SpinWait::Clock::time_point start = SpinWait::Clock::now();
    got = spin_.poll([&] { return receiveNow(buffer, size); });
    // Only when polling still yields a negative result does the loop block slice by slice, running
    // the idle work between slices, until data or a close arrives.
    while (got < 0) {
        waitSlice();
        got = receiveNow(buffer, size);
    }
    // The whole wait from the first miss goes to spin_.waited, counting both the polled part and
    // the blocked part.
    spin_.waited(SpinWait::Clock::now() - start);
    return size_t(got);
}

ssize_t SocketStream::receiveNow(void* buffer, size_t size) {
    // An invalidated socket reads as a close (0), which readSome returns unchanged. EINTR retries
    // the recv.
    while (socket_.valid()) {
        const ssize_t got = ::recv(fdOf(socket_), buffer, size, MSG_DONTWAIT);
        if (got >= 0) {
            return got;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return -1;
        }
        if (errno != EINTR) {
            throw peer::StreamClosed("receive failed: " + errnoText(errno));
        }
    }
    return 0;
}

void SocketStream::waitSlice() {
    // poll ignores a negative descriptor, so the second entry waits on nothing unless watchFd
    // gives one.
    pollfd waits[2] = {{fdOf(socket_), POLLIN, 0}, {-1, POLLIN, 0}};
    if (watchFd_) {
        waits[1].fd = watchFd_();
    }
    const int ready = ::poll(waits, 2, sliceMs_);
    if (ready < 0 && errno != EINTR) {
        throw peer::StreamClosed("wait failed: " + errnoText(errno));
    }
    // Idle runs on a timeout, on an interrupted poll, or when only the watched descriptor woke the
    // poll. It is skipped when the socket itself has something.
    if ((ready <= 0 || waits[0].revents == 0) && idle_) {
        idle_();
    }
}

void SocketStream::writeAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (!socket_.valid()) {
            throw peer::StreamClosed("connection closed");
        }
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE. A partial send advances and loops for the rest.
        const ssize_t put = ::send(fdOf(socket_), bytes, size, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw peer::StreamClosed("send failed: " + errnoText(errno));
        }
        bytes += put;
        size -= size_t(put);
    }
}

void SocketStream::close() {
    if (socket_.valid()) {
        ::shutdown(fdOf(socket_), SHUT_RDWR);
        // After the reset, receiveNow returns 0, so reads see a close, and writeAll raises
        // StreamClosed.
        socket_.reset();
    }
}

}  // namespace cosim_octave
