// Values crossing the bus: every kind of variant goes to a served object and
// comes back unchanged, arrays of numbers or of texts cross as one typed
// array, texts D-Bus cannot carry arrive repaired, and values that cannot
// cross are refused on the sending side.
#include "dbus_test_class.hpp"

#include "common/utf8.hpp"
#include "platform/dbus_value.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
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
    SafeArray numbers = SafeArray::Matrix(500, 30);
    for (std::size_t i = 0; i < numbers.Size(); ++i) numbers.Cells()[i] = Variant(-0.5 * static_cast<double>(i));
    numbers.At(3, 2) = Variant(std::numeric_limits<double>::infinity());
    numbers.At(4, 2) = Variant(-0.0);
    numbers.At(5, 2) = Variant(std::numeric_limits<double>::denorm_min());
    SafeArray texts = SafeArray::Matrix(2, 2);
    texts.At(0, 0) = Variant("Gass ut");
    texts.At(1, 0) = Variant("");
    texts.At(0, 1) = Variant("Kjøler 2");
    texts.At(1, 1) = Variant(" ");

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
        Variant(numbers),
        Variant(texts),
    };
    for (const Variant& value : values) {
        const Variant back = RoundTrip(object, value);
        EXPECT_EQ(back, value) << TypeName(value.Type());
    }

    const Variant nan = RoundTrip(object, Variant(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_EQ(nan.Type(), VarType::R8);
    EXPECT_TRUE(std::isnan(nan.AsDouble()));
    SafeArray nans = SafeArray::Matrix(2, 1);
    nans.At(0, 0) = Variant(std::numeric_limits<double>::quiet_NaN());
    nans.At(1, 0) = Variant(1.0);
    const Variant back = RoundTrip(object, Variant(nans));
    EXPECT_TRUE(std::isnan(back.AsArray().At(0, 0).AsDouble()));
    EXPECT_EQ(back.AsArray().At(1, 0), Variant(1.0));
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

// A value as a peer puts it on the bus: "(quuav)" with the given cells.
using CellWriter = std::function<void(sdbus::Message&)>;
std::function<void(sdbus::Message&)> RawValue(std::uint16_t code, std::uint32_t rows, std::uint32_t columns,
                                              const CellWriter& cells) {
    return [=](sdbus::Message& m) {
        m.openStruct("quuav");
        m << code << rows << columns;
        m.openContainer("v");
        cells(m);
        m.closeContainer();
        m.closeStruct();
    };
}
template <typename T>
CellWriter OneVariant(const char* signature, T content) {
    return [=](sdbus::Message& m) {
        m.openVariant(signature);
        m << content;
        m.closeVariant();
    };
}
CellWriter Both(CellWriter a, CellWriter b) {
    return [=](sdbus::Message& m) {
        a(m);
        b(m);
    };
}
CellWriter CellPerVariant(const std::vector<double>& values) {
    return [=](sdbus::Message& m) {
        for (double v : values) OneVariant("d", v)(m);
    };
}

// A value as it arrives: the header, and the D-Bus contents of each
// element of its "av" with the numbers or texts found there.
struct RawReply {
    std::uint16_t code = 0;
    std::uint32_t rows = 0, columns = 0;
    std::vector<std::string> contents;
    std::vector<double> numbers;
    std::vector<std::string> texts;
};
RawReply ReadRaw(sdbus::MethodReply& reply) {
    RawReply r;
    reply.enterStruct("quuav");
    reply >> r.code >> r.rows >> r.columns;
    reply.enterContainer("v");
    for (;;) {
        std::string type, contents;
        reply.peekType(type, contents);
        if (type.empty() || type[0] == '\0') break;
        r.contents.push_back(contents);
        reply.enterVariant(contents);
        if (contents == "ad") {
            std::vector<double> v;
            reply >> v;
            r.numbers.insert(r.numbers.end(), v.begin(), v.end());
        } else if (contents == "as") {
            std::vector<std::string> v;
            reply >> v;
            r.texts.insert(r.texts.end(), v.begin(), v.end());
        } else if (contents == "d") {
            double d = 0.0;
            reply >> d;
            r.numbers.push_back(d);
        } else if (contents == "s") {
            std::string t;
            reply >> t;
            r.texts.push_back(t);
        }
        reply.exitVariant();
    }
    return r;
}

// One object of the echo server driven by hand-made messages.
struct RawObject {
    explicit RawObject(const std::string& address)
        : connection(sdbus::createSessionBusConnectionWithAddress(address)) {
        auto factory = sdbus::createProxy(*connection, "Orv.Test.Echo", "/Echo");
        sdbus::ObjectPath path;
        factory->callMethod("CreateInstance").onInterface("Orv.Test.IClassFactory").storeResultsTo(path);
        object = sdbus::createProxy(*connection, "Orv.Test.Echo", path);
    }
    // The D-Bus error name of the Put; empty when it succeeds.
    std::string Put(const std::function<void(sdbus::Message&)>& value) {
        auto call = object->createMethodCall("Orv.Test.IEcho", "Put");
        value(call);
        try {
            object->callMethod(call);
        } catch (const sdbus::Error& e) {
            return e.getName();
        }
        return "";
    }
    RawReply Get() {
        auto call = object->createMethodCall("Orv.Test.IEcho", "Get");
        auto reply = object->callMethod(call);
        return ReadRaw(reply);
    }
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> object;
};

// On the wire: an array of numbers is one "ad" under 0x2005, an array of
// texts one "as" under 0x2008, column by column; a mixed array keeps one
// variant per cell under 0x200C. The reader takes the typed forms and the
// per-cell form of a uniform array alike.
TEST_F(EchoServerTest, UniformArraysCrossAsOneTypedArray) {
    StartServer();
    RawObject peer(bus.Address());

    // Per-cell numbers in, one typed array out.
    ASSERT_EQ(peer.Put(RawValue(0x200C, 2, 3, CellPerVariant({1, 2, 3, 4, 5, 6}))), "");
    RawReply r = peer.Get();
    EXPECT_EQ(r.code, 0x2005);
    EXPECT_EQ(r.rows, 2u);
    EXPECT_EQ(r.columns, 3u);
    EXPECT_EQ(r.contents, std::vector<std::string>{"ad"});
    EXPECT_EQ(r.numbers, (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // A typed array in, the same array out.
    ASSERT_EQ(peer.Put(RawValue(0x2008, 1, 2, OneVariant("as", std::vector<std::string>{"Gass ut", "Olje"}))), "");
    r = peer.Get();
    EXPECT_EQ(r.code, 0x2008);
    EXPECT_EQ(r.contents, std::vector<std::string>{"as"});
    EXPECT_EQ(r.texts, (std::vector<std::string>{"Gass ut", "Olje"}));

    // Mixed stays per cell.
    ASSERT_EQ(peer.Put(RawValue(0x200C, 2, 1, Both(OneVariant("d", 1.5), OneVariant("s", std::string("x"))))), "");
    r = peer.Get();
    EXPECT_EQ(r.code, 0x200C);
    EXPECT_EQ(r.contents, (std::vector<std::string>{"d", "s"}));

    // The client library reads and writes the typed forms: a value put as
    // typed arrays by the peer reads back the same through the client.
    AutomationConnection client(EchoClass(), Client());
    RemoteObject object = client.CreateInstance();
    SafeArray numbers = SafeArray::Matrix(3, 1);
    numbers.At(0, 0) = Variant(0.5);
    numbers.At(1, 0) = Variant(-7.0);
    numbers.At(2, 0) = Variant(1e300);
    object.Invoke(kPut, CallInput{Variant(numbers)});
    EXPECT_EQ(object.Invoke(kGet), Variant(numbers));
}

// Typed arrays that contradict their header are refused with InvalidArgs;
// the object keeps what it held.
TEST_F(EchoServerTest, MalformedTypedArraysAreRefused) {
    StartServer();
    RawObject peer(bus.Address());
    ASSERT_EQ(peer.Put(RawValue(8, 1, 1, OneVariant("s", std::string("intact")))), "");

    const std::vector<double> three = {1, 2, 3};
    const std::vector<std::string> two = {"a", "b"};
    struct Case {
        const char* what;
        std::function<void(sdbus::Message&)> value;
    };
    const Case cases[] = {
        {"three numbers for 2 x 2", RawValue(0x2005, 2, 2, OneVariant("ad", three))},
        {"three numbers for 1 x 2", RawValue(0x2005, 1, 2, OneVariant("ad", three))},
        {"two texts for 3 x 1", RawValue(0x2008, 3, 1, OneVariant("as", two))},
        {"texts under the numbers' code", RawValue(0x2005, 2, 1, OneVariant("as", two))},
        {"numbers under the texts' code", RawValue(0x2008, 3, 1, OneVariant("ad", three))},
        {"integers", RawValue(0x2005, 1, 1, OneVariant("ai", std::vector<std::int32_t>{1}))},
        {"cells one by one under the numbers' code", RawValue(0x2005, 3, 1, CellPerVariant(three))},
        {"two arrays", RawValue(0x2005, 3, 1, Both(OneVariant("ad", three), OneVariant("ad", three)))},
        {"no array", RawValue(0x2005, 0, 0, [](sdbus::Message&) {})},
    };
    for (const Case& c : cases) EXPECT_EQ(peer.Put(c.value), kInvalidArgsError) << c.what;

    const RawReply r = peer.Get();
    EXPECT_EQ(r.code, 8);
    EXPECT_EQ(r.texts, std::vector<std::string>{"intact"});
    EXPECT_FALSE(loopEnded.load());
}

// Mixed arrays cross one variant per cell, read in runs of one kind: every
// order of kinds, texts and numbers the bus treats specially, and a large
// array whose kind changes at irregular places come back cell for cell
// (doubles bit for bit, so NaN and -0.0 count).
TEST_F(EchoServerTest, MixedCellsComeBackInEveryOrder) {
    StartServer();
    AutomationConnection client(EchoClass(), Client());
    RemoteObject object = client.CreateInstance();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string r = "\xEF\xBF\xBD";
    SafeArray irregular = SafeArray::Matrix(1000, 100);
    std::uint32_t seed = 12345;
    for (Variant& cell : irregular.Cells()) {
        seed = seed * 1664525u + 1013904223u;
        switch (seed >> 29) {
        case 0: cell = Variant(""); break;
        case 1: cell = Variant(" "); break;
        case 2: cell = Variant("Strøm nr. " + std::to_string(seed % 1000)); break;
        case 3: cell = Variant(nan); break;
        default: cell = Variant(static_cast<double>(seed) * 1e-3); break;
        }
    }
    struct Case {
        const char* what;
        std::vector<Variant> sent;
        std::vector<Variant> received;  // when it differs from what was sent
    };
    const Case cases[] = {
        {"a text first", {Variant("Gass ut"), Variant(1.0), Variant(2.0)}, {}},
        {"alternating", {Variant(1.0), Variant(""), Variant(-0.0), Variant(" "), Variant(inf), Variant("x")}, {}},
        {"runs", {Variant("a"), Variant("b"), Variant(nan), Variant(nan), Variant(0.0), Variant("c")}, {}},
        {"a long text between numbers",
         {Variant(-1e-300), Variant(std::string(5000, 'k') + "ø"), Variant(1e300)}, {}},
        {"a text the bus cannot carry", {Variant(1.0), Variant("Kj\xC3")}, {Variant(1.0), Variant("Kj" + r)}},
    };
    const auto sameCells = [](const SafeArray& a, const SafeArray& b) {
        if (a.Bound(0) != b.Bound(0) || a.Bound(1) != b.Bound(1)) return false;
        for (std::size_t i = 0; i < a.Size(); ++i) {
            const Variant& x = a.Cells()[i];
            const Variant& y = b.Cells()[i];
            if (x.Type() != y.Type()) return false;
            const bool same = x.Type() == VarType::R8
                                  ? std::bit_cast<std::uint64_t>(x.AsDouble()) == std::bit_cast<std::uint64_t>(y.AsDouble())
                                  : x == y;
            if (!same) return false;
        }
        return true;
    };
    for (const Case& c : cases) {
        const SafeArray expected = Column(c.received.empty() ? c.sent : c.received);
        const Variant back = RoundTrip(object, Variant(Column(c.sent)));
        ASSERT_EQ(back.Type(), VarType::ArrayOfVariant) << c.what;
        EXPECT_TRUE(sameCells(back.AsArray(), expected)) << c.what;
    }
    const Variant back = RoundTrip(object, Variant(irregular));
    ASSERT_EQ(back.Type(), VarType::ArrayOfVariant);
    EXPECT_TRUE(sameCells(back.AsArray(), irregular));
}

// A cell of the per-cell form that is neither a double nor a text is refused
// with InvalidArgs wherever it stands, after a run of either kind; the object
// keeps what it held.
TEST_F(EchoServerTest, MalformedCellsAreRefusedWhereverTheyStand) {
    StartServer();
    RawObject peer(bus.Address());
    ASSERT_EQ(peer.Put(RawValue(8, 1, 1, OneVariant("s", std::string("intact")))), "");

    const CellWriter text = OneVariant("s", std::string("Gass ut"));
    const CellWriter number = OneVariant("d", 2.5);
    const CellWriter nested = [](sdbus::Message& m) {
        m.openVariant("v");
        m.openVariant("d");
        m << 1.0;
        m.closeVariant();
        m.closeVariant();
    };
    const CellWriter pair = [](sdbus::Message& m) {
        m.openVariant("(dd)");
        m.openStruct("dd");
        m << 1.0 << 2.0;
        m.closeStruct();
        m.closeVariant();
    };
    struct Case {
        const char* what;
        std::function<void(sdbus::Message&)> value;
    };
    const Case cases[] = {
        {"an integer after texts", RawValue(0x200C, 3, 1, Both(Both(text, text), OneVariant("i", std::int32_t{4})))},
        {"a byte after numbers", RawValue(0x200C, 2, 1, Both(number, OneVariant("y", std::uint8_t{4})))},
        {"a variant in a variant after a text", RawValue(0x200C, 2, 1, Both(text, nested))},
        {"a variant in a variant first", RawValue(0x200C, 1, 1, nested)},
        {"a pair of numbers after a number", RawValue(0x200C, 2, 1, Both(number, pair))},
        {"an array of texts after a text",
         RawValue(0x200C, 2, 1, Both(text, OneVariant("as", std::vector<std::string>{"a"})))},
        {"a text as the one double", RawValue(5, 1, 1, text)},
        {"a number as the one text", RawValue(8, 1, 1, number)},
        {"a fourth cell for 3 x 1 after a switch", RawValue(0x200C, 3, 1, Both(Both(text, number), Both(text, number)))},
    };
    for (const Case& c : cases) EXPECT_EQ(peer.Put(c.value), kInvalidArgsError) << c.what;

    const RawReply r = peer.Get();
    EXPECT_EQ(r.code, 8);
    EXPECT_EQ(r.texts, std::vector<std::string>{"intact"});
    EXPECT_FALSE(loopEnded.load());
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
