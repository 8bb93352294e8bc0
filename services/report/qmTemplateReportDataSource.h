#pragma once
// The data sources of the three receipt-width daily summaries of the report
// hub. Each reads its figures for the period the user chose (the definition's
// condition field "DocDate") on the calling thread's session, every value
// bound, and hands the template filler its static cells and row sets. Money
// is added and shown from the fixed-point type.
#include "qmCurrency.h"
#include "qmSqliteGroups.h"
#include "qmTemplateReportInfo.h"

#include <QString>
#include <memory>

class TqmSession;

// What the three have in common: the print time, the period and its cells,
// and the money texts.
class TqmDailyReportDatasource : public TtpReportDatasource {
public:
    // The text shown when the period is left empty: no statement can be
    // limited by it, so none is run.
    static QString EmptyPeriodText();

    // _CRY + "#,##0.00": totals and figures.
    static QString Money(TqmCurrency value);
    // "#,##0.00": amounts inside rows.
    static QString RowMoney(TqmCurrency value);
    // _CRY + "0.00": the card difference, without thousands groups.
    static QString PlainMoney(TqmCurrency value);
    // A quantity as a plain number ("3", "2.5").
    static QString Quantity(double value);

protected:
    // New data titled with the definition's name and stamped with the time.
    std::unique_ptr<TtpReportData> BeginData(TtpTemplateReportInfo* reportInfo);
    // The period's condition on a column ("DB.DocDate"), its values added to
    // params; throws EmptyPeriodText when no period is chosen.
    QString Period(const QString& fieldExpr, TqmParameters& params, int firstNumber = 0) const;
    // "期间类型", "开始时间" and "结束日期".
    void AddPeriodCells(TtpReportData& data) const;
    TqmSession& Session() const;
};

// 营业综合统计报表(小票): takings, payments, discounts, returns and
// stored-value cards.
class TZhongHeTongjiDatasource : public TqmDailyReportDatasource {
public:
    std::unique_ptr<TtpReportData> GetReportData(TtpTemplateReportInfo* reportInfo) override;

private:
    // The refunds after checkout given in the period.
    TqmCurrency FReturnAmount;
};

// 营业收入成本利润报表(小票): income, dishes and purchases by category,
// profit.
class TYingyeLirenDatasource : public TqmDailyReportDatasource {
public:
    std::unique_ptr<TtpReportData> GetReportData(TtpTemplateReportInfo* reportInfo) override;

private:
    // Signed plus received: what the profit is counted from.
    TqmCurrency FIncomeAmt;
};

// 菜品分类明细汇总(小票): each category's row, then its dishes, in their
// smallest unit after returns.
class TDiningProductDatasource : public TqmDailyReportDatasource {
public:
    std::unique_ptr<TtpReportData> GetReportData(TtpTemplateReportInfo* reportInfo) override;

    // The two grouped halves (categories, dishes) and their parameters for a
    // period (and categories) as the definition's condition fields hold them.
    QList<TqmGroupedSelect> DishSelects(TtpTemplateReportInfo* reportInfo, TqmParameters& params);
    // Their UNION ALL statement as one text; the benchmark runs it alone.
    QString DishStatement(TtpTemplateReportInfo* reportInfo, TqmParameters& params);
    // "T.Code, T.Flag, T.ProductName": each category, then its dishes.
    static QString DishOrder();
    // The rows the statement gives, from the lines added up per dish and
    // unit first (on SQLite in the program).
    TqmDataSetPtr ReadDishes(TtpTemplateReportInfo* reportInfo);

private:
    // The settled bills' lines of the period, after "FROM DiningBillLine BL
    // JOIN DiningBill B".
    QString LinesWhere(TqmParameters& params) const;
    // The categories asked for, over P.CategoryID; empty for every one.
    QString CategoryCondition(TqmParameters& params) const;
};

// The data source of a template report definition file, by its file name
// (any letter case); the base, which has no data, for any other file.
TtpReportDatasourceClass TemplateReportDatasourceClass(const QString& reportFile);
