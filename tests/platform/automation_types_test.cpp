// Automation variant and safe array: value semantics, cell layout and
// checked access.
#include "platform/automation_types.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orv::platform::ArrayBound;
using orv::platform::SafeArray;
using orv::platform::Variant;
using orv::platform::VarType;

TEST(AutomationVariant, HoldsEachTypeAndRefusesTheOthers) {
    const Variant empty;
    const Variant number(2.5);
    const Variant text("a b");
    const Variant array(SafeArray::Matrix(1, 1));

    EXPECT_EQ(empty.Type(), VarType::Empty);
    EXPECT_EQ(number.Type(), VarType::R8);
    EXPECT_EQ(text.Type(), VarType::BSTR);
    EXPECT_EQ(array.Type(), VarType::ArrayOfVariant);
    // the codes a transport sends
    EXPECT_EQ(static_cast<int>(VarType::R8), 5);
    EXPECT_EQ(static_cast<int>(VarType::BSTR), 8);
    EXPECT_EQ(static_cast<int>(VarType::ArrayOfVariant), 0x2000 | 12);

    EXPECT_EQ(number.AsDouble(), 2.5);
    EXPECT_EQ(text.AsString(), "a b");
    EXPECT_THROW(empty.AsDouble(), std::logic_error);
    EXPECT_THROW(number.AsString(), std::logic_error);
    EXPECT_THROW(text.AsArray(), std::logic_error);
    EXPECT_THROW(array.AsDouble(), std::logic_error);
}

TEST(AutomationVariant, CopyOwnsItsArrayAndMoveLeavesEmpty) {
    SafeArray inner = SafeArray::Matrix(2, 1);
    inner.At(0, 0) = Variant("x");
    Variant original(std::move(inner));

    Variant copy = original;
    copy.AsArray().At(0, 0) = Variant(1.0);
    EXPECT_EQ(original.AsArray().At(0, 0).AsString(), "x");
    EXPECT_FALSE(copy == original);

    Variant moved = std::move(original);
    EXPECT_TRUE(original.IsEmpty());
    EXPECT_EQ(moved.AsArray().At(0, 0).AsString(), "x");

    moved.Clear();
    EXPECT_TRUE(moved.IsEmpty());
}

TEST(AutomationSafeArray, CellsLieColumnByColumnWithCheckedAccess) {
    SafeArray a = SafeArray::Matrix(3, 2);
    ASSERT_EQ(a.Dimensions(), 2u);
    EXPECT_EQ(a.Bound(0), (ArrayBound{3, 0}));
    EXPECT_EQ(a.Bound(1), (ArrayBound{2, 0}));
    EXPECT_EQ(a.Size(), 6u);
    for (const Variant& cell : a.Cells()) EXPECT_TRUE(cell.IsEmpty());

    a.At(2, 0) = Variant(20.0);
    a.At(0, 1) = Variant(1.0);
    EXPECT_EQ(a.Cells()[2].AsDouble(), 20.0);  // (2, 0) is cell 0 * 3 + 2
    EXPECT_EQ(a.Cells()[3].AsDouble(), 1.0);   // (0, 1) is cell 1 * 3 + 0

    EXPECT_THROW(a.At(3, 0), std::out_of_range);
    EXPECT_THROW(a.At(0, 2), std::out_of_range);
    EXPECT_THROW(a.Bound(2), std::out_of_range);
    EXPECT_THROW(SafeArray::Vector(4).At(0, 0), std::out_of_range);  // not two-dimensional

    const SafeArray v = SafeArray::Vector(4, 1);
    EXPECT_EQ(v.Rows(), 4u);
    EXPECT_EQ(v.Columns(), 1u);
    EXPECT_EQ(v.Bound(0).lowerBound, 1);

    const SafeArray none = SafeArray::Matrix(0, 2);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(none.Columns(), 2u);

    EXPECT_THROW(SafeArray(std::vector<ArrayBound>{}), std::invalid_argument);
    EXPECT_THROW(SafeArray({ArrayBound{SIZE_MAX / 2, 0}, ArrayBound{3, 0}}), std::length_error);

    // Cells handed over, column by column; their count must be the shape's.
    const SafeArray taken = SafeArray::Matrix(1, 2, {Variant(1.0), Variant("b")});
    EXPECT_EQ(taken.Bound(1), (ArrayBound{2, 0}));
    EXPECT_EQ(taken.At(0, 1).AsString(), "b");
    EXPECT_THROW(SafeArray::Matrix(2, 2, {Variant(1.0)}), std::invalid_argument);
    EXPECT_THROW(SafeArray::Matrix(SIZE_MAX / 2, 3, {}), std::length_error);
}

} // namespace
