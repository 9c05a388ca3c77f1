// Registration: the key store's values, the activation file and the systemd
// unit, registering over an earlier service, unregistering, and executable
// paths that need quoting.
#include "platform/registration.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host_fixture.hpp"
#include "support/temp_dir.hpp"

namespace orv::platform {
namespace {

namespace fs = std::filesystem;
using test::FilesBelow;
using test::ReadText;
using test::RecordingServiceManager;
using test::TestIdentity;
using test::WriteText;

constexpr const char* kAppKey = "AppID\\{3B9D62F0-7A41-4C5E-9D17-C2A08E5B4F61}";
constexpr const char* kClassKey = "CLSID\\{3B9D62F3-7A41-4C5E-9D17-C2A08E5B4F61}";
// A path with a blank, as under "Program Files".
const std::string kExecutable = "/opt/Orv Server/bin/orvserver";

class RegistrationTest : public ::testing::Test {
protected:
    RegistrationTest()
        : paths_(HostPaths::ForDirectories(dir_.path() / "config", dir_.path() / "data")),
          messages_(std::tmpfile()) {}
    ~RegistrationTest() override { std::fclose(messages_); }

    Registration Make(const std::string& executable = kExecutable) {
        return Registration(TestIdentity(), paths_, executable, manager_, messages_);
    }
    KeyStore Store() {
        KeyStore store(paths_.registryFile);
        EXPECT_FALSE(store.Load());
        return store;
    }
    std::string Messages() {
        std::fflush(messages_);
        std::rewind(messages_);
        std::string text;
        for (int c; (c = std::fgetc(messages_)) != EOF;) text += static_cast<char>(c);
        return text;
    }
    fs::path ActivationFile() const { return paths_.ActivationFile(TestIdentity()); }

    orv::test::ScopedTempDir dir_;
    HostPaths paths_;
    RecordingServiceManager manager_;
    std::FILE* messages_;
};

TEST_F(RegistrationTest, RegServerWritesEveryValueAndTheActivationFile) {
    // A stale value under the class key must go (the class key is replaced
    // whole); a key of someone else stays.
    WriteText(paths_.registryFile,
              R"({"CLSID\\{3B9D62F3-7A41-4C5E-9D17-C2A08E5B4F61}\\InprocServer32": {"": "/old/lib.so"},)"
              R"( "Other": {"x": "y"}})");

    ASSERT_EQ(Make().RegisterServer(false), 0) << Messages();

    struct Row {
        std::string key, name, data;
    };
    const std::string cls = kClassKey;
    const std::vector<Row> rows = {
        {kAppKey, "", "OrvServer"},
        {"AppID\\OrvServer.EXE", "AppID", "{3B9D62F0-7A41-4C5E-9D17-C2A08E5B4F61}"},
        {"OrvServer.OrvFuncs.1", "", "OrvFuncs Class"},
        {"OrvServer.OrvFuncs.1\\CLSID", "", "{3B9D62F3-7A41-4C5E-9D17-C2A08E5B4F61}"},
        {"OrvServer.OrvFuncs", "", "OrvFuncs Class"},
        {"OrvServer.OrvFuncs\\CLSID", "", "{3B9D62F3-7A41-4C5E-9D17-C2A08E5B4F61}"},
        {"OrvServer.OrvFuncs\\CurVer", "", "OrvServer.OrvFuncs.1"},
        {cls, "", "OrvFuncs Class"},
        {cls + "\\ProgID", "", "OrvServer.OrvFuncs.1"},
        {cls + "\\VersionIndependentProgID", "", "OrvServer.OrvFuncs"},
        {cls + "\\LocalServer32", "", kExecutable},
        {cls, "AppID", "{3B9D62F0-7A41-4C5E-9D17-C2A08E5B4F61}"},
        {cls + "\\TypeLib", "", "{3B9D62F1-7A41-4C5E-9D17-C2A08E5B4F61}"},
        {"TypeLib\\{3B9D62F1-7A41-4C5E-9D17-C2A08E5B4F61}\\1.0", "", "OrvServer 1.0 Type Library"},
        {"Other", "x", "y"},
    };
    const KeyStore store = Store();
    for (const auto& row : rows) {
        EXPECT_EQ(store.Value(row.key, row.name), std::optional<std::string>(row.data))
            << row.key << " value \"" << row.name << "\"";
    }
    EXPECT_TRUE(store.HasKey(cls + "\\Programmable"));
    EXPECT_FALSE(store.HasKey(cls + "\\InprocServer32"));
    EXPECT_FALSE(store.Value(kAppKey, "LocalService"));

    EXPECT_EQ(ReadText(ActivationFile()),
              "[D-BUS Service]\n"
              "Name=OrvServer.OrvFuncs\n"
              "Exec=\"/opt/Orv Server/bin/orvserver\"\n");
    EXPECT_FALSE(fs::exists(paths_.UnitFile()));
    EXPECT_TRUE(manager_.calls.empty());
    // Nothing is left of the temporary files.
    EXPECT_EQ(FilesBelow(dir_.path()).size(), 2u);
}

TEST_F(RegistrationTest, RegServerAfterServiceDropsTheServiceAndLocalService) {
    ASSERT_EQ(Make().RegisterServer(true), 0) << Messages();
    {
        const KeyStore store = Store();
        EXPECT_EQ(store.Value(kAppKey, "LocalService"), std::optional<std::string>("OrvServer"));
        EXPECT_EQ(store.Value(kAppKey, "ServiceParameters"), std::optional<std::string>("-Service"));
        EXPECT_EQ(ReadText(paths_.UnitFile()),
                  "[Unit]\n"
                  "Description=OrvServer\n"
                  "Requires=dbus.socket\n"
                  "After=dbus.socket\n"
                  "\n"
                  "[Service]\n"
                  "Type=notify\n"
                  "ExecStart=\"/opt/Orv Server/bin/orvserver\"\n");
        EXPECT_NE(ReadText(ActivationFile()).find("\nSystemdService=orvserver.service\n"), std::string::npos);
        EXPECT_EQ(manager_.calls, std::vector<std::string>{"Reload"});
        const auto start = Make().ReadStartSettings();
        EXPECT_FALSE(start.error);
        EXPECT_TRUE(start.localService);
    }

    manager_.calls.clear();
    ASSERT_EQ(Make().RegisterServer(false), 0) << Messages();
    const KeyStore store = Store();
    EXPECT_FALSE(store.Value(kAppKey, "LocalService"));
    EXPECT_EQ(store.Value(kAppKey, ""), std::optional<std::string>("OrvServer"));
    EXPECT_FALSE(fs::exists(paths_.UnitFile()));
    EXPECT_EQ(manager_.calls, (std::vector<std::string>{"StopUnit orvserver.service", "Reload"}));
    EXPECT_EQ(ReadText(ActivationFile()).find("SystemdService"), std::string::npos);
    const auto start = Make().ReadStartSettings();
    EXPECT_FALSE(start.error);
    EXPECT_FALSE(start.localService);
}

TEST_F(RegistrationTest, UnregServerLeavesNoFile) {
    // Also without any registration.
    EXPECT_EQ(Make().UnregisterServer(), 0) << Messages();
    EXPECT_TRUE(FilesBelow(dir_.path()).empty());

    ASSERT_EQ(Make().RegisterServer(true), 0) << Messages();
    ASSERT_EQ(FilesBelow(dir_.path()).size(), 3u);
    manager_.calls.clear();

    EXPECT_EQ(Make().UnregisterServer(), 0) << Messages();
    EXPECT_TRUE(FilesBelow(dir_.path()).empty());
    EXPECT_FALSE(fs::exists(paths_.registryFile.parent_path()));
    EXPECT_EQ(manager_.calls, (std::vector<std::string>{"StopUnit orvserver.service", "Reload"}));
    EXPECT_EQ(Make().ReadStartSettings().error, std::errc::no_such_file_or_directory);
}

TEST_F(RegistrationTest, AMalformedStoreIsNeitherUsedNorOverwritten) {
    const std::string broken = "{\"AppID\\\\x\": [1, 2]";
    WriteText(paths_.registryFile, broken);

    EXPECT_NE(Make().RegisterServer(false), 0);
    EXPECT_NE(Make().UnregisterServer(), 0);
    EXPECT_EQ(Make().ReadStartSettings().error, std::errc::bad_message);
    EXPECT_EQ(ReadText(paths_.registryFile), broken);
    EXPECT_FALSE(fs::exists(ActivationFile()));
    EXPECT_NE(Messages().find(paths_.registryFile.string()), std::string::npos);
}

TEST_F(RegistrationTest, APathThatCannotBeWrittenRegistersNothing) {
    for (const std::string& path : {std::string("/opt/orv\nExec=/bin/sh"), std::string("relative/orvserver")}) {
        EXPECT_EQ(Make(path).RegisterServer(false), EINVAL);
        EXPECT_TRUE(FilesBelow(dir_.path()).empty());
    }
    // A quote suits the bus but not systemd: no service, but a local server.
    const std::string quoted = "/opt/\"orv\"/orvserver";
    EXPECT_EQ(Make(quoted).RegisterServer(true), EINVAL);
    EXPECT_TRUE(FilesBelow(dir_.path()).empty());
    EXPECT_EQ(Make(quoted).RegisterServer(false), 0) << Messages();
    EXPECT_EQ(Store().Value(std::string(kClassKey) + "\\LocalServer32", ""), std::optional<std::string>(quoted));
}

// The expected lines were checked against dbus-daemon 1.14 (activation of a
// script at each path) and systemd 252 (systemd-analyze verify).
TEST(ExecutableQuoting, EscapesWhatEachFileFormatInterprets) {
    struct Case {
        std::string path;
        std::optional<std::string> dbus, systemd;
    };
    const std::optional<std::string> refused;
    const std::vector<Case> cases = {
        {"/usr/bin/orvserver", R"("/usr/bin/orvserver")", R"("/usr/bin/orvserver")"},
        {"/opt/a b/orv", R"("/opt/a b/orv")", R"("/opt/a b/orv")"},
        {R"(/opt/"q"/orv)", R"("/opt/\\"q\\"/orv")", refused},
        {R"(/opt/a\b/orv)", R"("/opt/a\\\\b/orv")", refused},
        {"/opt/it's/orv", R"("/opt/it's/orv")", refused},
        {"/opt/$HOME/orv", R"("/opt/\\$HOME/orv")", R"("/opt/$HOME/orv")"},
        {"/opt/`id`/orv", R"("/opt/\\`id\\`/orv")", R"("/opt/`id`/orv")"},
        {"/opt/100%/orv", R"("/opt/100%/orv")", R"("/opt/100%%/orv")"},
        {"/opt/plant;rm/orv", R"("/opt/plant;rm/orv")", R"("/opt/plant;rm/orv")"},
        {"/opt/Ørv/orv", R"("/opt/Ørv/orv")", R"("/opt/Ørv/orv")"},
        {"/opt/a\nb", refused, refused},
        {"/opt/a\tb", refused, refused},
        {"/opt/\xC3(/orv", refused, refused},      // not UTF-8
        {"/opt/\xC2\x85/orv", refused, refused},  // C1 next-line control
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteForDBusExec(c.path), c.dbus) << c.path;
        EXPECT_EQ(QuoteForSystemdExec(c.path), c.systemd) << c.path;
    }
}

// Further words of the server's command line (its data directory) are taken
// literally by both files: nothing in them is expanded or splits them.
TEST(ExecutableQuoting, ArgumentsOfTheUnitAreTakenLiterally) {
    const std::optional<std::string> refused;
    const struct {
        std::string argument;
        std::optional<std::string> systemd;
    } cases[] = {
        {"--data-dir", R"("--data-dir")"},
        {"/home/kari/Plant data", R"("/home/kari/Plant data")"},
        {R"(/srv/"q")", R"("/srv/\"q\"")"},
        {R"(/srv/a\b)", R"("/srv/a\\b")"},
        {"/srv/it's", R"("/srv/it's")"},
        {"/srv/$HOME", R"("/srv/$$HOME")"},
        {"/srv/100%", R"("/srv/100%%")"},
        {"/srv/Ørv", R"("/srv/Ørv")"},
        {"/srv/a\nb", refused},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteForSystemdArgument(c.argument), c.systemd) << c.argument;
}

TEST_F(RegistrationTest, ServerArgumentsStandInTheActivationFileAndTheUnit) {
    Registration registration = Make();
    registration.SetServerArguments({"--data-dir", "/home/kari/$Plant data"});
    ASSERT_EQ(registration.RegisterServer(true), 0) << Messages();
    EXPECT_NE(ReadText(ActivationFile())
                  .find("\nExec=\"/opt/Orv Server/bin/orvserver\" \"--data-dir\" \"/home/kari/\\\\$Plant data\"\n"),
              std::string::npos)
        << ReadText(ActivationFile());
    EXPECT_NE(ReadText(paths_.UnitFile())
                  .find("\nExecStart=\"/opt/Orv Server/bin/orvserver\" \"--data-dir\" \"/home/kari/$$Plant data\"\n"),
              std::string::npos)
        << ReadText(paths_.UnitFile());

    // An argument that cannot stand on the line registers nothing.
    Registration bad = Make();
    bad.SetServerArguments({"--data-dir", "/srv/a\nExec=/bin/sh"});
    ASSERT_EQ(Make().UnregisterServer(), 0);
    EXPECT_NE(bad.RegisterServer(false), 0);
    EXPECT_FALSE(fs::exists(ActivationFile()));
}

} // namespace
} // namespace orv::platform
