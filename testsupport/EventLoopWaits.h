#pragma once

// Waits in the event loop for a condition, as a GoogleTest check. QTest's
// own QTRY_ macros report a timeout to QTest's log, which a GoogleTest run
// never reads: there a condition that never came only ended the test body,
// and the test passed.

#include <QTest>
#include <gtest/gtest.h>

// Ends the test as failed unless expr holds within ms milliseconds.
#define QM_TRY_VERIFY_WITH_TIMEOUT(expr, ms)                                                       \
    do {                                                                                           \
        if (!QTest::qWaitFor([&] { return static_cast<bool>(expr); }, (ms))) {                     \
            GTEST_FAIL() << "waited " << (ms) << " ms for: " #expr;                                \
        }                                                                                          \
    } while (false)

#define QM_TRY_VERIFY(expr) QM_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)

// Ends the test as failed, with both values, unless actual equals expected
// within ms milliseconds.
#define QM_TRY_COMPARE_WITH_TIMEOUT(actual, expected, ms)                                          \
    do {                                                                                           \
        if (!QTest::qWaitFor([&] { return (actual) == (expected); }, (ms))) {                      \
            ASSERT_EQ(actual, expected) << "after waiting " << (ms) << " ms";                      \
        }                                                                                          \
    } while (false)

#define QM_TRY_COMPARE(actual, expected) QM_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
