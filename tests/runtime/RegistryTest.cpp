// Class registry, by-name access, trace text and the process entry.
#include "runtime/Entry.h"
#include "runtime/Error.h"
#include "runtime/Members.h"
#include "runtime/Object.h"
#include "runtime/Trace.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using rt::Value;

namespace {

// A two-level class chain: test.Point (x, y) derives from test.Base (id).
struct Base : rt::Object {
    // Declared only in Base's table, so reaching it by name on a Point shows that the lookup goes
    // on to the base class.
    double id = 0;
    static rt::ClassInfo& info();
    // Virtual, so a Point held as a plain rt::Object still reports its own class and not
    // test.Base.
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

struct Point : Base {
    double x = 0, y = 0;
    // Set only by the .construct callback below, never by Point itself, which lets a test tell
    // createInstance from createEmptyInstance.
    bool constructed = false;
    std::string label;
    // The mixed parameter types are deliberate: y is a double, but dy is an int32_t, so a fraction
    // passed by name is lost before the addition.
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

// The info is a function-local static, built on the first call and returned by reference. Every
// caller therefore gets the same object, and tests can identify the class by its address.
rt::ClassInfo& Base::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "test.Base"}, kBaseMembers);
    return c;
}

// norm1 is bound as a lambda on the raw argument list, which it ignores; the second table binds
// typed functions whose arguments are converted.
constexpr rt::Member<Point> kPointMembers[] = {
    rt::field<&Point::x>("x"),
    rt::field<&Point::y>("y"),
    rt::method<Point>("norm1", [](Point& p, rt::Args) { return Value(p.x + p.y); }),
};

// A second table of the same class, joined after the first.
void setLabel(Point& p, std::string_view text) { p.label = text; }
// setLabel is a free function taking the Point first, yet it is called by name like a member. The
// label field is marked read-only, so the tests change it through setLabel.
constexpr rt::Member<Point> kPointMethods[] = {
    rt::method<&Point::moveBy>("moveBy"),
    rt::method<&Point::labelled>("labelled"),
    rt::method<&setLabel>("setLabel"),
    rt::field<&Point::label, rt::readOnly>("label"),
};

// The order of these rows matters: StaticRowsFillTheStatics expects the names in exactly this
// order. count takes the raw arguments and so sees how many were passed, while twice has a typed
// parameter.
constexpr rt::Static kPointStatics[] = {
    rt::constant("ORIGIN", 0),
    rt::constant("KIND", "point"),
    rt::function<&Point::twice>("twice"),
    rt::function("count", [](rt::Args a) { return Value(int32_t(a.size())); }),
};

// Taking &Base::info() inside the initializer builds the base's info first, so the base link
// points at a finished object. The three tables are joined in the order given, which decides the
// order of the field names.
rt::ClassInfo& Point::info() {
    static rt::ClassInfo c = rt::withMembers({.name = "test.Point",
                                              .base = &Base::info(),
                                              .construct =
                                                  [](std::span<const Value> a) {
                                                      // The object is default-constructed first and then
                                                      // filled from the arguments; createEmpty stops after
                                                      // that first step, leaving x and y at 0.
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

// The registry is shared by the whole process, so it is emptied before and after each test. The
// Entry tests don't use this fixture and clear it themselves.
class Registry : public ::testing::Test {
protected:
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
        rt::createInstance("test.Nothing", {});
        // FAIL() returns from the test, so a call that doesn't throw is reported here and never
        // reaches the message check.
        FAIL();
    } catch (const rt::Error& err) {
        EXPECT_STREQ(err.what(), "Class not found test.Nothing");
    }
}

TEST_F(Registry, UnknownNamesFallThroughToTheBase) {
    Value p = rt::createEmptyInstance("test.Point");
    // The int32 9 is stored in a double field and comes back as 9.0.
    rt::setField(p, "id", Value(int32_t(9)));
    EXPECT_EQ(rt::getField(p, "id").toDouble(), 9.0);
    // Reading an unknown name gives null, but writing one throws, as the next step shows.
    EXPECT_TRUE(rt::getField(p, "nothing").isNull());
    try {
        rt::setField(p, "nothing", Value(1.0));
        FAIL();
    } catch (const rt::Error& err) {
        EXPECT_STREQ(err.what(), "Invalid field nothing");
    }
    // The class's own fields come first, in table order across both tables, then the base's.
    // Methods such as norm1 and moveBy are left out.
    EXPECT_EQ(Point::info().instanceFields(), (std::vector<std::string>{"x", "y", "label", "id"}));
}

TEST_F(Registry, BoundCallablesAndStatics) {
    Value args[] = {Value(1.5), Value(2.0)};
    Value p = rt::createInstance("test.Point", args);
    EXPECT_EQ(rt::callMethod(p, "norm1", {}).toDouble(), 3.5);
    // Wrapping the class info in a Value lets getField and callMethod reach statics the same way
    // they reach an object's members.
    Value cls(rt::findClass("test.Point"));
    EXPECT_EQ(rt::getField(cls, "ORIGIN").toInt(), 0);
    EXPECT_EQ(rt::findEnum("test.Point"), nullptr);  // a class is no enum
}

TEST_F(Registry, BoundMethodsConvertByParameterType) {
    Value p = rt::createEmptyInstance("test.Point");
    // A double and an int32 parameter: the int is truncated, void gives null.
    Value move[] = {Value(int32_t(2)), Value(3.9)};
    // From x = y = 0, the int 2 widens to 2.0 and 3.9 becomes 3, giving x = 2 and y = 3.
    EXPECT_TRUE(rt::callMethod(p, "moveBy", move).isNull());
    EXPECT_EQ(rt::getField(p, "x").toDouble(), 2.0);
    EXPECT_EQ(rt::getField(p, "y").toDouble(), 3.0);
    // Missing arguments read null: 0 for numbers.
    rt::callMethod(p, "moveBy", {});
    EXPECT_EQ(rt::getField(p, "x").toDouble(), 2.0);
    // Strings and views through the value's text; a result by its type.
    Value label[] = {Value(int32_t(7))};
    // The int 7 arrives in the string_view parameter as the text "7", which labelled then appends
    // to its prefix.
    rt::callMethod(p, "setLabel", label);
    Value prefix[] = {Value::string("no. ")};
    EXPECT_EQ(rt::callMethod(p, "labelled", prefix).toString(), "no. 7");
    try {
        // A name that exists but is a method is refused with its own message, distinct from the
        // one for an unknown field.
        rt::setField(p, "moveBy", Value(1.0));
        FAIL();
    } catch (const rt::Error& err) {
        EXPECT_STREQ(err.what(), "Invalid field moveBy: a method");
    }
}

TEST_F(Registry, StaticRowsFillTheStatics) {
    Value cls(rt::findClass("test.Point"));
    EXPECT_EQ(rt::getField(cls, "KIND").toString(), "point");
    // twice uses the first argument, 2 * 21 = 42, and ignores the extra null; count includes the
    // null and gives 2.
    Value v[] = {Value(int32_t(21)), Value()};
    EXPECT_EQ(rt::callMethod(cls, "twice", v).toInt(), 42);
    EXPECT_EQ(rt::callMethod(cls, "count", v).toInt(), 2);
    std::vector<std::string> names;
    for (const auto& s : Point::info().statics) names.push_back(s.first);
    EXPECT_EQ(names, (std::vector<std::string>{"ORIGIN", "KIND", "twice", "count"}));
}

TEST_F(Registry, ResolverFindsByName) {
    Value resolver = rt::registryResolver();
    Value name[] = {Value::string("test.Base")};
    // Compares addresses: the resolver hands back the registered info itself, not a copy.
    EXPECT_EQ(rt::callMethod(resolver, "resolveClass", name).classValue(), &Base::info());
    EXPECT_TRUE(rt::callMethod(resolver, "resolveEnum", name).isNull());
}

TEST(Trace, LineFormat) {
    auto list = rt::Array::make();
    list->push(Value::string("width:"));
    list->push(Value(int32_t(464)));
    list->push(Value::string("height:"));
    list->push(Value(int32_t(116)));
    // Of these four values only the file and the line number show up in the trace line.
    rt::PosInfos pos{"Test.cpp", 26, "Test", "new"};
    EXPECT_EQ(rt::formatTraceLine(Value(list), &pos), "Test.cpp:26: [width:, 464, height:, 116]\n");
    // Without a position the prefix falls back to "?:0", and a null value prints as "null".
    EXPECT_EQ(rt::formatTraceLine(Value(), nullptr), "?:0: null\n");

    ::testing::internal::CaptureStdout();
    rt::trace(Value(int32_t(-3)), &pos);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Test.cpp:26: -3\n");
}

TEST(Trace, HookReplacesTheDefault) {
    std::string seen;
    rt::setTraceHook([&](const Value& v, const rt::PosInfos*) { seen = v.toString(); });
    rt::trace(Value::string("hi"));
    // The hook refers to the local `seen`, so it must be removed before the test ends; a later
    // trace would otherwise write to a destroyed string.
    rt::setTraceHook(nullptr);
    EXPECT_EQ(seen, "hi");
}

TEST(Entry, RunsTheStepsInOrder) {
    rt::clearRegistry();
    std::string order;
    // Static because the registry refers to the registered object by address. The callbacks are
    // assigned anew on each run, since they capture that run's local `order`.
    static rt::ClassInfo a, b;
    a.name = "test.A";
    a.staticInit = [&] { order += "initA "; };
    b.name = "test.B";
    b.staticInit = [&] { order += "initB "; };
    int status = rt::runProcess({
        .registerResources = [&] { order += "resources "; },
        .registerClasses =
            [&] {
                order += "classes ";
                rt::registerClass(a);
                rt::registerClass(b);
            },
        .main = [&] { order += "main"; },
    });
    EXPECT_EQ(status, 0);
    // Static initializers run in reverse order of registration: test.A is registered first but
    // initialized last, and main starts only after both.
    EXPECT_EQ(order, "resources classes initB initA main");
    // Drops the two classes, whose callbacks refer to the local `order`, before it goes out of
    // scope.
    rt::clearRegistry();
}

TEST(Entry, CatchAllPrintsTheErrorAndFails) {
    rt::clearRegistry();
    static rt::ClassInfo broken;
    broken.name = "test.Broken";
    // Throws after registration but before main, so the test shows that a failure in this step
    // ends the run with status 1 and main is skipped.
    broken.staticInit = [] { throw rt::Error("module nme not found"); };
    bool mainRan = false;
    ::testing::internal::CaptureStdout();
    // An empty step is passed over: the only error printed is the one from the static initializer.
    int status = rt::runProcess({.registerResources = {},
                                 .registerClasses = [] { rt::registerClass(broken); },
                                 .main = [&] { mainRan = true; }});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error : module nme not found\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(mainRan);
    rt::clearRegistry();
}

// The raised text keeps its bytes; the line shows those outside printable
// ASCII as \xHH, and running out of memory has its own line and status.
TEST(Entry, ErrorLinesArePrintableAndOutOfMemoryIsNamed) {
    // The first message is built with an explicit length of 24, because a plain C string would end
    // at its embedded NUL. The expected line shows that the bytes after it are printed too.
    struct Row {
        std::function<void()> main;
        std::string line;
        int status;
    } rows[] = {
        {[] { throw rt::Error(std::string("Invalid char \0 at \x1b[2J\xff\n", 24)); },
         "Error : Invalid char \\x00 at \\x1b[2J\\xff\\x0a\n", rt::kExitFailure},
        {[] { throw std::bad_alloc(); }, "Error : out of memory (std::bad_alloc)\n", rt::kExitOutOfMemory},
        {[] { throw std::runtime_error("tab\there"); }, "Error : tab\\x09here\n", rt::kExitFailure},
    };
    for (const Row& r : rows) {
        rt::clearRegistry();
        ::testing::internal::CaptureStdout();
        const int status = rt::runProcess({.registerResources = {}, .registerClasses = {}, .main = r.main});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.line);
        EXPECT_EQ(status, r.status);
    }
    // Space and ~ are the two ends of the printable range and stay as they are, while 0x7f just
    // past it is escaped. A backslash is not doubled.
    EXPECT_EQ(rt::printable(std::string("a\0\x7f\x80~ \\", 7)), "a\\x00\\x7f\\x80~ \\");
}

}  // namespace
