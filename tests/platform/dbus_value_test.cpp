// Values crossing the bus: every kind of variant goes to a served object and
// comes back unchanged, texts D-Bus cannot carry arrive repaired, and values
// that cannot cross are refused on the sending side.
#include "dbus_test_class.hpp"

#include "common/utf8.hpp"
#include "platform/dbus_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orv::platform::test {
namespace {

SafeArray Column(std::vector<Variant> cells) {
    SafeArray a = SafeArray::Matrix(cells.size(), 1);
    for (std::size_t i = 0; i < cells.size(); ++i) a.At(i, 0) = cells[i];
    return a;
}

Variant RoundTrip(RemoteObject& object, const Variant& value) {
    object.Invoke(kPut, CallInput{value});
    return object.Invoke(kGet);
}

TEST_F(EchoServerTest, EveryKindOfValueComesBackUnchanged) {
    StartServer();
    AutomationConnection client(EchoClass(), Client());
    RemoteObject object = client.CreateInstance();

    SafeArray mixed = SafeArray::Matrix(2, 3);
    mixed.At(0, 0) = Variant(1.5);
    mixed.At(1, 0) = Variant("Gass ut");
    mixed.At(0, 1) = Variant(-1e300);
    mixed.At(1, 1) = Variant(" ");
    mixed.At(0, 2) = Variant("");
    mixed.At(1, 2) = Variant(std::numeric_limits<double>::infinity());
    SafeArray large = SafeArray::Matrix(500, 30);
    for (std::size_t i = 0; i < large.Size(); ++i) {
        large.Cells()[i] = (i % 7 == 0) ? Variant(" ") : Variant(0.25 * static_cast<double>(i));
    }
    SafeArray oneByOne = SafeArray::Matrix(1, 1);
    oneByOne.At(0, 0) = Variant(2.0);

    const std::vector<Variant> values = {
        Variant(),
        Variant(0.0),
        Variant(-2.5e-12),
        Variant("Trykk før kompressor, bar"),
        Variant(""),
        Variant(mixed),
        Variant(large),
        Variant(SafeArray::Matrix(0, 0)),
        Variant(SafeArray::Matrix(0, 4)),
        Variant(oneByOne),   // stays an array, unlike the double 2.0
    };
    for (const Variant& value : values) {
        const Variant back = RoundTrip(object, value);
        EXPECT_EQ(back, value) << TypeName(value.Type());
    }

    const Variant nan = RoundTrip(object, Variant(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_EQ(nan.Type(), VarType::R8);
    EXPECT_TRUE(std::isnan(nan.AsDouble()));
}

TEST_F(EchoServerTest, OneDimensionalArraysArriveAsOneColumnFromZero) {
    StartServer();
    AutomationConnection client(EchoClass(), Client());
    RemoteObject object = client.CreateInstance();

    SafeArray lines = SafeArray::Vector(3, 1);  // a client counting from 1
    lines.Cells()[0] = Variant("SetReport R1");
    lines.Cells()[1] = Variant("EOF");
    lines.Cells()[2] = Variant("ignored");
    const Variant back = RoundTrip(object, Variant(lines));

    ASSERT_EQ(back.Type(), VarType::ArrayOfVariant);
    const SafeArray& a = back.AsArray();
    ASSERT_EQ(a.Dimensions(), 2u);
    EXPECT_EQ(a.Bound(0), (ArrayBound{3, 0}));
    EXPECT_EQ(a.Bound(1), (ArrayBound{1, 0}));
    EXPECT_EQ(a, Column({Variant("SetReport R1"), Variant("EOF"), Variant("ignored")}));
}

// Bytes that are not valid UTF-8, zero bytes and the characters D-Bus refuses
// (surrogates, noncharacters) cross as U+FFFD, one for each such byte or
// refused character; valid text is untouched.
TEST_F(EchoServerTest, TextsTheBusCannotCarryArriveRepaired) {
    StartServer();
    AutomationConnection client(EchoClass(), Client());
    RemoteObject object = client.CreateInstance();

    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string sent;
        std::string received;
    };
    const Case cases[] = {
        {"Kjøler 2 — utløp €", "Kjøler 2 — utløp €"},
        {"Kj\xC3", "Kj" + r},                               // name cut inside "ø"
        {"Kj\xF8ler", "Kj" + r + "ler"},                    // Latin-1 "ø"
        {std::string("a\0b", 3), "a" + r + "b"},
        {"\xC0\xAF", r + r},                                // overlong "/"
        {"\xED\xA0\x80", r + r + r},                        // a surrogate
        {"x\xEF\xBF\xBEy", "x" + r + r + r + "y"},          // noncharacter U+FFFE
        {"\xF4\x90\x80\x80", r + r + r + r},                // beyond U+10FFFF
        {"\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},           // four-byte character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::ValidUtf8(c.sent), c.received);
        const Variant back = RoundTrip(object, Variant(c.sent));
        ASSERT_EQ(back.Type(), VarType::BSTR);
        EXPECT_EQ(back.AsString(), c.received);
    }
    SafeArray cut = SafeArray::Matrix(1, 1);
    cut.At(0, 0) = Variant("Kj\xC3");
    EXPECT_EQ(RoundTrip(object, Variant(cut)).AsArray().At(0, 0).AsString(), "Kj" + r);
}

TEST_F(EchoServerTest, ValuesThatCannotCrossAreRefusedBeforeSending) {
    StartServer();
    AutomationConnection client(EchoClass(), Client());
    RemoteObject object = client.CreateInstance();
    object.Invoke(kPut, CallInput{Variant("kept")});

    SafeArray withEmptyCell = SafeArray::Matrix(2, 2);
    withEmptyCell.At(0, 0) = Variant(1.0);
    withEmptyCell.At(1, 0) = Variant(2.0);
    withEmptyCell.At(0, 1) = Variant(3.0);
    SafeArray nested = SafeArray::Matrix(1, 1);
    nested.At(0, 0) = Variant(SafeArray::Matrix(1, 1));
    const SafeArray cube({{2, 0}, {2, 0}, {2, 0}});

    struct Case {
        Variant value;
        std::string says;
    };
    const Case cases[] = {
        {Variant(withEmptyCell), "cell (1, 1) holds VT_EMPTY"},
        {Variant(nested), "cell (0, 0) holds VT_ARRAY|VT_VARIANT"},
        {Variant(cube), "3 dimensions"},
    };
    for (const Case& c : cases) {
        try {
            object.Invoke(kPut, CallInput{c.value});
            ADD_FAILURE() << "sent: " << c.says;
        } catch (const BusValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(object.Invoke(kGet), Variant("kept"));
}

TEST_F(EchoServerTest, NumbersReachTheTargetAndIndexedValuesComeBack) {
    StartServer();
    AutomationConnection client(EchoClass(), Client());
    RemoteObject object = client.CreateInstance();

    EXPECT_EQ(object.Invoke(kGetIndexed, CallInput{Variant(), -7}), Variant(-70.0));
    EXPECT_EQ(object.Invoke(kCallWithNumber, CallInput{Variant(), 2147483647}), Variant());
    EXPECT_EQ(record->lastNumber.load(), 2147483647);
    object.Invoke(kCall);
    object.Invoke(kCall);
    EXPECT_EQ(record->calls.load(), 2);
    EXPECT_THROW(object.Invoke(99), std::invalid_argument);
}

TEST(BusAddress, OnlyLocalSocketsAreAccepted) {
    struct Case {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", true},
        {"unix:abstract=/tmp/dbus-x,guid=0123", true},
        {"unix:path=/a;unix:path=/b", true},
        {"tcp:host=localhost,port=1234", false},
        {"nonce-tcp:host=127.0.0.1,port=1,noncefile=/tmp/n", false},
        {"unix:path=/a;tcp:host=example.org,port=1", false},
        {"unixexec:path=/usr/bin/ssh", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLocalBusAddress(c.address), c.local) << c.address;

    EXPECT_THROW(AutomationConnection(EchoClass(), ClientOptions{"tcp:host=localhost,port=1"}),
                 BusError);
    EXPECT_THROW(AutomationServer(EchoClass(), [] { return std::unique_ptr<AutomationTarget>(); },
                                  ServerOptions{"tcp:host=localhost,port=1", true}),
                 BusError);
}

} // namespace
} // namespace orv::platform::test
