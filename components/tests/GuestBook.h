#pragma once
// The fixture table of the list tests: guests with a name, a visit time,
// an amount, a count, a rate and the stock room they belong to, beside two
// stock rooms of the book; and the keys of the rows a list shows.
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppPaths.h"
#include "qmList.h"
#include "qmSession.h"

inline void CreateGuestTable(TqmSession& s)
{
    s.Execute("CREATE TABLE Guest (GuestID VARCHAR(20) NOT NULL PRIMARY KEY, "
              "Name VARCHAR(50) NOT NULL DEFAULT '', VisitDate TIMESTAMP NULL, "
              "Amount NUMERIC(19,4) NOT NULL DEFAULT 0, Visits INTEGER NOT NULL DEFAULT 0, "
              "Rate DOUBLE PRECISION NOT NULL DEFAULT 0, StockID VARCHAR(32) NOT NULL "
              "DEFAULT '')");
    s.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '主库'), "
              "('S2', '02', '酒水库')");
}

inline QStringList GuestIds(const TqmListView& view)
{
    QStringList out;
    for (int r = 0; r < view.DataSet()->RecordCount(); ++r)
        out << VarToString(view.DataSet()->ValueAt(r, "GuestID"));
    return out;
}

// A book with the guest table, and the fixture folder playing the program
// folder's parent (its Setting/List holds the fixture list).
class GuestBookFixture : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmSession& s = *TqmSession::GetSession();
        CreateGuestTable(s);
        FillGuests(s);
        TqmAppPaths::SetOverride({TestFixture(QStringLiteral("list/bin")), QString(), false});
    }
    void TearDown() override
    {
        TqmAppPaths::ClearOverride();
        TestBookFixture::TearDown();
    }
    virtual void FillGuests(TqmSession& s) = 0;
};
