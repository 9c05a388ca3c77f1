/*
 * Implements the registration files: XDG path resolution, an atomic file writer, the JSON-backed
 * KeyStore, quoting for Exec lines, and Registration, which ties them together. RegisterServer
 * validates every path and argument before touching anything. It then loads the store, removes an
 * earlier service, rewrites the application, program-identifier, class and type-library keys,
 * saves the store, and only then writes the activation file. UnregisterServer removes the same
 * keys, the service, the activation file and the store's directory, and ReadStartSettings reads
 * the store back for a start without a switch. Each operation loads its own KeyStore, so nothing
 * is cached between calls.
 */
#include "platform/registration.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orv::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRegistryDirectory = "orvserver";
constexpr std::string_view kRegistryFileName = "registry.json";

// Must run right after the failing system call, before anything else can overwrite errno.
std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

// A process exit status for a failure: its errno value where that fits.
int StatusOf(std::error_code error) {
    const int code = error.value();
    // Exit statuses hold only 0 to 255. ENOENT (2) stays 2, while zero, a negative code or 300 all
    // become the generic 1.
    return (code > 0 && code < 256) ? code : 1;
}

// True for well-formed UTF-8 without control characters: such a text can
// stand on one line of a unit or activation file.
bool IsPrintableUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Every ASCII control byte is below 0x80, so tabs and newlines fail here, before any
        // multi-byte decoding.
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        // The lead byte fixes the sequence length and its payload bits: 110xxxxx starts 2 bytes,
        // 1110xxxx 3, 11110xxx 4. A stray continuation byte, or 0xF8 and above, is refused.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates, values beyond Unicode and the C1
        // control characters are refused.
        static constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kSmallest is indexed by length. C0 80 decodes to 0, which is below 0x80 for length 2, so
        // it is refused as overlong.
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            (code >= 0x80 && code <= 0x9F)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A systemd unit expands "%" specifiers in most settings; "%%" is one "%".
std::string EscapeSpecifiers(std::string_view text) {
    // Each "%" is doubled, so "50%" becomes "50%%" and systemd shows it literally.
    std::string out;
    for (char c : text) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

fs::path HomeDirectory() {
    // HOME counts only when absolute. A relative or empty value falls back to the password
    // database, then to the root directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return fs::path("/");
}

// An XDG base directory: the variable when it holds an absolute path, else
// the default below the home directory.
fs::path XdgDirectory(const char* variable, const fs::path& fallbackBelowHome) {
    // A relative value is treated as unset.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    return HomeDirectory() / fallbackBelowHome;
}

} // namespace

// ---- Paths ------------------------------------------------------------------

HostPaths HostPaths::ForDirectories(const fs::path& configHome, const fs::path& dataHome) {
    HostPaths paths;
    // With configHome /home/u/.config this gives /home/u/.config/orvserver/registry.json and the
    // unit directory /home/u/.config/systemd/user.
    paths.registryFile = configHome / kRegistryDirectory / kRegistryFileName;
    paths.systemdUserDir = configHome / "systemd" / "user";
    paths.dbusServicesDir = dataHome / "dbus-1" / "services";
    return paths;
}

fs::path UserDataHome() {
    return XdgDirectory("XDG_DATA_HOME", fs::path(".local") / "share");
}

HostPaths HostPaths::FromEnvironment() {
    return ForDirectories(XdgDirectory("XDG_CONFIG_HOME", ".config"), UserDataHome());
}

fs::path HostPaths::ActivationFile(const ServerIdentity& identity) const {
    // The file is named after the bus name: a busName of "a.b" gives dbus-1/services/a.b.service.
    return dbusServicesDir / (identity.busName + ".service");
}

fs::path HostPaths::UnitFile() const {
    return systemdUserDir / std::string(kServiceUnitName);
}

// ---- Files ------------------------------------------------------------------

std::error_code WriteFileAtomically(const fs::path& file, std::string_view content) {
    std::error_code ec;
    // Creating the parent first lets the first registration succeed on an account whose XDG
    // directories do not exist yet.
    fs::create_directories(file.parent_path(), ec);
    if (ec) return ec;

    fs::path temporary = file;
    // The process id keeps two processes writing the same file from sharing a temporary. Keeping
    // it in the same directory keeps the rename within one file system.
    temporary += ".tmp." + std::to_string(::getpid());
    // O_NOFOLLOW refuses to open through a symbolic link at the temporary's name; O_TRUNC drops
    // anything left under that name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return LastError();

    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop resumes at the offset; EINTR repeats the
    // same write.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = LastError();
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The data reaches disk before the rename makes it visible. The first error is kept and later
    // steps are skipped, but close always runs.
    if (!ec && ::fsync(fd) != 0) ec = LastError();
    if (::close(fd) != 0 && !ec) ec = LastError();
    if (!ec && ::rename(temporary.c_str(), file.c_str()) != 0) ec = LastError();
    // On any failure the temporary is removed and the target keeps its old contents.
    if (ec) ::unlink(temporary.c_str());
    return ec;
}

// ---- Key store --------------------------------------------------------------

std::error_code KeyStore::Load() {
    // Clearing first means every error return leaves an empty store.
    keys_.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(file_, ec);
    // A missing file is an empty store, not an error.
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) return ec;
    // errno is cleared so a failed open that sets no errno can be recognised; that case becomes
    // io_error.
    errno = 0;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return errno != 0 ? LastError() : std::make_error_code(std::errc::io_error);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::make_error_code(std::errc::io_error);

    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    const auto malformed = std::make_error_code(std::errc::bad_message);
    if (document.is_discarded() || !document.is_object()) return malformed;

    // Parsing into a local map and moving it in only at the end keeps a half-parsed document out
    // of keys_.
    decltype(keys_) keys;
    for (const auto& [key, values] : document.items()) {
        // Each key must map to an object of strings. {"A": {"": "x"}} loads, while {"A": "x"} or
        // {"A": {"n": 1}} gives bad_message.
        if (!values.is_object()) return malformed;
        auto& entry = keys[key];
        for (const auto& [name, data] : values.items()) {
            if (!data.is_string()) return malformed;
            entry[name] = data.get<std::string>();
        }
    }
    keys_ = std::move(keys);
    return {};
}

std::error_code KeyStore::Save() const {
    // An empty store removes the file; fs::remove reports no error when the file is already gone.
    if (keys_.empty()) {
        std::error_code ec;
        fs::remove(file_, ec);
        return ec;
    }
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, values] : keys_) {
        nlohmann::json entry = nlohmann::json::object();
        for (const auto& [name, data] : values) entry[name] = data;
        document[key] = std::move(entry);
    }
    std::string text;
    try {
        // With the default error handler, dump throws on a string that is not valid UTF-8.
        text = document.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        // A text that is not UTF-8 cannot be stored.
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return WriteFileAtomically(file_, text);
}

bool KeyStore::HasKey(const std::string& key) const {
    return keys_.find(key) != keys_.end();
}

void KeyStore::CreateKey(const std::string& key) {
    // operator[] inserts an empty value map only when the key is absent; an existing key keeps its
    // values.
    keys_[key];
}

void KeyStore::SetValue(const std::string& key, const std::string& name, const std::string& data) {
    keys_[key][name] = data;
}

std::optional<std::string> KeyStore::Value(const std::string& key, const std::string& name) const {
    const auto entry = keys_.find(key);
    if (entry == keys_.end()) return std::nullopt;
    const auto value = entry->second.find(name);
    if (value == entry->second.end()) return std::nullopt;
    return value->second;
}

void KeyStore::DeleteValue(const std::string& key, const std::string& name) {
    const auto entry = keys_.find(key);
    // A missing key or a missing name is left alone.
    if (entry != keys_.end()) entry->second.erase(name);
}

void KeyStore::RemoveKey(const std::string& key) {
    // The trailing backslash limits removal to the key and its subkeys. Removing "CLSID\{A}" takes
    // "CLSID\{A}\ProgID" but not "CLSID\{AB}". Erasing returns the next iterator, so the loop
    // stays valid.
    const std::string below = key + "\\";
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (it->first == key || it->first.compare(0, below.size(), below) == 0) {
            it = keys_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- Quoting ----------------------------------------------------------------

std::optional<std::string> QuoteForDBusExec(const std::string& path) {
    if (!IsPrintableUtf8(path)) return std::nullopt;
    // The bus reads the line in two steps: first as a desktop-entry value,
    // where a doubled backslash is one backslash, then like a shell, where
    // inside double quotes a backslash escapes a double quote, a backslash,
    // '$' and '`'. So each of these gets a shell backslash, and every
    // backslash is doubled for the first step.
    std::string out = "\"";
    for (char c : path) {
        if (c == '\\') {
            // One path backslash becomes four: the desktop-entry step halves them to two, the
            // shell step to one. A quote becomes \\" and then \" and then ".
            out += "\\\\\\\\";
        } else if (c == '"' || c == '$' || c == '`') {
            out += "\\\\";
            out += c;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::optional<std::string> QuoteForSystemdExec(const std::string& path) {
    if (!IsPrintableUtf8(path)) return std::nullopt;
    // systemd refuses an executable name holding quotes or backslashes. In
    // the name it expands "%" specifiers ("%%" is one "%") but no "$"
    // variables.
    std::string out = "\"";
    for (char c : path) {
        // Any double quote, single quote or backslash makes the whole path unquotable.
        if (c == '"' || c == '\'' || c == '\\') return std::nullopt;
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

std::optional<std::string> QuoteForSystemdArgument(const std::string& argument) {
    if (!IsPrintableUtf8(argument)) return std::nullopt;
    std::string out = "\"";
    for (char c : argument) {
        // The input a"b%$ becomes "a\"b%%$$".
        if (c == '"' || c == '\\') {
            out += '\\';
        } else if (c == '%' || c == '$') {
            out += c;  // "%%" and "$$" stand for one "%" and one "$"
        }
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// The quoted arguments, each after a blank; nothing when one cannot be
// quoted.
std::optional<std::string> QuotedArguments(const std::vector<std::string>& arguments,
                                           std::optional<std::string> (*quote)(const std::string&)) {
    std::string out;
    for (const std::string& argument : arguments) {
        // One unquotable argument voids the whole list. An empty list gives an empty string, which
        // is still a value.
        const auto quoted = quote(argument);
        if (!quoted) return std::nullopt;
        out += ' ' + *quoted;
    }
    return out;
}

} // namespace

// ---- Registration -----------------------------------------------------------

Registration::Registration(ServerIdentity identity, HostPaths paths, fs::path executable,
                           ServiceManager& serviceManager, std::FILE* messages)
    : identity_(std::move(identity)),
      paths_(std::move(paths)),
      executable_(std::move(executable)),
      serviceManager_(serviceManager),
      messages_(messages) {}

std::string Registration::AppIdKey() const {
    return "AppID\\" + identity_.appId;
}

void Registration::Message(const std::string& text) const {
    // A null stream silences messages; the caller still gets the status.
    if (messages_ == nullptr) return;
    std::fprintf(messages_, "%s: %s\n", identity_.appName.c_str(), text.c_str());
    std::fflush(messages_);
}

int Registration::Fail(std::error_code error, const std::string& what) const {
    Message(what + ": " + error.message());
    return StatusOf(error);
}

bool Registration::IsServiceInstalled() const {
    std::error_code ec;
    // symlink_status makes a unit file that is a dangling symbolic link still count as installed.
    // Any error yields a status that exists() treats as false.
    return fs::exists(fs::symlink_status(paths_.UnitFile(), ec));
}

int Registration::Install() {
    // A unit that already exists is not rewritten; RegisterServer uninstalls first, so a
    // re-registration writes it fresh.
    if (IsServiceInstalled()) return 0;
    const auto exec = QuoteForSystemdExec(executable_.string());
    const auto arguments = QuotedArguments(arguments_, &QuoteForSystemdArgument);
    if (!exec || !arguments) {
        Message("Couldn't create service");
        // RegisterServer checks these same quotings before any file is written, so this branch is
        // not reached from there.
        return EINVAL;
    }
    // A user unit of its own process, started on demand (by bus activation
    // or by hand) and never at log-in: it has no [Install] section. It needs
    // the session bus, which every call comes through.
    std::ostringstream unit;
    // Description= expands specifiers, hence the escaping. Type=notify makes systemd wait for the
    // server's readiness notification before it treats the start as done.
    unit << "[Unit]\n"
         << "Description=" << EscapeSpecifiers(identity_.appName) << "\n"
         << "Requires=dbus.socket\n"
         << "After=dbus.socket\n"
         << "\n"
         << "[Service]\n"
         << "Type=notify\n"
         << "ExecStart=" << *exec << *arguments << "\n";
    if (const std::error_code ec = WriteFileAtomically(paths_.UnitFile(), unit.str())) {
        Message("Couldn't create service");
        return StatusOf(ec);
    }
    // Reload makes the service manager see the new unit. It is best effort and does not affect the
    // result.
    serviceManager_.Reload();
    return 0;
}

int Registration::Uninstall() {
    if (!IsServiceInstalled()) return 0;
    // The unit is stopped before its file is removed; a failed stop is not reported.
    serviceManager_.StopUnit(std::string(kServiceUnitName));
    std::error_code ec;
    fs::remove(paths_.UnitFile(), ec);
    if (ec) {
        Message("Service could not be deleted");
        return StatusOf(ec);
    }
    serviceManager_.Reload();
    return 0;
}

int Registration::RegisterServer(bool withService) {
    const std::string module = executable_.string();
    const auto dbusExec = QuoteForDBusExec(module);
    // Every check runs before the store is loaded, so a refused path or argument leaves all files
    // as they were.
    if (!executable_.is_absolute() || !dbusExec) {
        return Fail(std::make_error_code(std::errc::invalid_argument),
                    "cannot register the executable: its path must be absolute UTF-8 "
                    "without control characters");
    }
    const auto dbusArguments = QuotedArguments(arguments_, &QuoteForDBusExec);
    // Arguments must quote for both files; the systemd quoting is checked even without a service.
    if (!dbusArguments || !QuotedArguments(arguments_, &QuoteForSystemdArgument)) {
        return Fail(std::make_error_code(std::errc::invalid_argument),
                    "cannot register the server's arguments: they must be UTF-8 without control "
                    "characters");
    }
    // The executable check applies only with a service, so a path with a backslash can still
    // register for plain bus activation.
    if (withService && !QuoteForSystemdExec(module)) {
        return Fail(std::make_error_code(std::errc::invalid_argument),
                    "cannot install the service: systemd takes no executable path with quotes "
                    "or backslashes");
    }

    KeyStore store(paths_.registryFile);
    if (const std::error_code ec = store.Load()) {
        return Fail(ec, "cannot read " + store.File().string());
    }

    // An earlier service goes first, whatever is registered now.
    Uninstall();

    // The application.
    const std::string appKey = AppIdKey();
    // The empty value name sets the key's default value. The ".EXE" key maps the executable name
    // back to the AppID.
    store.SetValue(appKey, "", identity_.appName);
    store.SetValue("AppID\\" + identity_.appName + ".EXE", "AppID", identity_.appId);
    // Deleting LocalService first means registering without a service clears the mark left by an
    // earlier service registration.
    store.DeleteValue(appKey, std::string(kLocalServiceValue));

    int installResult = 0;
    if (withService) {
        store.SetValue(appKey, std::string(kLocalServiceValue), identity_.appName);
        store.SetValue(appKey, std::string(kServiceParametersValue), std::string(kServiceParameters));
        // Install's failure does not stop the registration; its status becomes the result only if
        // everything after it succeeds.
        installResult = Install();
    }

    // The program identifiers.
    store.SetValue(identity_.progId, "", identity_.classDescription);
    store.SetValue(identity_.progId + "\\CLSID", "", identity_.clsid);
    store.SetValue(identity_.versionIndependentProgId, "", identity_.classDescription);
    store.SetValue(identity_.versionIndependentProgId + "\\CLSID", "", identity_.clsid);
    store.SetValue(identity_.versionIndependentProgId + "\\CurVer", "", identity_.progId);

    // The class key is replaced whole.
    const std::string classKey = "CLSID\\" + identity_.clsid;
    // Removing first drops subkeys from an earlier registration that are not written again below.
    store.RemoveKey(classKey);
    store.SetValue(classKey, "", identity_.classDescription);
    store.SetValue(classKey, "AppID", identity_.appId);
    store.SetValue(classKey + "\\ProgID", "", identity_.progId);
    store.SetValue(classKey + "\\VersionIndependentProgID", "", identity_.versionIndependentProgId);
    store.CreateKey(classKey + "\\Programmable");
    // LocalServer32 and the type library's linux entry hold the module path unquoted, unlike the
    // activation file.
    store.SetValue(classKey + "\\LocalServer32", "", module);
    store.SetValue(classKey + "\\TypeLib", "", identity_.libId);

    // The type library, which the executable carries itself.
    const std::string libraryKey = "TypeLib\\" + identity_.libId + "\\" + identity_.typeLibraryVersion;
    store.SetValue(libraryKey, "", identity_.typeLibraryDescription);
    // With a typeLibraryVersion of "1.0", this key is TypeLib\{libId}\1.0\0\linux.
    store.SetValue(libraryKey + "\\0\\linux", "", module);

    // The store is saved before the activation file is written, so a failed save produces no new
    // activation file.
    if (const std::error_code ec = store.Save()) {
        return Fail(ec, "cannot write " + store.File().string());
    }

    // Activation by the session bus; a service is started through systemd.
    std::ostringstream activation;
    activation << "[D-BUS Service]\n"
               << "Name=" << identity_.busName << "\n"
               << "Exec=" << *dbusExec << *dbusArguments << "\n";
    // SystemdService= makes the bus start the unit rather than run Exec= itself.
    if (withService) activation << "SystemdService=" << kServiceUnitName << "\n";
    const fs::path activationFile = paths_.ActivationFile(identity_);
    if (const std::error_code ec = WriteFileAtomically(activationFile, activation.str())) {
        return Fail(ec, "cannot write " + activationFile.string());
    }
    return installResult;
}

int Registration::UnregisterServer() {
    KeyStore store(paths_.registryFile);
    if (const std::error_code ec = store.Load()) {
        return Fail(ec, "cannot read " + store.File().string());
    }

    store.RemoveKey(AppIdKey());
    store.RemoveKey("AppID\\" + identity_.appName + ".EXE");

    // The service is uninstalled between the key removals; its failure becomes the result but does
    // not stop the rest.
    const int uninstallResult = Uninstall();

    store.RemoveKey(identity_.progId);
    store.RemoveKey(identity_.versionIndependentProgId);
    store.RemoveKey("CLSID\\" + identity_.clsid);
    // This removes every version of the type library below the libId, not only typeLibraryVersion.
    store.RemoveKey("TypeLib\\" + identity_.libId);
    if (const std::error_code ec = store.Save()) {
        return Fail(ec, "cannot write " + store.File().string());
    }

    std::error_code ec;
    const fs::path activationFile = paths_.ActivationFile(identity_);
    fs::remove(activationFile, ec);
    // A missing activation file is no error, so unregistering twice succeeds.
    if (ec) return Fail(ec, "cannot remove " + activationFile.string());

    // The store's own directory goes too once it is empty.
    std::error_code ignored;
    // Removing a directory that still holds files fails, and that is ignored. Once Save has
    // removed an empty store's file, the directory goes.
    fs::remove(paths_.registryFile.parent_path(), ignored);
    return uninstallResult;
}

Registration::StartSettings Registration::ReadStartSettings() const {
    KeyStore store(paths_.registryFile);
    StartSettings settings;
    // A load error is passed on as it is. A missing registry file loads as empty and so becomes
    // no_such_file_or_directory below.
    if (const std::error_code ec = store.Load()) {
        settings.error = ec;
        return settings;
    }
    const std::string appKey = AppIdKey();
    if (!store.HasKey(appKey)) {
        settings.error = std::make_error_code(std::errc::no_such_file_or_directory);
        return settings;
    }
    // Only the presence of LocalService matters, not its data.
    settings.localService = store.Value(appKey, std::string(kLocalServiceValue)).has_value();
    return settings;
}

} // namespace orv::platform
