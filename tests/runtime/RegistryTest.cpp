// Class registry and by-name access.
#include "runtime/Error.h"
#include "runtime/Members.h"
#include "runtime/Object.h"

#include <gtest/gtest.h>

#include <string>

using rt::Value;

namespace {

// A two-level class chain: test.Point (x, y) derives from test.Base (id).
struct Base : rt::Object {
    // Belongs to the base class, so reaching it by name on a Point means going on from Point's own
    // table to Base's.
    double id = 0;
    static rt::ClassInfo& info();
    // Virtual, so a Point held through a base pointer still answers with Point's own description.
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

struct Point : Base {
    double x = 0, y = 0;
    // Set by the `construct` lambda and left false by `createEmpty`, which lets a test tell which
    // of the two made the object.
    bool constructed = false;
    std::string label;
    // The parameters differ in type on purpose: by-name calls convert each argument to its own
    // parameter's type.
    void moveBy(double dx, int32_t dy) {
        x += dx;
        y += dy;
    }
    std::string labelled(std::string_view prefix) const { return std::string(prefix) + label; }
    static int32_t twice(int32_t v) { return 2 * v; }
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

constexpr rt::Member<Base> kBaseMembers[] = {rt::field<&Base::id>("id")};

// A function-local static is built on the first call and keeps one address from then on, so
// `&Base::info()` can serve as the class's identity.
rt::ClassInfo& Base::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "test.Base"}, kBaseMembers);
    return c;
}

constexpr rt::Member<Point> kPointMembers[] = {
    rt::field<&Point::x>("x"),
    rt::field<&Point::y>("y"),
    rt::method<Point>("norm1", [](Point& p, rt::Args) { return Value(p.x + p.y); }),
};

// A second table of the same class, joined after the first.
void setLabel(Point& p, std::string_view text) { p.label = text; }
// Three shapes of callable are bound here: a member function, a const one, and a free function
// taking the object first. `label` is read-only by name, so by-name callers change it through
// setLabel.
constexpr rt::Member<Point> kPointMethods[] = {
    rt::method<&Point::moveBy>("moveBy"),
    rt::method<&Point::labelled>("labelled"),
    rt::method<&setLabel>("setLabel"),
    rt::field<&Point::label, rt::readOnly>("label"),
};

// `twice` is bound by its signature and gets a converted int, while `count` takes the raw argument
// list and so sees how many were passed.
constexpr rt::Static kPointStatics[] = {
    rt::constant("ORIGIN", 0),
    rt::constant("KIND", "point"),
    rt::function<&Point::twice>("twice"),
    rt::function("count", [](rt::Args a) { return Value(int32_t(a.size())); }),
};

// Joins two member tables and one table of statics into one description. Calling Base::info()
// while building it makes sure the base's description exists first. The order of the member tables
// shows in instanceFields().
rt::ClassInfo& Point::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "test.Point",
                                              .base = &Base::info(),
                                              .construct =
                                                  [](std::span<const Value> a) {
                                                      auto p = rt::makeRef<Point>();
                                                      p->x = rt::arg(a, 0).toDouble();
                                                      p->y = rt::arg(a, 1).toDouble();
                                                      p->constructed = true;
                                                      return Value(p);
                                                  },
                                              .createEmpty = [] { return Value(rt::makeRef<Point>()); }},
                                             kPointMembers, kPointStatics, kPointMethods);
    return c;
}

class Registry : public ::testing::Test {
protected:
    // Clears before registering, so each test starts with exactly these two classes. The
    // descriptions are statics that outlive the registry's contents, so they can be registered
    // again for the next test.
    void SetUp() override {
        rt::clearRegistry();
        rt::registerClass(Base::info());
        rt::registerClass(Point::info());
    }
    void TearDown() override { rt::clearRegistry(); }
};

TEST_F(Registry, CreatesByNameWithAndWithoutConstructor) {
    Value args[] = {Value(1.0), Value(int32_t(2))};
    Value p = rt::createInstance("test.Point", args);
    EXPECT_TRUE(static_cast<Point*>(p.asObject())->constructed);
    EXPECT_EQ(rt::getField(p, "y").toDouble(), 2.0);

    Value e = rt::createEmptyInstance("test.Point");
    EXPECT_FALSE(static_cast<Point*>(e.asObject())->constructed);
    EXPECT_EQ(rt::getField(e, "x").toDouble(), 0.0);

    try {
        // FAIL returns from the test rather than throwing, so the catch below sees just the error
        // from createInstance.
        rt::createInstance("test.Nothing", {});
        FAIL();
    } catch (const rt::Error& err) {
        EXPECT_STREQ(err.what(), "Class not found test.Nothing");
    }
}

TEST_F(Registry, UnknownNamesFallThroughToTheBase) {
    Value p = rt::createEmptyInstance("test.Point");
    rt::setField(p, "id", Value(int32_t(9)));
    EXPECT_EQ(rt::getField(p, "id").toDouble(), 9.0);
    // Reading an unknown field gives null, but writing one throws, as the next step shows.
    EXPECT_TRUE(rt::getField(p, "nothing").isNull());
    try {
        rt::setField(p, "nothing", Value(1.0));
        FAIL();
    } catch (const rt::Error& err) {
        EXPECT_STREQ(err.what(), "Invalid field nothing");
    }
    // The class's own fields come first, in table order across both tables, then the base's.
    // Methods such as norm1 are left out.
    EXPECT_EQ(Point::info().instanceFields(), (std::vector<std::string>{"x", "y", "label", "id"}));
}

TEST_F(Registry, BoundCallablesAndStatics) {
    Value args[] = {Value(1.5), Value(2.0)};
    Value p = rt::createInstance("test.Point", args);
    EXPECT_EQ(rt::callMethod(p, "norm1", {}).toDouble(), 3.5);
    // A class is itself a value: getField and callMethod on it reach its statics instead of
    // instance members.
    Value cls(rt::findClass("test.Point"));
    EXPECT_EQ(rt::getField(cls, "ORIGIN").toInt(), 0);
    EXPECT_EQ(rt::findEnum("test.Point"), nullptr);  // a class is no enum
}

TEST_F(Registry, BoundMethodsConvertByParameterType) {
    Value p = rt::createEmptyInstance("test.Point");
    // A double and an int32 parameter: the int is truncated, void gives null.
    Value move[] = {Value(int32_t(2)), Value(3.9)};
    // The int 2 becomes 2.0 for dx and 3.9 is cut to 3 for dy, so y ends at 3.0.
    EXPECT_TRUE(rt::callMethod(p, "moveBy", move).isNull());
    EXPECT_EQ(rt::getField(p, "x").toDouble(), 2.0);
    EXPECT_EQ(rt::getField(p, "y").toDouble(), 3.0);
    // Missing arguments read null: 0 for numbers.
    rt::callMethod(p, "moveBy", {});
    EXPECT_EQ(rt::getField(p, "x").toDouble(), 2.0);
    // Strings and views through the value's text; a result by its type.
    Value label[] = {Value(int32_t(7))};
    // The int 7 arrives as the text "7", which `labelled` then puts after the prefix.
    rt::callMethod(p, "setLabel", label);
    Value prefix[] = {Value::string("no. ")};
    EXPECT_EQ(rt::callMethod(p, "labelled", prefix).toString(), "no. 7");
    try {
        rt::setField(p, "moveBy", Value(1.0));
        FAIL();
    } catch (const rt::Error& err) {
        EXPECT_STREQ(err.what(), "Invalid field moveBy: a method");
    }
}

TEST_F(Registry, StaticRowsFillTheStatics) {
    Value cls(rt::findClass("test.Point"));
    EXPECT_EQ(rt::getField(cls, "KIND").toString(), "point");
    Value v[] = {Value(int32_t(21)), Value()};
    // `twice` uses 21 and ignores the extra null, while `count` below includes that null and gives
    // 2.
    EXPECT_EQ(rt::callMethod(cls, "twice", v).toInt(), 42);
    EXPECT_EQ(rt::callMethod(cls, "count", v).toInt(), 2);
    std::vector<std::string> names;
    for (const auto& s : Point::info().statics) names.push_back(s.first);
    EXPECT_EQ(names, (std::vector<std::string>{"ORIGIN", "KIND", "twice", "count"}));
}

TEST_F(Registry, ResolverFindsByName) {
    Value resolver = rt::registryResolver();
    Value name[] = {Value::string("test.Base")};
    // Compares addresses: the resolver hands back the registered description itself, not a copy.
    EXPECT_EQ(rt::callMethod(resolver, "resolveClass", name).classValue(), &Base::info());
    EXPECT_TRUE(rt::callMethod(resolver, "resolveEnum", name).isNull());
}

}  // namespace
