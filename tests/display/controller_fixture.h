#pragma once
// A controller on COM1, which is an in-process virtual line whose far end the
// test plays. The peer raises RTS, so the port's default RTS/CTS flow control lets
// everything through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/vqr.h"
#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"

using Bytes = std::vector<uint8_t>;
using Packets = std::vector<Bytes>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline size_t totalSize(const Packets& packets)
{
    size_t n = 0;
    for (const auto& p : packets)
        n += p.size();
    return n;
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Application::setDispatcher(ui);
        serial::PortTable::setVirtualLine(1, line);
        line->setRts(true);
        vqr.SetPortNo(1);
        vqr.SetBitRate(9600);
        vqr.SetCharSize(8);
    }

    void TearDown() override
    {
        vqr.close();
        serial::PortTable::reset();
        platform::Application::setDispatcher(nullptr);
    }

    void open()
    {
        ASSERT_TRUE(vqr.Open());
        line->clearReceived();
    }

    // The packets the port wrote, once at least n bytes have arrived.
    Packets packetsOnceReceived(size_t n)
    {
        EXPECT_TRUE(line->waitReceived(n, std::chrono::seconds(10))) << "the line got fewer than " << n << " bytes";
        return line->packets();
    }

    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    std::shared_ptr<serial::VirtualLine> line = serial::VirtualLine::create();
    TVQR vqr;
};
