#pragma once
// The serial stacks compared on one pseudo-terminal: each opens the slave end and
// is driven the way its users drive it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace bench {

class Peer {
public:
    virtual ~Peer() = default;
    virtual std::string name() const = 0;
    // 115200 bit/s, 8 data bits, no parity, one stop bit, no flow control.
    virtual void open(const std::string& path) = 0;
    // Hands the bytes on; the far end's read tells when they have arrived.
    virtual void send(const uint8_t* data, size_t size) = 0;
    // Waits until size bytes from the far end were received here and takes them.
    virtual bool receive(size_t size, std::chrono::milliseconds timeout) = 0;
    // Waits for input for the given time, as the stack does while its port is idle.
    virtual void idle(std::chrono::milliseconds duration) = 0;
    virtual void close() = 0;
};

// Opens a port's end non-blocking in raw mode at 115200 bit/s; throws when it cannot.
int openRaw(const std::string& path);

std::unique_ptr<Peer> makeRawPeer();
// Raw termios, one write() per 2048 bytes (the port object's default packet size).
std::unique_ptr<Peer> makeRawPacketPeer();
// Raw termios behind a writer and a reader thread: the cost of the hops alone.
std::unique_ptr<Peer> makeHandOffPeer();
std::unique_ptr<Peer> makeCommXPeer();
std::unique_ptr<Peer> makeQtPeer();
std::unique_ptr<Peer> makeAsioPeer();

} // namespace bench
