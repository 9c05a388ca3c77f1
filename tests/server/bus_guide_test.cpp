// The guide to the server on the bus (docs/bus.md) against the server: every
// member with the signatures it is served with, and its C++ recipe, which is
// the example program, run through a registered server.
#include "bus_fixture.hpp"

#include "platform/dbus_automation.hpp"
#include "server/orvfuncs_bus.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

const std::filesystem::path kRoot = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / "..";

std::string Guide() { return orv::test::ReadText(kRoot / "docs" / "bus.md"); }

// The cells of the guide's table row for `method`: "| `method` | in | out | ...".
std::vector<std::string> MethodRow(const std::string& guide, const std::string& method) {
    std::vector<std::string> cells;
    const std::size_t at = guide.find("\n| `" + method + "` |");
    if (at == std::string::npos) return cells;
    const std::string line = guide.substr(at + 1, guide.find('\n', at + 1) - at - 1);
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '|');) {
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
    }
    return cells;  // "", method, in, out, what
}

TEST(BusGuide, ListsEveryMethodWithTheSignaturesItIsServedWith) {
    const std::string guide = Guide();
    const platform::AutomationClass served = OrvFuncsBusClass();
    for (const platform::AutomationMember& member : served.members) {
        const std::vector<std::string> row = MethodRow(guide, member.name);
        ASSERT_EQ(row.size(), 5u) << "no row for " << member.name;
        const std::string in = platform::InputSignature(member.form);
        const std::string out = platform::OutputSignature(member.form);
        EXPECT_EQ(row[2], in.empty() ? "" : "`" + in + "` " + member.inputName) << member.name;
        EXPECT_EQ(row[3], out.empty() ? "" : "`" + out + "` " + member.outputName) << member.name;
    }
    EXPECT_EQ(MethodRow(guide, "Release").size(), 5u);
    EXPECT_EQ(MethodRow(guide, "CreateInstance").at(3), "`o` object");
    EXPECT_NE(guide.find("`" + served.busName + "`"), std::string::npos);
    EXPECT_NE(guide.find("`" + served.factoryPath + "`"), std::string::npos);
    EXPECT_NE(guide.find("`" + served.interfaceName + "`"), std::string::npos);
    EXPECT_NE(guide.find("`" + served.factoryInterface + "`"), std::string::npos);
}

TEST(BusGuide, ItsRecipeIsTheExampleProgram) {
    const std::string guide = Guide();
    const std::size_t start = guide.find("```cpp\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = guide.find("```\n", start + 7);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(guide.substr(start + 7, end - start - 7),
              orv::test::ReadText(kRoot / "examples" / "client" / "client-recipe.cpp"));
}

// The recipe as the guide gives it: the server registered with its data
// directory holding the fluid, the example plant sent from the program.
TEST_F(ServerOnBus, TheClientRecipeRunsThroughTheRegisteredServer) {
    const std::filesystem::path data = dir.path() / "orvdata";
    std::filesystem::create_directory(data);
    std::filesystem::copy_file(kRoot / "examples" / "fluid" / "FLUID.DEF", data / "FLUID.DEF");
    const orv::test::ProgramResult registered = orv::test::RunProgram(
        {ORV_SERVER_PROGRAM, "-RegServer", "--data-dir", data.string()}, ProgramEnvironment(), dir.path());
    ASSERT_EQ(registered.status, 0) << registered.err;

    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_RECIPE_PROGRAM, (kRoot / "examples" / "plant.cfg").string()}, ProgramEnvironment(), dir.path());
    EXPECT_EQ(r.status, 0) << r.err << bus.Log();
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "error code 0") << r.out;
    // The feed's 100 ton/h (SetFeedFlowControl), and the oil's row.
    EXPECT_NE(r.out.find("\nFeed  100 ton/h\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nOil  "), std::string::npos) << r.out;

    // A refused configuration: the code, and why, read from the object.
    std::ofstream(dir.path() / "refused.cfg") << "SetCoolerControll(35)\n";
    const orv::test::ProgramResult refused =
        orv::test::RunProgram({ORV_CLIENT_RECIPE_PROGRAM, "refused.cfg"}, ProgramEnvironment(), dir.path());
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_EQ(refused.out.substr(0, refused.out.find('\n')), "error code -1001") << refused.out;
    EXPECT_NE(refused.out.find("Configuration line 1 refused: no statement SetCoolerControll"), std::string::npos)
        << refused.out;
}

} // namespace
} // namespace orv::server::test
