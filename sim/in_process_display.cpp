/*
 * Runs a DisplayModel behind a virtual serial line. Packets from the port reach Core::onData,
 * which feeds the model and turns its reactions into modem-line changes and answers; an answer is
 * written at once, queued in the sender, or held until releaseAnswers. The port's transmit thread,
 * the sender's thread and the callers meet at Core's mutex, which covers the model and the line
 * writes. Packets, sent pieces, releases and resets then wake waitFor through the condition
 * variable.
 */
#include "sim/in_process_display.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "serial/port_table.h"
#include "serial/virtual_line.h"
#include "sim/delayed_sender.h"

namespace sim {
namespace {
// The log keeps this many of the latest lines.
constexpr size_t LogLimit = 10000;
} // namespace

// Shared with the line's data handler and the sender's thread, so that a packet
// in flight while the display is destroyed touches nothing freed.
struct InProcessDisplay::Core {
    Core(BusyLine wiring, Pacing answerPacing)
        : line(serial::VirtualLine::create()), busyLine(wiring), pacing(answerPacing),
          sender([this](const std::vector<uint8_t>& bytes) { return send(bytes); },
                 [this] { return answerCharacterTime(); })
    {
        // Takes no lock itself, so the model may log only from calls made with the mutex held. One
        // entry comes in at a time, so dropping one is enough: the 10001st pushes out the first.
        model.setLogSink([this](const std::string& text) {
            log.push_back(text);
            if (log.size() > LogLimit)
                log.pop_front();
        });
    }

    // The port's transmit thread, with each packet it wrote.
    void onData(const uint8_t* data, size_t size)
    {
        {
            // Held for the whole packet, so a reader sees the model before or after it, never
            // halfway.
            std::lock_guard lock(mutex);
            std::vector<Reaction> reactions;
            model.feed(data, size, reactions);
            // The order of the tests matters. Held comes before the delay, so a late answer is
            // kept without its delay; under Instant only a delayed answer still goes through the
            // sender.
            for (auto& reaction : reactions) {
                if (reaction.kind == Reaction::Busy)
                    applyLines();
                else if (pacing.load() == Pacing::Held)
                    held.push_back(std::move(reaction.bytes));
                else if (reaction.delay.count() > 0 || pacing.load() == Pacing::LineRate)
                    sender.schedule(reaction.delay, std::move(reaction.bytes));
                else
                    line->write(reaction.bytes.data(), reaction.bytes.size());
            }
        }
        changed.notify_all();
    }

    // The sender's thread, with a byte (paced) or a whole answer (instant). Bytes
    // sent while no port is open are lost, as on a real line.
    bool send(const std::vector<uint8_t>& bytes)
    {
        {
            std::lock_guard lock(mutex);
            line->write(bytes.data(), bytes.size());
        }
        // The model has not changed here, but a waitFor condition may depend on what has been
        // sent.
        changed.notify_all();
        return true;
    }

    // At the frame the port has set on the line; the sender asks as each answer starts.
    std::chrono::nanoseconds answerCharacterTime() const
    {
        if (pacing.load() == Pacing::Instant)
            return std::chrono::nanoseconds(0);
        return characterTime(line->portSettings());
    }

    // Ready: the wired lines are on; busy: off. Lines not wired stay off.
    // Called with the mutex held.
    void applyLines()
    {
        // The port sees this end's DTR as its DSR and this end's RTS as its CTS. With
        // BusyLine::Cts and a ready display, DTR is off and RTS on; once busy, both are off.
        const bool ready = !model.state().busy;
        line->setDtr(ready && (busyLine == BusyLine::Dsr || busyLine == BusyLine::Both));
        line->setRts(ready && (busyLine == BusyLine::Cts || busyLine == BusyLine::Both));
    }

    const std::shared_ptr<serial::VirtualLine> line;
    // Guards model, busyLine, log and held.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    DisplayModel model;
    BusyLine busyLine;
    // Atomic because the sender's thread reads it in answerCharacterTime without the mutex.
    std::atomic<Pacing> pacing;
    std::deque<std::string> log;
    std::vector<std::vector<uint8_t>> held; // Pacing::Held: answers not yet released
    DelayedSender sender; // last: its thread may call send at once
};

InProcessDisplay::InProcessDisplay(int portNo, BusyLine busyLine, Pacing pacing)
    : portNo_(portNo), core_(std::make_shared<Core>(busyLine, pacing))
{
    {
        std::lock_guard lock(core_->mutex);
        core_->applyLines();
    }
    // A shared pointer in the handler would form a cycle, since Core owns the line and the line
    // keeps the handler. The weak one lets Core go, and lock() keeps it alive while a packet is
    // handled.
    std::weak_ptr<Core> weak = core_;
    core_->line->setDataHandler([weak](const uint8_t* data, size_t size) {
        if (auto core = weak.lock())
            core->onData(data, size);
    });
    // Last, so a port that finds the line in the table meets a handler already in place and modem
    // lines already set.
    serial::PortTable::setVirtualLine(portNo_, core_->line);
}

InProcessDisplay::~InProcessDisplay()
{
    // Undone from the outside in: first no new port can find the line, then packets stop reaching
    // Core, then the sender that those packets feed is stopped. The mutex is not held, because
    // send needs it on the sender's thread.
    serial::PortTable::setVirtualLine(portNo_, nullptr);
    core_->line->setDataHandler(nullptr);
    core_->sender.stop();
}

size_t InProcessDisplay::releaseAnswers()
{
    size_t released = 0;
    {
        // One lock covers writing, counting and clearing, so an answer arriving meanwhile is
        // neither lost nor counted twice.
        std::lock_guard lock(core_->mutex);
        for (const auto& bytes : core_->held)
            core_->line->write(bytes.data(), bytes.size());
        released = core_->held.size();
        core_->held.clear();
    }
    core_->changed.notify_all();
    return released;
}

std::shared_ptr<serial::VirtualLine> InProcessDisplay::line() const
{
    // Needs no lock, as the pointer is const for Core's whole life.
    return core_->line;
}

void InProcessDisplay::setBusyLine(BusyLine busyLine)
{
    std::lock_guard lock(core_->mutex);
    core_->busyLine = busyLine;
    core_->applyLines();
}

BusyLine InProcessDisplay::busyLine() const
{
    std::lock_guard lock(core_->mutex);
    return core_->busyLine;
}

void InProcessDisplay::setPacing(Pacing pacing)
{
    // Answers already held stay held after a change of pacing, until releaseAnswers.
    core_->pacing.store(pacing);
}

Pacing InProcessDisplay::pacing() const
{
    return core_->pacing.load();
}

void InProcessDisplay::setModelName(const std::string& name)
{
    std::lock_guard lock(core_->mutex);
    core_->model.setModelName(name);
}

void InProcessDisplay::setFaults(const Faults& faults)
{
    std::lock_guard lock(core_->mutex);
    core_->model.setFaults(faults);
}

Faults InProcessDisplay::faults() const
{
    std::lock_guard lock(core_->mutex);
    return core_->model.faults();
}

void InProcessDisplay::setKeys(const display::DisplayKeys& keys)
{
    std::lock_guard lock(core_->mutex);
    core_->model.setKeys(keys);
}

void InProcessDisplay::reset()
{
    {
        std::lock_guard lock(core_->mutex);
        core_->model.reset();
        core_->log.clear();
        core_->applyLines();
    }
    core_->changed.notify_all();
}

// Separate accessor calls each take the lock, so a packet may fall between them; values that must
// belong together should come from one copy.
DisplayState InProcessDisplay::state() const
{
    std::lock_guard lock(core_->mutex);
    return core_->model.state();
}

std::array<std::string, DisplayState::Rows> InProcessDisplay::screen() const
{
    std::lock_guard lock(core_->mutex);
    return core_->model.state().screen;
}

uint8_t InProcessDisplay::msw(int n) const
{
    std::lock_guard lock(core_->mutex);
    return core_->model.state().msw(n);
}

bool InProcessDisplay::userMode() const
{
    std::lock_guard lock(core_->mutex);
    return core_->model.state().userMode;
}

bool InProcessDisplay::factoryMode() const
{
    std::lock_guard lock(core_->mutex);
    return core_->model.state().factoryMode;
}

bool InProcessDisplay::busy() const
{
    std::lock_guard lock(core_->mutex);
    return core_->model.state().busy;
}

int InProcessDisplay::count(Cmd cmd) const
{
    std::lock_guard lock(core_->mutex);
    return core_->model.state().count(cmd);
}

std::vector<std::string> InProcessDisplay::log() const
{
    std::lock_guard lock(core_->mutex);
    return {core_->log.begin(), core_->log.end()};
}

bool InProcessDisplay::waitFor(const std::function<bool(const DisplayState&)>& done,
                               std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(core_->mutex);
    // The condition is tested before the first wait and once more at the time-out. It runs with
    // the mutex held, so it must use the state it is given and not call this object's locking
    // accessors.
    return core_->changed.wait_for(lock, timeout, [&] { return done(core_->model.state()); });
}

bool InProcessDisplay::waitAnswersSent(std::chrono::milliseconds timeout) const
{
    // Called without the mutex, which send needs to make progress. Answers under Pacing::Held are
    // not in the sender and are not waited for.
    return core_->sender.waitIdle(timeout);
}

} // namespace sim
