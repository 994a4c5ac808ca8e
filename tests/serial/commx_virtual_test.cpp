#include <gtest/gtest.h>

#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/commx.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"

TEST(CommXVirtual, OpensAndWrites)
{
    auto ui = std::make_shared<platform::StdDispatcher>();
    auto line = serial::VirtualLine::create();
    serial::PortTable::setVirtualLine(1, line);
    line->setRts(true);
    TCommX comm(ui);
    comm.Open();
    EXPECT_TRUE(comm.WriteString("hello"));
    EXPECT_TRUE(line->waitReceived(5, std::chrono::seconds(5)));
    comm.Close();
    serial::PortTable::reset();
}
