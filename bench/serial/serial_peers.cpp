/*
 * Runs the same open, send, receive, idle and close steps over several serial stacks, so that
 * differences in timing come from the stack and not from the driver. The raw termios peer is the
 * base: one variant cuts its writes into packets, another puts it behind two threads, and the rest
 * wrap a port object, QSerialPort and Boost.Asio. open() comes before any transfer and close()
 * before the next open(). Where payload is received it is only counted or discarded, never handed
 * to the caller.
 */
#include "bench/serial/serial_peers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPort>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <stdexcept>
#include <vector>

#include "platform/std_dispatcher.h"
#include "serial/commx.h"
#include "serial/port_table.h"

namespace bench {

int openRaw(const std::string& path)
{
    // O_NOCTTY keeps the terminal from becoming the process's controlling one, and O_NONBLOCK
    // makes later reads and writes return at once, which the callers' poll() loops build on.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    // The order matters: tcgetattr() runs only on a valid descriptor, and if it fails the
    // descriptor is closed before the throw.
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("raw: cannot open " + path);
    }
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver. Both go on top of the
    // raw mode set above, and nothing reaches the device until tcsetattr().
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

namespace {

// ---- raw termios: non-blocking descriptor, poll() where it must wait ----

class RawPeer : public Peer {
public:
    std::string name() const override { return "raw termios"; }

    void open(const std::string& path) override { fd_ = openRaw(path); }

    void send(const uint8_t* data, size_t size) override
    {
        // A write may take only part of the data, so the pointer and the remaining size move on by
        // what was accepted. With a full output queue write() fails at once and poll() waits for
        // room; the 5000 ms apply to each such wait, not to the whole send.
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
            } else if (!waitFor(POLLOUT, 5000)) {
                throw std::runtime_error("raw: write stalled");
            }
        }
    }

    bool receive(size_t size, std::chrono::milliseconds timeout) override
    {
        uint8_t buffer[4096];
        while (size > 0) {
            // Asking for no more than is still wanted leaves surplus bytes in the kernel for the
            // next receive(). For size 5000 the first read asks for 4096 bytes; if it gets them
            // all, the next asks for 904.
            const ssize_t n = ::read(fd_, buffer, std::min(size, sizeof buffer));
            if (n > 0)
                size -= static_cast<size_t>(n);
            else if (!waitFor(POLLIN, static_cast<int>(timeout.count())))
                return false;
        }
        return true;
    }

    void idle(std::chrono::milliseconds duration) override { waitFor(POLLIN, static_cast<int>(duration.count())); }

    void close() override
    {
        ::close(fd_);
        fd_ = -1;
    }

    int fd() const { return fd_; }

protected:
    bool waitFor(short events, int timeoutMs) const
    {
        pollfd p{fd_, events, 0};
        // A single descriptor is polled, so 1 means it has some event, which may also be an error
        // or hang-up; 0 is a time-out. True therefore only says that the call is worth trying
        // again.
        return ::poll(&p, 1, timeoutMs) == 1;
    }

    int fd_ = -1;
};

// ---- raw termios writing in pieces of the port object's default packet size
// (2048 bytes), one write() each: what the packet size alone costs on the line. ----

class RawPacketPeer : public RawPeer {
public:
    std::string name() const override { return "raw 2K"; }

    void send(const uint8_t* data, size_t size) override
    {
        constexpr size_t Packet = 2048;
        // 5000 bytes go out as 2048, 2048 and 904; the minimum trims the last piece. Each piece is
        // handed on in full before the next begins.
        for (size_t done = 0; done < size; done += Packet)
            RawPeer::send(data + done, std::min(Packet, size - done));
    }
};

// ---- raw termios behind the same thread hops as the port object, and nothing
// else: a writer thread takes each send, a reader thread hands what it read to
// the caller. The floor for a stack that never writes on the caller's thread. ----

class HandOffPeer : public Peer {
public:
    std::string name() const override { return "raw+threads"; }

    void open(const std::string& path) override
    {
        raw_.open(path);
        stopping_ = false;
        received_ = 0;
        uint64_t count;
        // The counter must be drained before the reader starts, or the reader would see the old
        // signal and return at once. On a first open the counter is zero and the non-blocking read
        // just fails.
        [[maybe_unused]] const ssize_t n = ::read(stopFd_, &count, sizeof count); // the last close's signal
        writer_ = std::thread([this] { writeLoop(); });
        reader_ = std::thread([this] { readLoop(); });
    }

    void send(const uint8_t* data, size_t size) override
    {
        {
            std::lock_guard lock(mutex_);
            outgoing_.insert(outgoing_.end(), data, data + size);
        }
        // The writer and a caller in receive() can wait on the same condition variable, so
        // notify_all() makes sure the writer is among those woken.
        changed_.notify_all();
    }

    bool receive(size_t size, std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(mutex_);
        // On a time-out the count stays untouched, so a later call can still take those bytes.
        // With 3000 counted and 2048 asked for, 952 remain.
        if (!changed_.wait_for(lock, timeout, [&] { return received_ >= size; }))
            return false;
        received_ -= size;
        return true;
    }

    void idle(std::chrono::milliseconds duration) override
    {
        std::unique_lock lock(mutex_);
        // The predicate is never true, so notifications from the reader don't end the wait early
        // and the full duration passes.
        changed_.wait_for(lock, duration, [] { return false; });
    }

    void close() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        const uint64_t one = 1;
        // The two threads sleep in different places: the notification above wakes the writer,
        // while the reader sits in poll() and needs this event. The descriptor is closed only
        // after both joins, since both threads use it.
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
        writer_.join();
        reader_.join();
        raw_.close();
    }

    // close() must have joined both threads before this point, because destroying a joinable
    // std::thread terminates the program.
    ~HandOffPeer() override { ::close(stopFd_); }

private:
    void writeLoop()
    {
        std::vector<uint8_t> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !outgoing_.empty(); });
                // Stopping wins over queued bytes, so whoever needs them delivered has to see them
                // arrive at the far end before calling close().
                if (stopping_)
                    return;
                // The swap takes everything queued in one step and lets the write run without the
                // lock. Sends of 100 and 200 bytes made during a write go out together as one
                // batch of 300.
                batch.swap(outgoing_);
            }
            raw_.send(batch.data(), batch.size());
            batch.clear();
        }
    }

    void readLoop()
    {
        uint8_t buffer[4096];
        for (;;) {
            // The reader waits without a time limit on the port and the stop event together, so an
            // idle line costs no periodic wake-ups.
            pollfd fds[] = {{raw_.fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents)
                return;
            const ssize_t n = ::read(raw_.fd(), buffer, sizeof buffer);
            if (n <= 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                received_ += static_cast<size_t>(n);
            }
            changed_.notify_all();
        }
    }

    RawPeer raw_;
    // Lives as long as the object, across repeated open() and close(). It is non-blocking so that
    // the drain in open() returns even when nothing was signalled.
    int stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread writer_, reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> outgoing_;
    size_t received_ = 0;
    bool stopping_ = false;
};

// ---- the port object, with its user-interface thread being the caller's ----

class CommXPeer : public Peer {
public:
    std::string name() const override { return "TCommX"; }

    void open(const std::string& path) override
    {
        // The port object is opened by number, so the path has to be entered under number 1 before
        // Open(); close() resets the table.
        serial::PortTable::setDevicePath(1, path);
        comm_.SetPortNo(1);
        comm_.SetBitRate(115200);
        comm_.SetFlowCtrl(cfcNone);
        // The callback and receive() share received_ without a lock, so it has to run on the
        // caller's thread. It counts what Read() returned, not the size announced.
        comm_.OnReceive = [this](TCustomCommX* sender, int size) {
            buffer_.resize(static_cast<size_t>(size));
            const int n = sender->Read(buffer_.data(), size);
            if (n > 0)
                received_ += static_cast<size_t>(n);
        };
        comm_.Open();
    }

    void send(const uint8_t* data, size_t size) override { comm_.Write(data, static_cast<int>(size)); }

    bool receive(size_t size, std::chrono::milliseconds timeout) override
    {
        if (!ui_->processUntil([&] { return received_ >= size; }, timeout))
            return false;
        received_ -= size;
        return true;
    }

    void idle(std::chrono::milliseconds duration) override
    {
        ui_->processUntil([] { return false; }, duration);
    }

    void close() override
    {
        comm_.Close();
        serial::PortTable::reset();
    }

private:
    // Must stay declared before comm_: members are initialised in declaration order, and comm_ is
    // constructed from it.
    std::shared_ptr<platform::StdDispatcher> ui_ = std::make_shared<platform::StdDispatcher>();
    TCommX comm_{ui_};
    std::vector<uint8_t> buffer_;
    size_t received_ = 0;
};

// ---- QSerialPort in its blocking style (waitFor...), no event loop needed ----

class QtPeer : public Peer {
public:
    std::string name() const override { return "QSerialPort"; }

    void open(const std::string& path) override
    {
        port_.setPortName(QString::fromStdString(path));
        if (!port_.open(QIODevice::ReadWrite))
            throw std::runtime_error("QSerialPort: " + port_.errorString().toStdString());
        port_.setBaudRate(115200);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
    }

    void send(const uint8_t* data, size_t size) override
    {
        port_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        port_.flush();
        // With no event loop running, these waits are what drain Qt's write buffer. The loop ends
        // when the buffer is empty or a wait fails.
        while (port_.bytesToWrite() > 0 && port_.waitForBytesWritten(5000)) {
        }
    }

    bool receive(size_t size, std::chrono::milliseconds timeout) override
    {
        char buffer[4096];
        while (size > 0) {
            // waitForReadyRead() waits for new data only, so bytes already buffered have to be
            // checked first, or the call could sit out the timeout with its data at hand.
            if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(static_cast<int>(timeout.count())))
                return false;
            const qint64 n = port_.read(buffer, static_cast<qint64>(std::min(size, sizeof buffer)));
            if (n > 0)
                size -= static_cast<size_t>(n);
        }
        return true;
    }

    void idle(std::chrono::milliseconds duration) override
    {
        port_.waitForReadyRead(static_cast<int>(duration.count()));
    }

    void close() override { port_.close(); }

private:
    QSerialPort port_;
};

// ---- Boost.Asio: blocking calls for transfers, a pending async read while idle ----

class AsioPeer : public Peer {
public:
    std::string name() const override { return "Boost.Asio"; }

    void open(const std::string& path) override
    {
        using boost::asio::serial_port_base;
        port_.emplace(io_, path);
        port_->set_option(serial_port_base::baud_rate(115200));
        port_->set_option(serial_port_base::character_size(8));
        port_->set_option(serial_port_base::parity(serial_port_base::parity::none));
        port_->set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one));
        port_->set_option(serial_port_base::flow_control(serial_port_base::flow_control::none));
    }

    void send(const uint8_t* data, size_t size) override { boost::asio::write(*port_, boost::asio::buffer(data, size)); }

    // Blocking reads have no time-out in Asio; the far end always sends here.
    bool receive(size_t size, std::chrono::milliseconds) override
    {
        buffer_.resize(size);
        boost::asio::read(*port_, boost::asio::buffer(buffer_));
        return true;
    }

    void idle(std::chrono::milliseconds duration) override
    {
        uint8_t byte;
        // The pending read gives the context work; without it run_for() would return at once
        // instead of idling.
        port_->async_read_some(boost::asio::buffer(&byte, 1), [](const boost::system::error_code&, size_t) {});
        // A context that ran out of work stays stopped, and later runs would do nothing until it
        // is restarted.
        io_.restart();
        io_.run_for(duration);
        port_->cancel();
        // Runs the cancelled read's handler to completion, so no operation still refers to the
        // local byte when the function returns.
        io_.run();
    }

    void close() override { port_.reset(); }

private:
    // Declared before port_ so that it is destroyed after it; the port must not outlive its
    // context.
    boost::asio::io_context io_;
    std::optional<boost::asio::serial_port> port_;
    std::vector<uint8_t> buffer_;
};

} // namespace

std::unique_ptr<Peer> makeRawPeer() { return std::make_unique<RawPeer>(); }
std::unique_ptr<Peer> makeRawPacketPeer() { return std::make_unique<RawPacketPeer>(); }
std::unique_ptr<Peer> makeHandOffPeer() { return std::make_unique<HandOffPeer>(); }
std::unique_ptr<Peer> makeCommXPeer() { return std::make_unique<CommXPeer>(); }
std::unique_ptr<Peer> makeQtPeer() { return std::make_unique<QtPeer>(); }
std::unique_ptr<Peer> makeAsioPeer() { return std::make_unique<AsioPeer>(); }

} // namespace bench
