// The names and numbers by which clients, the registration and the host know
// the server's one class: application, class and type-library identifiers,
// program identifiers, the automation interface with its member numbers and
// the event interface.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orv::server::ids {

// The application.
inline constexpr std::string_view kAppName = "OrvServer";
inline constexpr std::string_view kAppId = "{3B9D62F0-7A41-4C5E-9D17-C2A08E5B4F61}";

// The class.
inline constexpr std::string_view kClassName = "OrvFuncs";
inline constexpr std::string_view kClassDescription = "OrvFuncs Class";
inline constexpr std::string_view kClsid = "{3B9D62F3-7A41-4C5E-9D17-C2A08E5B4F61}";
inline constexpr std::string_view kProgId = "OrvServer.OrvFuncs.1";
inline constexpr std::string_view kVersionIndependentProgId = "OrvServer.OrvFuncs";

// The type library.
inline constexpr std::string_view kTypeLibraryName = "ORVSERVERLib";
inline constexpr std::string_view kTypeLibraryDescription = "OrvServer 1.0 Type Library";
inline constexpr std::string_view kLibId = "{3B9D62F1-7A41-4C5E-9D17-C2A08E5B4F61}";
inline constexpr int kTypeLibraryMajorVersion = 1;
inline constexpr int kTypeLibraryMinorVersion = 0;
inline constexpr int kTypeLibraryLocale = 1033;

// The automation interface.
inline constexpr std::string_view kInterfaceName = "IOrvFuncs";
inline constexpr std::string_view kInterfaceDescription = "IOrvFuncs Interface";
inline constexpr std::string_view kIid = "{3B9D62F2-7A41-4C5E-9D17-C2A08E5B4F61}";

// The event interface: declared as the class's default source interface,
// never raised.
inline constexpr std::string_view kEventInterfaceName = "_IOrvFuncsEvents";
inline constexpr std::string_view kEventInterfaceDescription = "_IOrvFuncsEvents Interface";
inline constexpr std::string_view kEventDiid = "{3B9D62F4-7A41-4C5E-9D17-C2A08E5B4F61}";
inline constexpr std::int32_t kEventGetArrayDispid = 1;

// Member numbers of the automation interface.
enum class Dispid : std::int32_t {
    InData = 1,
    OutData = 2,
    Calculate = 3,
    GetArray = 4,
    DoCalc = 5,
    GetX = 6,
    GetValuesX = 7,
    GetValuesF = 8,
    GetValuesE = 9,
    GetValuesG = 10,
    GetF = 11,
    GetE = 12,
    GetG = 13,
    GetError = 14,
    // Beyond the members of the Windows interface: the error text the
    // object keeps, for clients that do not see the server's output.
    GetErrorText = 15,
};

// How a member is reached.
enum class MemberKind {
    PropertyPut,  // write-only property
    PropertyGet,  // read-only property
    Method,
};

struct MemberInfo {
    Dispid dispid;
    std::string_view name;
    MemberKind kind;
    std::string_view description;
};

// Every member of the automation interface, in member-number order.
inline constexpr std::array<MemberInfo, 15> kMembers = {{
    {Dispid::InData, "InData", MemberKind::PropertyPut, "property InData"},
    {Dispid::OutData, "OutData", MemberKind::PropertyGet, "property OutData"},
    {Dispid::Calculate, "Calculate", MemberKind::Method, "method Calculate"},
    {Dispid::GetArray, "GetArray", MemberKind::PropertyGet, "property GetArray"},
    {Dispid::DoCalc, "DoCalc", MemberKind::Method, "method DoCalc"},
    {Dispid::GetX, "GetX", MemberKind::PropertyGet, "property GetX"},
    {Dispid::GetValuesX, "GetValuesX", MemberKind::PropertyGet, "property GetValuesX"},
    {Dispid::GetValuesF, "GetValuesF", MemberKind::PropertyGet, "property GetValuesF"},
    {Dispid::GetValuesE, "GetValuesE", MemberKind::PropertyGet, "property GetValuesE"},
    {Dispid::GetValuesG, "GetValuesG", MemberKind::PropertyGet, "property GetValuesG"},
    {Dispid::GetF, "GetF", MemberKind::PropertyGet, "property GetF"},
    {Dispid::GetE, "GetE", MemberKind::PropertyGet, "property GetE"},
    {Dispid::GetG, "GetG", MemberKind::PropertyGet, "property GetG"},
    {Dispid::GetError, "GetError", MemberKind::PropertyGet, "property GetError"},
    {Dispid::GetErrorText, "GetErrorText", MemberKind::PropertyGet, "property GetErrorText"},
}};

} // namespace orv::server::ids
