// The code table chosen on the Command default page reaches the display as the
// table's own number: the list runs 0 to 5, then 16 to 19, then the two "Space"
// tables 254 and 255. Each boundary of the list is one case.
#include <string>

#include "app/unit1.h"
#include "app_test_support.h"
#include "serial/port_table.h"
#include "sim/in_process_display.h"

namespace {

struct TableCase {
    int index;
    uint8_t sent;
};

void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << "index " << c.index << " sent as " << int(c.sent);
}

class CodeTable : public apptest::TempDirTest, public ::testing::WithParamInterface<TableCase> {
protected:
    void TearDown() override
    {
        serial::PortTable::reset();
        TempDirTest::TearDown();
    }
};

TEST_P(CodeTable, IsStoredAsItsNumber)
{
    const TableCase& c = GetParam();
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    writeFile("R7Custum.ini", "[LastSetting]\nCommandDefault=1\nCodePage=" + std::to_string(c.index) + "\n");
    TVQCustomize w;
    w.SetActivePage(1);
    apptest::BoxAnswerer boxes;
    w.Button1Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Finished the Command Default setting.");
    EXPECT_EQ(display.state().storedCodeTable, c.sent);
    w.close();
}

INSTANTIATE_TEST_SUITE_P(List, CodeTable,
                         ::testing::Values(TableCase{0, 0}, TableCase{5, 5}, TableCase{6, 16}, TableCase{9, 19},
                                           TableCase{10, 254}, TableCase{11, 255}),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             return "Index" + std::to_string(info.param.index);
                         });

} // namespace
