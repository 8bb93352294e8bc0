// The bound on devices' relays as a rate with a burst, on a clock the test
// moves: per device and per table, taken from both or neither, refilled one
// per interval, each key on its own.
#include "RelayBound.h"

#include <gtest/gtest.h>

namespace {

using Clock = TRelayBound::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

TRelayBoundOptions options()
{
    TRelayBoundOptions o;
    o.DeviceBurst = 4;
    o.DeviceIntervalMs = 3000;
    o.TableBurst = 2;
    o.TableIntervalMs = 10000;
    return o;
}

} // namespace

TEST(RelayBoundTest, ABurstPassesThenOnePerInterval)
{
    TRelayBound bound(options());
    const Clock::time_point t0 = Clock::now();
    // A device relaying naming no table meets its own bound alone.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(bound.Take("D1", QString(), t0).Passed) << i;
    TRelayBound::TDecision refused = bound.Take("D1", QString(), t0);
    EXPECT_FALSE(refused.Passed);
    EXPECT_FALSE(refused.ByTable);
    EXPECT_EQ(refused.WaitSeconds, 3);
    // Refused relays count nothing: one interval on, one more passes, and
    // only one.
    EXPECT_FALSE(bound.Take("D1", QString(), t0 + milliseconds(2999)).Passed);
    EXPECT_TRUE(bound.Take("D1", QString(), t0 + seconds(3)).Passed);
    EXPECT_FALSE(bound.Take("D1", QString(), t0 + seconds(3)).Passed);
    // Long unused, the whole burst is back, never more.
    const Clock::time_point later = t0 + seconds(3600);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(bound.Take("D1", QString(), later).Passed) << i;
    EXPECT_FALSE(bound.Take("D1", QString(), later).Passed);
    // Another device has its own.
    EXPECT_TRUE(bound.Take("D2", QString(), later).Passed);
}

TEST(RelayBoundTest, ATablesBoundHoldsWhoeverNamesIt)
{
    TRelayBound bound(options());
    const Clock::time_point t0 = Clock::now();
    EXPECT_TRUE(bound.Take("D1", "A01", t0).Passed);
    EXPECT_TRUE(bound.Take("D2", "A01", t0).Passed);
    const TRelayBound::TDecision refused = bound.Take("D3", "A01", t0);
    EXPECT_FALSE(refused.Passed);
    EXPECT_TRUE(refused.ByTable);
    EXPECT_EQ(refused.WaitSeconds, 10);
    // The refusal took nothing of D3's own: its burst is whole for other
    // tables.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(bound.Take("D3", QStringLiteral("B%1").arg(i), t0).Passed) << i;
    // A device past its bound takes nothing of a table's either.
    EXPECT_FALSE(bound.Take("D3", "C01", t0).Passed);
    EXPECT_TRUE(bound.Take("D1", "C01", t0).Passed);
    EXPECT_TRUE(bound.Take("D2", "C01", t0).Passed);
    EXPECT_TRUE(bound.Take("D1", "A01", t0 + seconds(10)).Passed);
}

// A table is counted however a relay writes it, and a relay naming two
// tables counts against both: it passes only while both have room.
TEST(RelayBoundTest, ATableCountsHoweverItIsWrittenAndEveryTableNamedCounts)
{
    const QStringList ways[] = {{"103", " 103", "0103", "103 ", "00103"},
                                {"A05", "a05", " A05 ", "\tA05"}};
    int device = 0;
    for (const QStringList& alias : ways) {
        TRelayBound bound(options());
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(bound.Take(QStringLiteral("D%1").arg(++device), alias[i], t0).Passed);
        for (const QString& way : alias) {
            const TRelayBound::TDecision refused =
                bound.Take(QStringLiteral("D%1").arg(++device), way, t0);
            EXPECT_FALSE(refused.Passed) << way.toStdString();
            EXPECT_TRUE(refused.ByTable) << way.toStdString();
        }
    }
    EXPECT_EQ(TRelayBound::TableKey("0"), "0");
    EXPECT_EQ(TRelayBound::TableKey("000"), "0");
    EXPECT_NE(TRelayBound::TableKey("A0103"), TRelayBound::TableKey("A103"));

    TRelayBound bound(options());
    const Clock::time_point t0 = Clock::now();
    EXPECT_TRUE(bound.Take("D1", QStringList{"A01", "B01"}, t0).Passed);
    EXPECT_TRUE(bound.Take("D2", QStringList{"B01"}, t0).Passed);
    // B01 is full: a relay naming A01 beside it is refused and takes
    // nothing of A01, which still has room for one.
    EXPECT_FALSE(bound.Take("D3", QStringList{"A01", "B01"}, t0).Passed);
    EXPECT_TRUE(bound.Take("D3", QStringList{"A01"}, t0).Passed);
    EXPECT_FALSE(bound.Take("D4", QStringList{"a01 "}, t0).Passed);
    // One table named twice counts once.
    EXPECT_TRUE(bound.Take("D5", QStringList{"C01", " c01"}, t0).Passed);
    EXPECT_TRUE(bound.Take("D6", QStringList{"C01"}, t0).Passed);
}

// A flood of made-up tables is held by the device's bound, and the keys
// whose allowance is whole again are forgotten: what the bound keeps stays
// small however many keys were named.
TEST(RelayBoundTest, ManyKeysLeaveLittleBehind)
{
    TRelayBound bound(options());
    const Clock::time_point t0 = Clock::now();
    int passed = 0;
    for (int i = 0; i < 20000; ++i)
        passed += bound
                      .Take(QStringLiteral("D%1").arg(i), QStringLiteral("T%1").arg(i),
                            t0 + milliseconds(i * 100))
                      .Passed;
    EXPECT_EQ(passed, 20000);
    EXPECT_LE(bound.KeysKept(), 2 * 4097);
}
