/*
 * Checks add to two shared counters and print only when they fail, and a failed check does not end
 * the test body around it. runAll compares the failure count before and after each case to print
 * its verdict, then turns the total into the exit code.
 */
#pragma once
// A tiny assertion helper for the Windows tests (no test framework is available for mingw).

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace check {

inline int passed = 0;
inline int failed = 0;

inline void expect(bool condition, const std::string &what, const char *file, int line)
{
    if (condition) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAIL %s:%d: %s\n", file, line, what.c_str());
}

// Both values must compare with == and also convert to std::string for the failure text, so
// numbers go through std::to_string first.
template <typename A, typename B>
void expectEqual(const A &actual, const B &expected, const std::string &what, const char *file, int line)
{
    if (actual == expected) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAIL %s:%d: %s\n  actual:   [%s]\n  expected: [%s]\n", file, line, what.c_str(),
        std::string(actual).c_str(), std::string(expected).c_str());
}

struct Case {
    const char *name;
    std::function<void()> run;
};

inline int runAll(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const int before = failed;
        try {
            c.run();
        } catch (const std::exception &error) {
            // An escaped std::exception counts as one failure, and the next case still runs.
            ++failed;
            std::printf("FAIL %s: exception %s\n", c.name, error.what());
        }
        std::printf("%s %s\n", failed == before ? "ok  " : "FAIL", c.name);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace check

#define EXPECT(condition) ::check::expect((condition), #condition, __FILE__, __LINE__)
#define EXPECT_EQ(actual, expected) ::check::expectEqual((actual), (expected), #actual, __FILE__, __LINE__)
