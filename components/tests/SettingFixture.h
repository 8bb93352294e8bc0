#pragma once
// Tests of definition files: the fixture folder plays the program's
// ../Setting, and today is a fixed Wednesday, 11 February 2026.
#include "TestFixtures.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmException.h"

#include <functional>
#include <gtest/gtest.h>

class SettingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TqmAppPathsOverride paths;
        paths.programDir = TestFixture(QStringLiteral("bin"));
        TqmAppPaths::SetOverride(paths);
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 2, 11), QTime(9, 30)));
    }
    void TearDown() override
    {
        TqmClock::Release();
        TqmAppPaths::ClearOverride();
    }
    // A file of the fixtures' Setting/Report folder.
    static QString ReportFile(const char* name)
    {
        return TestFixture(QStringLiteral("Setting/Report/")) + QLatin1String(name);
    }
    // The message of the error the work raises; empty when none.
    static QString ErrorOf(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const TqmException& e) {
            return e.message();
        }
        return {};
    }
};
