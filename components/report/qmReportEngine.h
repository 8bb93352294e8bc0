#pragma once
// The report engine: a report definition and its chosen view become one
// statement with parameters, run read-only on the thread's session, and the
// rows go to the processor (qmReportProcessor.h) that lays the report out.
//
// The text of the statement comes only from the definition file: its FROM,
// WHERE and ORDER BY pieces and the fields' expressions. Field IDs become
// column aliases and parameter names, so each one is checked to be a plain
// identifier before it reaches the text. Every value a user chose (condition
// values, FROM macro values) is bound.
#include "qmDataSet.h"
#include "qmParameters.h"
#include "qmReportInfo.h"

#include <QString>
#include <functional>
#include <memory>

class TqmSession;
class TqmSqlDialect;
class TqmNormalReportProcessor;

// The figures of a view's rows that are filled in once the rows are read
// (TqmReportRowFigures): for each source and alias, the columns the rows
// carry for them and the figures (their columns of the alias, and the
// rows' columns they go into). A value, carried by a read to whatever
// thread runs it.
struct TqmReportRowFills {
    // A term of the rows' order, its value read in the rows' column named
    // (none: not read).
    struct OrderTerm {
        QString Expression;
        bool Descending = false;
        QString Column;
    };
    struct Fill {
        QString Source;
        QString Alias;
        QStringList Carried;
        QList<std::pair<QString, QString>> Figures;
    };
    QList<Fill> Fills;
    // The order of the statement the rows are read by, and the definition's
    // FROM text (what its terms' aliases name).
    QList<OrderTerm> Order;
    QString From;

    bool IsEmpty() const { return Fills.isEmpty(); }
    // Reads the rows (by read, on the session) and fills their figures in,
    // both as of one moment of the book.
    std::unique_ptr<TqmDataSet>
    Read(TqmSession& session, const std::function<std::unique_ptr<TqmDataSet>()>& read) const;
};

// Builds and runs the statement of a definition's current view and keeps its
// rows until the next Open or Close.
class TqmReportDatasource {
public:
    explicit TqmReportDatasource(TqmReportInfo* reportInfo = nullptr)
        : ReportInfo(reportInfo)
    {
    }

    TqmReportInfo* ReportInfo;
    const TqmDataSet* ReportDataSet() const { return m_dataSet.get(); }

    // Runs the statement of ReportInfo->CurrentReportView on the thread's
    // session and returns its rows.
    const TqmDataSet* Open();
    bool Close();

    // The whole statement of a view: the select list, the FROM text with its
    // macros bound, the WHERE clause, the GROUP BY of an aggregate view and
    // the ordering. The condition parameters are added before the FROM
    // macro parameters.
    QString GetReportSql(const TqmSqlDialect& dialect, const TqmReportViewInfo& view,
                         TqmParameters& params) const;

    // Whether a view's rows can be read a chunk at a time: plain rows (no
    // aggregate view) of a definition that names its RowKey.
    bool CanReadInChunks(const TqmReportViewInfo& view) const;
    // The figures of the view's rows its statements leave to be filled in
    // once read (a view of plain rows that neither sorts nor groups by them).
    TqmReportRowFills GetRowFills(const TqmReportViewInfo& view) const;
    // GetReportSql ordered without ties (the RowKey settles what the view's
    // ordering leaves open), so that one chunk follows on from the last.
    // wholeRead: for reading all the rows after a point, ordered the same by
    // terms that sort many rows faster where the engine has such
    // (TqmSqlDialect::FastSortTerms); a statement of a few rows keeps the
    // plain terms, by which an index may give its rows in order. The rows
    // carry their key too (QmRowKey).
    QString GetKeyedReportSql(const TqmSqlDialect& dialect, const TqmReportViewInfo& view,
                              TqmParameters& params, bool wholeRead = false) const;
    // What the report of a view's plain rows holds, counted by the book: a
    // statement for its rows, then one per summary group level (outermost
    // first) for the level's groups; each with its own parameters.
    QStringList GetCountSqls(const TqmSqlDialect& dialect, const TqmReportViewInfo& view,
                             QList<TqmParameters>& params) const;

    // Its pieces.
    QString GetSelectSql(const TqmReportViewInfo& view) const;
    // A column of the select list: the field's expression, its alias, the
    // total it takes in an aggregate view (ageNone: none) and whether the
    // view groups by it; FirstOfField is false for a field's extra unit
    // columns.
    struct SelectColumn {
        QString Expr;
        QString Alias;
        TqmAggregate Aggregate = TqmAggregate::ageNone;
        bool GroupedBy = false;
        bool FirstOfField = true;
    };
    QList<SelectColumn> GetSelectColumns(const TqmReportViewInfo& view) const;
    // The FROM text with its macros bound and the WHERE clause.
    QString GetFromWhereSql(const TqmSqlDialect& dialect, const TqmReportViewInfo& view,
                            TqmParameters& params) const;
    QString GetFromSql(const TqmReportViewInfo& view, TqmParameters& params) const;
    QString GetConditionSql(const TqmSqlDialect& dialect, const TqmReportViewInfo& view,
                            TqmParameters& params) const;
    // Empty when every column of the view is aggregated: a GROUP BY with
    // nothing after it is no statement at all.
    QString GetGroupSql(const TqmReportViewInfo& view) const;
    // The ordering list without "Order By"; empty when nothing orders.
    // wholeRead: the terms of GetKeyedReportSql's whole read.
    QString GetSqlOrder(const TqmReportViewInfo& view,
                        const TqmSqlDialect* wholeRead = nullptr) const;
    // Refuses (TqmException naming the field) a view that takes the first or
    // last value of a field while its rows are grouped: no engine defines
    // which row that is.
    void CheckFirstLast(const TqmReportViewInfo& view) const;

private:
    // A term of a view's order: a field's (sorted by its select expression,
    // or its column's name when its rows are grouped), or the definition's
    // own text.
    struct SortTerm {
        const TqmRptField* Field = nullptr;
        QString Text;
        QString Direction;
        bool OfDefinition = false;
    };
    // The view's order, from the first term, without the rows' key.
    QList<SortTerm> sortTerms(const TqmReportViewInfo& view) const;
    // The expressions a field's rows carry for its figures (in the order of
    // its source's Carried) and the rows' columns they are read in: a view's
    // own column where it reads the same expression, else one of their own.
    QList<std::pair<QString, QString>> carriedColumns(const TqmReportViewInfo& view,
                                                      const TqmRptField& field) const;
    // Whether the view reads the field as a placeholder its rows' figures
    // fill in.
    bool filledIn(const TqmReportViewInfo& view, const TqmRptField& field) const;
    // GetReportSql ordered by order (the list after "Order By"; none: empty),
    // with the columns of more (", expression As alias", or none) read too.
    QString reportSql(const TqmSqlDialect& dialect, const TqmReportViewInfo& view,
                      TqmParameters& params, const QString& order,
                      const QString& more = QString()) const;
    // The rows of an aggregate view grouped in the program on SQLite
    // (qmSqliteGroups.h); nothing when the view needs the GROUP BY statement.
    TqmDataSetPtr OpenGroupedOnSqlite(TqmSession& session, const TqmReportViewInfo& view) const;

    TqmDataSetPtr m_dataSet;
};

// Loads report definitions with the user's saved views and hands out their
// processors.
class TqmReportEngine {
public:
    // Reads the definition file and the saved views of its report; the
    // processor owns the definition. The caller picks the view
    // (CurrentReportView) and calls PrepareReport.
    static std::unique_ptr<TqmNormalReportProcessor> LoadReport(const QString& xmlFile);
    // Adds the views the users saved for the report (MyReportView) after the
    // definition's own, in the order read. A saved view that is no view
    // raises "加载我的报表定义配置[ %s ]失败" with its name.
    static void LoadMyReportView(TqmReportInfo& reportInfo);
};
