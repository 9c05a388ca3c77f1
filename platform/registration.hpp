// The server's registration on a Linux desktop: a small key store standing in
// for the registry keys of the application, the class, its program
// identifiers and the type library; the D-Bus activation file through which
// the session bus starts the server on a client's first call; and, when the
// server is registered as a service, the systemd user unit
// "orvserver.service". Every file is written to a temporary file beside it
// and renamed into place, so a reader never sees half a file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orv::platform {

// The names and identifiers under which the server is registered. The server
// supplies them; this layer only writes and reads them.
struct ServerIdentity {
    std::string appName;                 // AppID name, service name, journal identifier
    std::string appId;                   // "{...}"
    std::string classDescription;        // default value of the class and ProgID keys
    std::string clsid;                   // "{...}"
    std::string progId;                  // versioned program identifier
    std::string versionIndependentProgId;
    std::string libId;                   // "{...}" of the type library
    std::string typeLibraryVersion;      // "major.minor"
    std::string typeLibraryDescription;
    std::string busName;                 // well-known name on the session bus
};

// The systemd user unit of the service.
inline constexpr std::string_view kServiceUnitName = "orvserver.service";

// The registry values that mark and parameterise the service.
inline constexpr std::string_view kLocalServiceValue = "LocalService";
inline constexpr std::string_view kServiceParametersValue = "ServiceParameters";
inline constexpr std::string_view kServiceParameters = "-Service";

// Where the registration lives.
struct HostPaths {
    std::filesystem::path registryFile;     // the key store
    std::filesystem::path dbusServicesDir;  // session-bus activation files
    std::filesystem::path systemdUserDir;   // systemd user units

    // Below the user configuration and data directories: registry and unit
    // under the first, the activation file under the second.
    static HostPaths ForDirectories(const std::filesystem::path& configHome,
                                    const std::filesystem::path& dataHome);
    // From XDG_CONFIG_HOME and XDG_DATA_HOME, which default to ~/.config and
    // ~/.local/share.
    static HostPaths FromEnvironment();

    std::filesystem::path ActivationFile(const ServerIdentity& identity) const;
    std::filesystem::path UnitFile() const;
};

// The user's data directory: XDG_DATA_HOME when it holds an absolute path,
// else ~/.local/share.
std::filesystem::path UserDataHome();

// A file-backed store of keys, each holding named text values; the value
// with the empty name is the key's default value. Key paths are written as
// in the registry, parts separated by backslashes.
class KeyStore {
public:
    explicit KeyStore(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the file. A missing file is an empty store; an unreadable or
    // malformed one is an error and leaves the store empty.
    std::error_code Load();
    // Writes the store through a temporary file; an empty store removes the
    // file instead.
    std::error_code Save() const;

    bool HasKey(const std::string& key) const;
    // Creates the key (without values) if it does not exist.
    void CreateKey(const std::string& key);
    // Sets a value, creating the key.
    void SetValue(const std::string& key, const std::string& name, const std::string& data);
    std::optional<std::string> Value(const std::string& key, const std::string& name) const;
    void DeleteValue(const std::string& key, const std::string& name);
    // Removes the key with all keys below it.
    void RemoveKey(const std::string& key);
    bool Empty() const { return keys_.empty(); }
    const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path file_;
    std::map<std::string, std::map<std::string, std::string>> keys_;
};

// The service manager as the registration needs it. Both calls are best
// effort: where no service manager can be reached, writing the unit file is
// the whole job.
class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    // Stops the unit if it runs.
    virtual void StopUnit(const std::string& unit) = 0;
    // Makes the service manager read the unit files again.
    virtual void Reload() = 0;
};

// The executable's absolute path quoted as the first word of an Exec= line of
// a D-Bus activation file, or of an ExecStart= line of a systemd unit. A path
// that is not UTF-8 or holds control characters cannot be written into
// either, and systemd takes no executable path with quotes or backslashes:
// such paths give nothing.
std::optional<std::string> QuoteForDBusExec(const std::string& path);
std::optional<std::string> QuoteForSystemdExec(const std::string& path);
// A further word of an ExecStart= line, taken literally: quoted, with
// backslashes and quotes escaped and "%" and "$" doubled so that systemd
// expands neither specifiers nor variables in it. Nothing for a text that is
// not UTF-8 or holds control characters. (An argument of an Exec= line of
// an activation file is quoted as QuoteForDBusExec does.)
std::optional<std::string> QuoteForSystemdArgument(const std::string& argument);

// Registers, unregisters and installs the server. Failures are reported as
// one line each on the message stream and returned as a non-zero status
// (an errno value where there is one).
class Registration {
public:
    Registration(ServerIdentity identity, HostPaths paths, std::filesystem::path executable,
                 ServiceManager& serviceManager, std::FILE* messages);

    // Removes any installed service and the "LocalService" value, writes the
    // application, class and type-library keys and the activation file; with
    // the service also writes "LocalService" and "ServiceParameters" and
    // installs the unit. Returns 0 or the failure.
    int RegisterServer(bool withService);
    // Removes the application, class and type-library keys, the activation
    // file and the service; leaves no file of the registration behind.
    int UnregisterServer();

    bool IsServiceInstalled() const;

    // Words that the activation file and the service unit hand to the
    // server after its executable (e.g. its data directory), each quoted.
    void SetServerArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

    // What a start without a switch needs: the error of a missing AppID key,
    // or whether the "LocalService" value is present.
    struct StartSettings {
        std::error_code error;
        bool localService = false;
    };
    StartSettings ReadStartSettings() const;

    std::string AppIdKey() const;

private:
    int Install();
    int Uninstall();
    int Fail(std::error_code error, const std::string& what) const;
    void Message(const std::string& text) const;

    ServerIdentity identity_;
    HostPaths paths_;
    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
    ServiceManager& serviceManager_;
    std::FILE* messages_;
};

// Writes a file through a temporary file in the same directory and a rename,
// creating the directory if needed.
std::error_code WriteFileAtomically(const std::filesystem::path& file, std::string_view content);

} // namespace orv::platform
