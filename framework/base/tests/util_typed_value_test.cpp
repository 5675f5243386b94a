/*
 * Checks how a typed value, held as long, bool, float or text, reads back as each of the other
 * types. Conversion tests run tables of inputs with the expected result per getter, so a new case
 * is one more row. The remaining tests cover setters, ordering, handles without a value, copying
 * and the one-line dump. Values are built as owning handles on slot 0, apart from a few default
 * handles and directly created UtilTypedValueImp objects.
 */
#include "framework/base/object/util_typed_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

// SetUp runs EnsureCoreSetup ahead of each test body, so the bodies can create values straight
// away. Text and Float fix the slot and mode to keep table rows short.
class TypedValueTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
  static UtilTypedValue Text(const char* text) { return UtilTypedValue(text, 0, kMakeOwning); }
  static UtilTypedValue Float(float value) { return UtilTypedValue(value, 0, kMakeOwning); }
};

TEST_F(TypedValueTest, FactoryValueStartsAsLongZero) {
  UtilTypedValue v(0, 0, kMakeOwning);
  EXPECT_EQ(v.GetType(), kTypeLong);
  EXPECT_EQ(v.GetLong(), 0);
  EXPECT_EQ(v.GetString().Str(), "0");
  EXPECT_FALSE(v.GetBool());
}

TEST_F(TypedValueTest, TextConversions) {
  struct Case {
    const char* text;
    int32_t asLong;
    bool asBool;
    float asFloat;
  };
  // The long stops at the first character that cannot continue an integer, while the float also
  // takes fraction and exponent: "+3.5e2x" is 3 as long but 350 as float. Integers out of range
  // clamp to the int32_t limits. As bool only "0" and lowercase "false" are false, so "", "abc"
  // and "FALSE" are all true.
  const Case cases[] = {
      {"12abc", 12, true, 12.0F},
      {" -7", -7, true, -7.0F},
      {"abc", 0, true, 0.0F},
      {"false", 0, false, 0.0F},
      {"0", 0, false, 0.0F},
      {"true", 0, true, 0.0F},
      {"1", 1, true, 1.0F},
      {"yes", 0, true, 0.0F},
      {"FALSE", 0, true, 0.0F},
      {"", 0, true, 0.0F},
      {"+3.5e2x", 3, true, 350.0F},
      {"1e", 1, true, 1.0F},
      {".5", 0, true, 0.5F},
      {"0x10", 0, true, 0.0F},
      {"99999999999", std::numeric_limits<int32_t>::max(), true, 99999999999.0F},
      {"1e400", 1, true, std::numeric_limits<float>::infinity()},
      {"-1e400", -1, true, -std::numeric_limits<float>::infinity()},
      {"1e-400", 1, true, 0.0F},
      {"-99999999999", std::numeric_limits<int32_t>::min(), true, -99999999999.0F},
  };
  for (const Case& c : cases) {
    UtilTypedValue v = Text(c.text);
    EXPECT_EQ(v.GetType(), kTypeString) << c.text;
    EXPECT_EQ(v.GetLong(), c.asLong) << c.text;
    EXPECT_EQ(v.GetBool(), c.asBool) << c.text;
    EXPECT_FLOAT_EQ(v.GetFloat(), c.asFloat) << c.text;
    EXPECT_EQ(v.GetString().Str(), c.text);
  }
}

TEST_F(TypedValueTest, FloatConversionsTruncateAndClamp) {
  struct Case {
    float value;
    int32_t asLong;
    const char* asText;
  };
  // Truncation goes toward zero, so -2.9 gives -2 and not -3. The long text for 1e20F is exact: it
  // is the float nearest to 1e20, printed with six decimals.
  const Case cases[] = {
      {2.9F, 2, "2.900000"},
      {-2.9F, -2, "-2.900000"},
      {1.5F, 1, "1.500000"},
      {1e20F, std::numeric_limits<int32_t>::max(), "100000002004087734272.000000"},
      {-1e20F, std::numeric_limits<int32_t>::min(), "-100000002004087734272.000000"},
      {std::numeric_limits<float>::quiet_NaN(), 0, "nan"},
  };
  for (const Case& c : cases) {
    UtilTypedValue v = Float(c.value);
    EXPECT_EQ(v.GetLong(), c.asLong) << c.value;
    EXPECT_EQ(v.GetString().Str(), c.asText) << c.value;
  }
  // 0.1 would truncate to long 0, yet it must be true: the bool comes from the float itself.
  EXPECT_TRUE(Float(0.1F).GetBool());
  EXPECT_FALSE(Float(0.0F).GetBool());
}

TEST_F(TypedValueTest, SettersChangeTypeAndKeepOtherMembers) {
  UtilTypedValue v(5, 0, kMakeOwning);
  v.SetString("x");
  EXPECT_EQ(v.GetType(), kTypeString);
  // The text must now follow the new long; nothing of "x" may remain.
  v.SetLong(-3);
  EXPECT_EQ(v.GetString().Str(), "-3");
  v.SetBool(false);
  EXPECT_EQ(v.GetString().Str(), "false");
  EXPECT_EQ(v.GetLong(), 0);
  EXPECT_FLOAT_EQ(v.GetFloat(), 0.0F);
  const char* pointer = v.GetStringPtr();
  EXPECT_STREQ(pointer, "false");
}

TEST_F(TypedValueTest, ComparisonOrdersByTypeFirst) {
  UtilTypedValue one(1, 0, kMakeOwning);
  UtilTypedValue five(5, 0, kMakeOwning);
  EXPECT_FALSE(one.IsEqual(Text("1"))) << "long 1 and text 1 differ";
  EXPECT_TRUE(five.IsLess(Text("1"))) << "long sorts before string";
  EXPECT_FALSE(Text("1").IsLess(five));
  EXPECT_TRUE(Text("ab").IsLess(Text("b")));
  EXPECT_TRUE(Text("ab").IsEqual(Text("ab")));
  EXPECT_TRUE(Float(1.5F).IsEqual(Float(1.5F)));
  EXPECT_TRUE(UtilTypedValue(false, 0, kMakeOwning).IsLess(UtilTypedValue(true, 0, kMakeOwning)));
  // These are implementation objects used without a handle. With neither equal nor less, default
  // values have no defined order.
  UtilTypedValueImp a;
  UtilTypedValueImp b;
  EXPECT_FALSE(a.IsEqual(b)) << "two default values are not equal";
  EXPECT_FALSE(a.IsLess(b));
}

TEST_F(TypedValueTest, EmptyHandleDefaultsAndSetValue) {
  UtilTypedValue empty;
  EXPECT_EQ(empty.GetType(), kTypeError);
  EXPECT_EQ(empty.GetLong(), -1);
  EXPECT_FLOAT_EQ(empty.GetFloat(), -1.0F);
  EXPECT_EQ(empty.GetStringPtr(), nullptr);
  UtilTypedValue v = Text("keep");
  v.SetValue(empty);
  EXPECT_EQ(v.GetType(), kTypeError) << "assigning an empty handle leaves it empty";
  UtilTypedValue w(7, 0, kMakeOwning);
  v.SetValue(w);
  // Changing the source after the copy shows whether the two handles share a value.
  w.SetLong(8);
  EXPECT_EQ(v.GetLong(), 7) << "a deep copy";
  UtilTypedValueImp impl;
  impl.SetValue(Text("12"));
  EXPECT_EQ(impl.GetType(), kTypeString);
  EXPECT_EQ(impl.GetLong(), 12);
}

TEST_F(TypedValueTest, DumpLines) {
  struct Case {
    UtilTypedValue value;
    const char* line;
  };
  const Case cases[] = {
      {UtilTypedValue(3, 0, kMakeOwning), "n = (long)3"},
      {UtilTypedValue(true, 0, kMakeOwning), "n = (bool)true"},
      {Text("t"), "n = (string)t"},
      {Float(0.5F), "n = (float)0.500000"},
      {UtilTypedValue(), "n = (error)"},
  };
  for (const Case& c : cases) EXPECT_EQ(UtilTypedValue::DumpLine(c.value, BaseString("n")), c.line);
  // The limit of 1023 covers the whole line: "n = (string)" takes 12 characters, which leaves room
  // for 1011 of the 5000.
  const std::string longText(5000, 'z');
  EXPECT_EQ(UtilTypedValue::DumpLine(Text(longText.c_str()), BaseString("n")).size(), 1023u);
}

}  // namespace
}  // namespace tuvo
