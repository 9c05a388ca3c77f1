/*
 * Serves OrvFuncs objects on the session bus and provides the server's entry point.
 * OrvFuncsBusClass and OrvServerIdentity describe the class and its registration data to the
 * platform layer. OrvFuncsTarget turns each incoming member number into a call on one IOrvFuncs
 * object. OrvFuncsBusHost keeps the AutomationServer behind a mutex and hands the platform host
 * four callbacks: register, run the loop, request a quit and revoke. OrvServerMain takes its own
 * options out of the command line, applies them, prepares the data directory for a registration or
 * a run, and passes what remains to the platform host.
 */
#include "server/orvfuncs_bus.hpp"

#include "common/confined_open.hpp"
#include "common/version.hpp"
#include "platform/file_size_limit.hpp"
#include "platform/host.hpp"
#include "platform/switches.hpp"
#include "properties/data_directory.hpp"
#include "server/orv_identifiers.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orv::server {

namespace {

// How each member crosses the bus, and the names of its input and output.
platform::AutomationMember BusMember(const ids::MemberInfo& info) {
    using platform::MemberForm;
    platform::AutomationMember m;
    m.dispid = static_cast<std::int32_t>(info.dispid);
    m.name = std::string(info.name);
    // GetArray and DoCalc are settled by dispatch id first, because each takes a number, which
    // none of the plain kinds below provides.
    switch (info.dispid) {
    case ids::Dispid::GetArray:  // a property by table number
        m.form = MemberForm::GetIndexed;
        m.inputName = "id";
        m.outputName = "pVal";
        return m;
    case ids::Dispid::DoCalc:  // a method with the mode
        m.form = MemberForm::CallWithNumber;
        m.inputName = "mode";
        return m;
    default:
        break;
    }
    // A put takes its value as newVal and returns nothing, a get returns pVal and takes nothing,
    // and a plain method names neither.
    switch (info.kind) {
    case ids::MemberKind::PropertyPut:
        m.form = MemberForm::Put;
        m.inputName = "newVal";
        break;
    case ids::MemberKind::PropertyGet:
        m.form = MemberForm::Get;
        m.outputName = "pVal";
        break;
    case ids::MemberKind::Method:
        m.form = MemberForm::Call;
        break;
    }
    return m;
}

} // namespace

platform::AutomationClass OrvFuncsBusClass() {
    platform::AutomationClass c;
    c.busName = std::string(bus::kBusName);
    c.factoryPath = std::string(bus::kFactoryPath);
    c.factoryInterface = std::string(bus::kFactoryInterface);
    c.objectPathPrefix = std::string(bus::kObjectPathPrefix);
    c.interfaceName = std::string(bus::kInterface);
    // Members appear in the order of ids::kMembers, each in the form BusMember chose for it.
    for (const ids::MemberInfo& info : ids::kMembers) c.members.push_back(BusMember(info));
    c.eventInterfaceName = std::string(bus::kEventInterface);
    // A single event is declared, named GetArray, with one argument, id.
    c.events = {{"GetArray", "i", {"id"}}};
    c.failureErrorName = std::string(bus::kFailedError);
    c.stoppingErrorName = std::string(bus::kStoppingError);
    return c;
}

platform::ServerIdentity OrvServerIdentity() {
    platform::ServerIdentity identity;
    identity.appName = std::string(ids::kAppName);
    identity.appId = std::string(ids::kAppId);
    identity.classDescription = std::string(ids::kClassDescription);
    identity.clsid = std::string(ids::kClsid);
    identity.progId = std::string(ids::kProgId);
    identity.versionIndependentProgId = std::string(ids::kVersionIndependentProgId);
    identity.libId = std::string(ids::kLibId);
    // The version is written as major.minor: a major of 1 and a minor of 0 give "1.0".
    identity.typeLibraryVersion = std::to_string(ids::kTypeLibraryMajorVersion) + "." +
                                  std::to_string(ids::kTypeLibraryMinorVersion);
    identity.typeLibraryDescription = std::string(ids::kTypeLibraryDescription);
    // The identity carries the same bus name as the class description, so registration and serving
    // use one name.
    identity.busName = std::string(bus::kBusName);
    return identity;
}

OrvFuncsTarget::OrvFuncsTarget(std::unique_ptr<IOrvFuncs> object) : object_(std::move(object)) {
    // Refusing a null object here lets Invoke dereference object_ without a check.
    if (object_ == nullptr) throw std::invalid_argument("OrvFuncsTarget: no object");
}

platform::Variant OrvFuncsTarget::Invoke(std::int32_t dispid, const platform::CallInput& input) {
    IOrvFuncs& o = *object_;
    // Members without a result answer with an empty variant. Only InData reads input.value, while
    // GetArray and DoCalc read input.number.
    switch (static_cast<ids::Dispid>(dispid)) {
    case ids::Dispid::InData:
        o.InData(input.value);
        return {};
    case ids::Dispid::OutData:
        return o.OutData();
    case ids::Dispid::Calculate:
        o.Calculate();
        return {};
    case ids::Dispid::GetArray:
        return o.GetArray(input.number);
    case ids::Dispid::DoCalc:
        o.DoCalc(input.number);
        return {};
    case ids::Dispid::GetX:
        return o.GetX();
    case ids::Dispid::GetValuesX:
        return o.GetValuesX();
    case ids::Dispid::GetValuesF:
        return o.GetValuesF();
    case ids::Dispid::GetValuesE:
        return o.GetValuesE();
    case ids::Dispid::GetValuesG:
        return o.GetValuesG();
    case ids::Dispid::GetF:
        return o.GetF();
    case ids::Dispid::GetE:
        return o.GetE();
    case ids::Dispid::GetG:
        return o.GetG();
    case ids::Dispid::GetError:
        return o.GetError();
    case ids::Dispid::GetErrorText:
        return o.GetErrorText();
    }
    // A number outside the enumeration falls out of the switch and is reported as
    // invalid_argument, naming that number.
    throw std::invalid_argument("IOrvFuncs has no member numbered " + std::to_string(dispid));
}

OrvFuncsBusHost::OrvFuncsBusHost(Options options) : options_(std::move(options)) {
    if (!options_.makeObject) {
        // Without a factory from the caller, each new bus object wraps a plain OrvFuncs.
        options_.makeObject = [] { return std::make_unique<OrvFuncs>(); };
    }
}

OrvFuncsBusHost::~OrvFuncsBusHost() = default;

platform::HostCallbacks OrvFuncsBusHost::Callbacks() {
    platform::HostCallbacks callbacks;
    callbacks.registerClassObjects = [this](bool asService) {
        Register(asService);
        // Failures of Register come back as exceptions; the error code returned here is always
        // empty.
        return std::error_code();
    };
    // Each callback captures this, so the host must outlive the platform host's use of the
    // callbacks; OrvServerMain keeps it until RunHost returns.
    callbacks.runMessageLoop = [this] { RunLoop(); };
    callbacks.requestQuit = [this] { RequestQuit(); };
    callbacks.revokeClassObjects = [this] { Revoke(); };
    return callbacks;
}

void OrvFuncsBusHost::Register(bool asService) {
    // The server is built before the lock is taken. Its factory holds its own copy of makeObject
    // and wraps each new object in an OrvFuncsTarget. It ends when unused unless registered as a
    // service.
    auto server = std::make_unique<platform::AutomationServer>(
        OrvFuncsBusClass(),
        [make = options_.makeObject] { return std::make_unique<OrvFuncsTarget>(make()); },
        platform::ServerOptions{options_.address, /*exitWhenUnused=*/!asService, options_.maxObjectsPerClient});
    std::lock_guard<std::mutex> lock(mutex_);
    server_ = std::move(server);
    // A quit that came before registration is kept in quit_ and is applied to the new server at
    // once, so it is not lost.
    if (quit_) server_->RequestStop();
}

void OrvFuncsBusHost::RunLoop() {
    platform::AutomationServer* server = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the pointer is read under the lock. Run is called outside it, so RequestQuit can
        // take the lock while the loop runs.
        server = server_.get();
    }
    // Before any registration there is nothing to run, and the call returns at once.
    if (server != nullptr) server->Run();
}

void OrvFuncsBusHost::RequestQuit() {
    std::lock_guard<std::mutex> lock(mutex_);
    // quit_ is set even when no server exists yet, for Register to honour.
    quit_ = true;
    if (server_ != nullptr) server_->RequestStop();
}

void OrvFuncsBusHost::Revoke() {
    std::unique_ptr<platform::AutomationServer> server;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The server is moved out under the lock and revoked outside it; a second Revoke finds
        // null and does nothing.
        server = std::move(server_);
    }
    if (server != nullptr) server->Revoke();
}

namespace {

// What "orvserver --help" prints: usage, every option and switch, and the
// exit status.
std::string ServerHelp() {
    const std::string objects = std::to_string(platform::ServerOptions::kDefaultMaxObjectsPerClient);
    // The limit is kept in bytes, and shifting right by 20 gives whole megabytes: 67108864 bytes
    // print as 64.
    const std::string megabytes = std::to_string(kDefaultDataFileSizeLimit >> 20);
    return "usage: orvserver [OPTION...] [SWITCH]\n"
           "       orvserver --help | --version\n"
           "The OrvServer process-model and optimisation server: serves the class OrvFuncs on the\n"
           "session bus under the name OrvServer.OrvFuncs.\n"
           "\n"
           "SWITCH, the last word of the command line besides the options, begins with \"-\" or \"/\"\n"
           "and ignores case:\n"
           "  -RegServer     register the server for this user (no root needed): clients on the\n"
           "                 session bus then start it when they call, and it ends when its last\n"
           "                 client has released its last object\n"
           "  -Service       register it as a systemd user service (orvserver.service)\n"
           "  -UnregServer   remove the registration and the service\n"
           "Without a switch the registered server runs; the bus or systemd starts it so.\n"
           "\n"
           "Options (before or after the switch; a registration records them for the server\n"
           "that the bus or systemd starts):\n"
           "  --data-dir DIR                 the directory of the fluid definition file FLUID.DEF\n"
           "                                 and the characterisation trace files; the server works\n"
           "                                 there (a registration without it: $XDG_DATA_HOME/orvserver,\n"
           "                                 ~/.local/share/orvserver, created)\n"
           "  --max-objects-per-client N     objects one client connection may hold at once\n"
           "                                 (default " +
           objects +
           ")\n"
           "  --max-data-file-size MB        the largest file read as input: configuration, column\n"
           "                                 and data files, FLUID.DEF, characterisation files\n"
           "                                 (default " +
           megabytes +
           " MB)\n"
           "  --help                         print this text and end\n"
           "  --version                      print the version and end\n"
           "\n"
           "Exit status: 0 after a registration or unregistration that succeeded, and when the\n"
           "server ends normally; 2 after a usage error, and when the server is started without\n"
           "a registration; otherwise the system's error number of the failure (1 when it has none).\n";
}

} // namespace

int OrvServerMain(int argc, const char* const* argv) {
    platform::IgnoreFileSizeSignal();
    // --help and --version are looked for anywhere on the command line before any option is
    // checked, so they win even beside an invalid option.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(ServerHelp().c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            // The version is printed with a precision taken from its size, since the view need not
            // end in a null character.
            std::printf("orvserver (OrvServer) %.*s\n", static_cast<int>(ProjectVersion().size()),
                        ProjectVersion().data());
            return 0;
        }
    }
    // "--data-dir DIR" (or "--data-dir=DIR") names the directory of the
    // fluid definition file and the characterisation trace files; it is
    // taken out of the command line before the host looks for its switches.
    std::optional<std::string> dataDirectory;
    OrvFuncsBusHost::Options hostOptions;
    std::vector<std::string> settingArguments;  // recorded by a registration
    std::vector<const char*> rest;
    // A whole decimal number above 0.
    const auto positiveCount = [](std::string_view text) -> std::optional<std::uint64_t> {
        const std::string digits(text);
        char* end = nullptr;
        const unsigned long long n = std::strtoull(digits.c_str(), &end, 10);
        // strtoull would accept a sign and wrap -1 to a huge value, so a leading sign is rejected
        // explicitly, as are empty text, trailing characters and zero: "12" passes, while "+12",
        // "12k" and "0" do not.
        if (digits.empty() || *end != '\0' || n == 0 || digits[0] == '-' || digits[0] == '+') return std::nullopt;
        return static_cast<std::uint64_t>(n);
    };
    for (int i = 0; i < argc; ++i) {
        if (i == 0) {
            // argv[0] always stays, so the host still sees the program name.
            rest.push_back(argv[i]);
            continue;
        }
        if (const auto dir = platform::OptionValue(argc, argv, i, "--data-dir")) {
            // An empty directory is a usage error with exit status 2, like the other option
            // errors.
            if (dir->empty()) {
                std::fprintf(stderr, "OrvServer: --data-dir needs a directory\n");
                return 2;
            }
            // The directory is applied at once and also kept for the registration or
            // working-directory steps below.
            properties::set_data_directory(std::string(*dir));
            dataDirectory = std::string(*dir);
            continue;
        }
        if (const auto count = platform::OptionValue(argc, argv, i, "--max-objects-per-client")) {
            const auto n = positiveCount(*count);
            if (!n) {
                std::fprintf(stderr, "OrvServer: --max-objects-per-client needs a count above 0\n");
                return 2;
            }
            hostOptions.maxObjectsPerClient = static_cast<std::size_t>(*n);
            // The option is recorded in its given text so that a registration can pass it on to
            // the server it starts.
            settingArguments.insert(settingArguments.end(), {"--max-objects-per-client", std::string(*count)});
            continue;
        }
        if (const auto size = platform::OptionValue(argc, argv, i, "--max-data-file-size")) {
            const auto megabytes = positiveCount(*size);
            // The cap of 2 to the 40 megabytes keeps the shift by 20 within 2 to the 60 bytes,
            // inside 64 bits: 100 MB becomes 104857600 bytes.
            if (!megabytes || *megabytes > (std::uint64_t{1} << 40)) {
                std::fprintf(stderr, "OrvServer: --max-data-file-size needs a size in megabytes above 0\n");
                return 2;
            }
            SetDataFileSizeLimit(*megabytes << 20);
            settingArguments.insert(settingArguments.end(), {"--max-data-file-size", std::string(*size)});
            continue;
        }
        // Everything not taken here, switches included, stays for the host.
        rest.push_back(argv[i]);
    }
    // From here on, argc and argv hold only the remaining arguments, which FindSwitch and RunHost
    // see.
    argc = static_cast<int>(rest.size());
    argv = rest.data();
    platform::HostConfig config;
    config.identity = OrvServerIdentity();

    // A registration records the data directory in the command line of the
    // server that the bus or systemd starts, as an absolute path (that
    // server runs elsewhere). Without --data-dir a user's registration
    // takes $XDG_DATA_HOME/orvserver, creating it, where the user can write.
    const platform::HostSwitch hostSwitch = platform::FindSwitch(platform::CommandLineOf(argc, argv));
    if (hostSwitch == platform::HostSwitch::RegServer || hostSwitch == platform::HostSwitch::Service) {
        std::error_code ec;
        // A relative --data-dir is made absolute against the current directory; without one, the
        // user's data home plus orvserver is used.
        std::filesystem::path dir = dataDirectory ? std::filesystem::absolute(*dataDirectory, ec)
                                                  : platform::UserDataHome() / "orvserver";
        // Creation is skipped when making the path absolute has already failed, and either error
        // ends with status 1.
        if (!ec) std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "OrvServer: cannot create the data directory %s: %s\n", dir.c_str(),
                         ec.message().c_str());
            return 1;
        }
        // The started server gets --data-dir with the resolved path first, then the recorded
        // settings in their given order.
        config.serverArguments = {"--data-dir", properties::resolve_directory(dir).string()};
        config.serverArguments.insert(config.serverArguments.end(), settingArguments.begin(), settingArguments.end());
    } else if (hostSwitch == platform::HostSwitch::None && dataDirectory) {
        // The bus and systemd start the server in a directory of their own
        // (often "/"): a server given its data directory works there, so the
        // files a run writes in its working directory land beside FLUID.DEF.
        std::error_code ec;
        std::filesystem::current_path(*dataDirectory, ec);
        if (ec) {
            std::fprintf(stderr, "OrvServer: cannot work in the data directory %s: %s\n", dataDirectory->c_str(),
                         ec.message().c_str());
            return 1;
        }
        // Setting the data directory again from the working directory replaces the given text with
        // the absolute path.
        properties::set_data_directory(std::filesystem::current_path(ec).string());
    }
    OrvFuncsBusHost host(std::move(hostOptions));
    // The process's exit status is the result of RunHost.
    return platform::RunHost(argc, argv, config, host.Callbacks());
}

} // namespace orv::server
