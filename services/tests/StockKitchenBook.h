#pragma once
// What the stock tests of a kitchen and its bar stand on: a clerk (U1) at
// the bar's station (PS1, its room C) in shift SH1, the costs run by hand
// unless a test starts the cost thread, the kitchen (K), the bar (C) and the
// main store (A), two tables of the hall; each test adds its goods. The
// documents as their windows save them, and a table's order and its payment
// as the till makes them.
#include "BookStatements.h"
#include "TestBook.h"
#include "TillCheckout.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmCurrency.h"
#include "qmSession.h"

#include <QList>
#include <QPair>
#include <tuple>
#include <vector>

class StockKitchenBook : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_saved = {env->UserLoginID, env->LocalPosSiteID, env->WorkShiftID};
        m_autoCalc = env->IsAutoCalcCost;
        env->IsAutoCalcCost = false;
        env->UserLoginID = QStringLiteral("U1");
        env->LocalPosSiteID = QStringLiteral("PS1");
        env->WorkShiftID = QStringLiteral("SH1");
        for (const char* sql :
             {"INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES ('U1', 'u1', '王会计')",
              "INSERT INTO Stock (StockID, Code, Name) VALUES ('K', '01', '厨房'),"
              " ('C', '02', '吧台'), ('A', '03', '主仓')",
              "INSERT INTO PosSite (PosSiteID, Code, Name, StockID) VALUES ('PS1', '01', '吧台',"
              " 'C')",
              "INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
              " VALUES ('TT1', '01', '大厅', 4)",
              "INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
              " VALUES ('T1', 'T1', 'T1', 'TT1'), ('T2', 'T2', 'T2', 'TT1')"})
            BookStatements::exec(QString::fromUtf8(sql));
    }

    void TearDown() override
    {
        TCostCalcTaskThread::Stop();
        if (TqmAppEnv* env = TqmAppEnv::getAppEnv(); env && !m_saved.empty()) {
            env->UserLoginID = m_saved[0];
            env->LocalPosSiteID = m_saved[1];
            env->WorkShiftID = m_saved[2];
            env->IsAutoCalcCost = m_autoCalc;
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // The goods of the readers' tests: 鸡肉 in 两 (its smallest unit) and 斤
    // of ten, 啤酒 in bottles and crates of twelve, raw goods of one category.
    static void AddChickenAndBeer()
    {
        for (const char* sql :
             {"INSERT INTO ProductCategory (CategoryID, Code, Name, ProductType)"
              " VALUES ('PC1', '01', '原料', 'RAW_PRODUCT')",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
              " IsStockControl, ProductType, CategoryID) VALUES ('M1', '11', '鸡肉', 'M1J', 'M1L',"
              " 1, 'RAW_PRODUCT', 'PC1'), ('M2', '12', '啤酒', 'M2P', 'M2P', 1, 'RAW_PRODUCT',"
              " 'PC1')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
              " ('M1L', 'M1', '两', 1, 1, 0), ('M1J', 'M1', '斤', 10, 0, 1),"
              " ('M2P', 'M2', '瓶', 1, 1, 1), ('M2X', 'M2', '箱', 12, 0, 0)"})
            BookStatements::exec(QString::fromUtf8(sql));
    }

    // A document of one kind typed now: its header fields and its goods
    // lines (product, unit, quantity); its key. A key given types the
    // document again.
    template <class Head, class Lines, class Save>
    static QString save(Head head, Lines lines, Save saveIt, const QString& entryType,
                        const QString& key, const QList<QPair<QString, QVariant>>& fields,
                        const QList<std::tuple<QString, QString, double>>& goods,
                        const QString& id = QString())
    {
        TqmDataSetPtr h = head(id);
        TqmDataSetPtr l = lines(id);
        if (h->IsEmpty())
            h->Append();
        else
            h->Edit();
        for (const auto& [field, value] : fields)
            h->SetValue(field, value);
        h->Post();
        for (l->First(); !l->Eof();)
            l->Delete();
        for (const auto& [product, unit, quantity] : goods) {
            l->Append();
            l->SetValue("ProductID", product);
            l->SetValue("UnitID", unit);
            l->SetValue("Quantity", quantity);
            l->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(12)));
            l->Post();
        }
        EXPECT_TRUE(saveIt(h.get(), l.get(), entryType, nullptr));
        h->First();
        return h->AsString(key);
    }

    // A bill at the table with its dishes (product, portions) ordered now: a
    // dish of the recipe D1 by the portion, any other goods by the bottle.
    static QString order(const QString& table, const QList<QPair<QString, double>>& dishes)
    {
        using BookStatements::exec;
        using BookStatements::s;
        const QString billID = s().GetEntityNextID("DiningBill");
        double total = 0;
        for (const auto& [product, portions] : dishes) {
            exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
                 " DiningTime, Price, Discount, DiscountPrice, Quantity, Amount, DiningTableID)"
                 " VALUES (:L, :B, :P, :U, 'JI_QI', :At, 10, 10, 10, :Q, :A, :T)",
                 TqmParameters()
                     .Add("L", s().GetEntityNextID("DiningBillLine"))
                     .Add("B", billID)
                     .Add("P", product)
                     .Add("U", product == "D1" ? "D1U" : product + "P")
                     .Add("At", TqmClock::Now())
                     .Add("Q", portions)
                     .Add("A", 10 * portions)
                     .Add("T", table));
            total += 10 * portions;
        }
        exec("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, EntryTypeID, StatusID,"
             " TableID, Persons, ExpendAmount, PayableAmount) VALUES (:ID, :No, :At, :At,"
             " 'DINING_BILL', 'BILL_STATUS', :T, 2, :A, :A)",
             TqmParameters()
                 .Add("ID", billID)
                 .Add("No", "XS" + billID)
                 .Add("At", TqmClock::Now())
                 .Add("T", table)
                 .Add("A", total));
        return billID;
    }

    // The bill settled now, in cash.
    static void pay(const QString& billID) { EXPECT_EQ(SettleInCash(billID), QString()); }

    std::vector<QString> m_saved;
    bool m_autoCalc = false;
};
