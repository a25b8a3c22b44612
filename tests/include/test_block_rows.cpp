// The rows a parent calls its children through: which children are called and in what order,
// what the call answers under each rule, what a failure prints, the step before a present child,
// and the lock held around a routed call.
#include <gtest/gtest.h>

#include <string>

#include "block_tables.h"

namespace {

std::string trail;  // the children called, in order ("a", "b", "c"), and the steps before them ("^")
int result_of[3];

int child_a()
{
    trail += 'a';
    return result_of[0];
}
int child_b()
{
    trail += 'b';
    return result_of[1];
}
int child_c()
{
    trail += 'c';
    return result_of[2];
}
void step() { trail += '^'; }

using row = fan_row<int (*)(void), std::nullptr_t>;

TEST(BlockRows, EachRuleAnswersFromTheChildrenCalled)
{
    // An empty row between a and b: skipped, and its step never runs.
    const row rows[] = {{child_a, nullptr, nullptr}, {nullptr, nullptr, nullptr, step}, {child_b, nullptr, nullptr},
                        {child_c, nullptr, nullptr}};
    struct Case {
        int a, b, c;
        fan_combine how;
        int answer;
        const char *called;
    } cases[] = {
        {0, 0, 0, fan_combine::any_failure, 0, "abc"},   {-1, 0, 4, fan_combine::any_failure, -1, "abc"},
        {1, 2, 0, fan_combine::any_failure, 3, "abc"},   {1, 2, 0, fan_combine::first_failure, 1, "abc"},
        {0, 2, 4, fan_combine::first_failure, 2, "abc"}, {0, 2, 4, fan_combine::stop, 2, "ab"},
        {3, 0, 0, fan_combine::stop, 3, "a"},            {0, 0, 0, fan_combine::stop, 0, "abc"},
        {-1, 2, 0, fan_combine::last, 0, "abc"},         {0, 0, 5, fan_combine::last_row, 5, "abc"},
        {-1, 2, 0, fan_combine::last_row, 0, "abc"},     {-1, 2, 4, fan_combine::none, 0, "abc"},
    };
    for (const Case &c : cases) {
        trail.clear();
        result_of[0] = c.a, result_of[1] = c.b, result_of[2] = c.c;
        EXPECT_EQ(fan_out(rows, c.how), c.answer) << c.a << ' ' << c.b << ' ' << c.c << " rule " << int(c.how);
        EXPECT_EQ(trail, c.called) << c.a << ' ' << c.b << ' ' << c.c << " rule " << int(c.how);
    }
    // The table's last row absent: it answers 0; no child present: the earlier walk's answer.
    result_of[0] = -1, result_of[1] = 2, result_of[2] = 4;
    const row last_absent[] = {{child_a, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    EXPECT_EQ(fan_out(last_absent, fan_combine::last_row), 0);
    const row none_present[] = {{nullptr, nullptr, nullptr}};
    EXPECT_EQ(fan_out(none_present, fan_combine::last, 7), 7);
    EXPECT_EQ(fan_out(rows, fan_combine::last, 7), 4) << "a child called decides";
}

TEST(BlockRows, AFailurePrintsItsRowsMessageAsWritten)
{
    struct Case {
        fan_say say;
        int result;
        const char *printed;
    } cases[] = {
        {"child failed!", -1, "child failed!\n"},
        {fan_text("child failed ! "), 2, "child failed ! "},
        {fan_fmt(">>>> child visca control %x failed!\n", 0x5B), 1, ">>>> child visca control 5b failed!\n"},
        {fan_fmt("**** [entry][%d] child failed!\n", 123), -1, "**** [entry][123] child failed!\n"},
        {"child failed!", 0, ""},
        {nullptr, -1, ""},
    };
    for (const Case &c : cases) {
        result_of[0] = c.result;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fan_route(row{child_a, nullptr, c.say}), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

// A lock that tells whether it is held.
struct watched_lock {
    int taken = 0;
    bool held = false;
    void lock() { ++taken, held = true; }
    void unlock() { held = false; }
};
watched_lock lens;
bool held_in_child;
int child_locked()
{
    held_in_child = lens.held;
    return 6;
}

TEST(BlockRows, ARoutedCallHoldsTheLockOnlyWhenTheChildIsThere)
{
    trail.clear();
    EXPECT_EQ(fan_route(row{child_locked, nullptr, nullptr, step}, lens), 6);
    EXPECT_TRUE(held_in_child);
    EXPECT_FALSE(lens.held);
    EXPECT_EQ(lens.taken, 1);
    EXPECT_EQ(trail, "^") << "the step runs before the call";
    EXPECT_EQ(fan_route(row{nullptr, nullptr, "never", step}, lens), 0);
    EXPECT_EQ(lens.taken, 1) << "an empty row takes no lock";
    EXPECT_EQ(trail, "^");
}

}  // namespace
