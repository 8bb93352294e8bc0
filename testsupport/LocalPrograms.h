#pragma once
// Tests of the programs that find each other by local sockets: a runtime
// folder of the test's own, so that no program of the user answers and no
// two tests meet, and calls made from another thread while this one serves
// the sockets that answer them.
#include "TempEnvFolder.h"

#include <QTest>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

// A runtime folder of the test's own.
class TPrivateRuntimeDir : public TTempEnvFolder {
public:
    TPrivateRuntimeDir()
        : TTempEnvFolder("XDG_RUNTIME_DIR")
    {
    }
};

// Runs the call in another thread and serves this thread's events until it
// returns; its result.
template <typename F>
auto CallAside(F call)
{
    auto result = std::async(std::launch::async, call);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        60000));
    return result.get();
}
