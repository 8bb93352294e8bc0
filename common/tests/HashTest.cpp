/*
 * Tests the two hash classes that map text keys to values: TqmHash holds object pointers and
 * ignores letter case, TqmIntHash holds numbers and respects it. The tests cover duplicate keys,
 * keys without an object, listing order and who frees the objects. Ownership is chosen in the
 * constructor of TqmHash; the tests that store addresses of local variables rely on the default,
 * which does not free them.
 */
#include "qmHash.h"

#include <gtest/gtest.h>

namespace {

// Counts its own destructions, to see who frees what.
struct Tracked {
    explicit Tracked(int* deaths)
        : deaths(deaths)
    {
    }
    ~Tracked() { ++*deaths; }
    // Belongs to the test and must outlive each object that counts into it.
    int* deaths;
};

} // namespace

TEST(HashTest, KeyDifferingOnlyInCaseIsADuplicate)
{
    TqmHash<int> hash;
    int first = 1, second = 2;
    hash.Add("Table", &first);
    try {
        hash.Add("TABLE", &second);
        FAIL() << "duplicate accepted";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Key 已经在哈希表存在，不能重复加入！"));
    }
    // With the flag set a duplicate is passed over silently: the count stays 1 and the first
    // object stays in place.
    hash.Add("table", &second, /*ignoreDuplicate=*/true);
    EXPECT_EQ(hash.Count(), 1);
    EXPECT_EQ(hash.ValueOf("tAbLe"), &first);
}

TEST(HashTest, KeyWithoutObjectExistsOnlyByKey)
{
    TqmHash<int> hash;
    hash.Add("Empty", nullptr);
    // Starts as a non-null dummy that is never dereferenced, so the null found afterwards must
    // have been written by Exists.
    int* value = reinterpret_cast<int*>(1);
    EXPECT_TRUE(hash.Exists("empty"));
    EXPECT_FALSE(hash.Exists("empty", value));
    EXPECT_EQ(value, nullptr);
    EXPECT_FALSE(hash.Exists("other"));
}

TEST(HashTest, OwnershipDecidesWhoFrees)
{
    int deaths = 0;
    auto* kept = new Tracked(&deaths);
    {
        TqmHash<Tracked> borrowed(false);
        borrowed.Add("a", kept);
        borrowed.Clear();
        EXPECT_EQ(borrowed.Count(), 0);
    }
    EXPECT_EQ(deaths, 0);

    TqmHash<Tracked> owning(true);
    // The same object can be added again because the borrowing hash left it alive.
    owning.Add("a", kept);
    auto* replacement = new Tracked(&deaths);
    EXPECT_TRUE(owning.Modify("A", replacement));
    EXPECT_EQ(deaths, 0) << "Modify must not free the replaced object";
    // Once replaced, the old object is no longer the hash's to free, so the caller has to delete
    // it.
    delete kept;
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(owning.Modify("missing", nullptr));
    owning.Add("b", new Tracked(&deaths));
    owning.Remove("B");
    EXPECT_EQ(deaths, 2);
    owning.Remove("B"); // absent: nothing happens
    owning.Clear();
    // The three are kept, the object under b, and the replacement that Clear has just freed.
    EXPECT_EQ(deaths, 3);
}

TEST(HashTest, ItemsComeInCaseInsensitiveOrder)
{
    TqmHash<int> hash;
    int v[5] = {};
    const QStringList keys = {"delta", "Bravo", "alpha", "Charlie", "ALPHA2"};
    for (int i = 0; i < keys.size(); ++i)
        hash.Add(keys[i], &v[i]);
    QStringList listed;
    for (const auto& item : hash.GetItems())
        listed << item.first;
    EXPECT_EQ(listed, (QStringList{"alpha", "ALPHA2", "Bravo", "Charlie", "delta"}));
    // Positions follow the sorted order, not the order of adding: alpha comes first although it
    // was added third, hence v[2].
    EXPECT_EQ(hash.GetObject(0), &v[2]);
    EXPECT_EQ(hash.GetObject(4), &v[0]);
}

TEST(HashTest, IntHashIsCaseSensitiveAndMinusOneIsAbsent)
{
    TqmIntHash hash;
    hash.Add("Key", 7);
    // Storing -1 is allowed, but Exists then reports the key as absent, so -1 cannot serve as a
    // real value.
    hash.Add("Gone", -1);
    int value = 0;
    EXPECT_TRUE(hash.Exists("Key", value));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(hash.Exists("KEY", value));
    // A failed lookup overwrites the 7 from before with -1.
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(hash.Exists("Gone", value));
    EXPECT_TRUE(hash.Modify("Key", 9));
    EXPECT_EQ(hash.ValueOf("Key"), 9);
    EXPECT_FALSE(hash.Modify("key", 1));
}

// Two keys are one key exactly when they compare equal without regard to
// case, for letters beyond ASCII and beyond the 16-bit range too.
TEST(HashTest, KeysAreTheSameExactlyWhenTheyCompareEqual)
{
    const QStringList keys = {"Table",
                              "TABLE",
                              "tablé",
                              "TABLÉ",
                              "straße",
                              "STRASSE",
                              "ẞ",
                              "ß",
                              "Σ",
                              "σ",
                              "ς",
                              "ǅ",
                              "ǆ",
                              "Ǆ",
                              "İ",
                              "i",
                              "I",
                              "ı",
                              QString::fromUcs4(U"\U00010400"),
                              QString::fromUcs4(U"\U00010428"),
                              "宫保鸡丁",
                              "宫保雞丁",
                              ""};
    // Each key is paired with each, itself included and in both directions, since a mismatch could
    // show up one way only.
    for (const QString& a : keys)
        for (const QString& b : keys) {
            // A new hash for each pair holds only the first key, so no other spelling can answer
            // for it.
            TqmHash<int> hash;
            int v = 0;
            hash.Add(a, &v);
            // The expected answer comes from CompareKeys and not from a fixed list, so the test
            // demands agreement between lookup and comparison, whichever letters count as equal.
            EXPECT_EQ(hash.Exists(b), qmHashDetail::CompareKeys(a, b) == 0)
                << a.toStdString() << " / " << b.toStdString();
        }
}
