#pragma once
// The list engine: TqmList is the control every definition-driven list
// window places on its form. Given a list definition (qmListInfo.h) it builds
// a read-only grid with one column per defined column and fills it with a
// SELECT assembled from the definition, its current conditions, a keyword and
// the window's own filters. TqmListView is the half without widgets of its
// own: it builds and runs the statements, holds the rows and answers the
// window's questions about the focused row.
//
// Sorting is done by the database (a header click reloads with ORDER BY).
// A load reads the rows the grid's screen can show, and the rest of the
// first page once those are on the screen; further pages are read as the
// grid scrolls to them (or a caller asks for a row further on), and the
// footer sums once the first rows are shown, so a list of a busy year opens
// at once and holds only the rows it has shown.
// The keyword is bound, never pasted: its quotes and wildcards are plain
// characters. A statement that fails leaves the rows shown and raises the
// session's error.
#include "qmDataSet.h"
#include "qmListInfo.h"
#include "qmParameters.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>

class TqmSqlDialect;
class TqmListRows;

// The rows of a list as the grid shows them: formatted by the select type of
// each column, numbered in the row header.
class TqmListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Rows read from the book and handed to the view per fetch.
    static constexpr int kPageSize = 1000;
    // Where further rows come from once those of the dataset are shown:
    // whether the book may hold more, and reading the next page of them into
    // the dataset (false when it held none).
    struct TRowSource {
        std::function<bool()> HasMore;
        std::function<bool()> ReadMore;
    };
    void SetRowSource(TRowSource source) { m_source = std::move(source); }

    explicit TqmListModel(QObject* parent = nullptr);

    void SetListInfo(const TqmListInfo* info);
    // Replaces the rows; the model does not own the dataset.
    void SetDataSet(const TqmDataSet* dataSet);
    const TqmDataSet* DataSet() const { return m_dataSet; }
    void SetCurrentRow(int row);
    // The value of a row in the dataset column that a list column shows.
    QVariant RawValue(int row, int column) const;
    // The text a column shows for a value.
    QString DisplayText(int column, const QVariant& value) const;
    Qt::Alignment ColumnAlignment(int column) const;
    // The text colour a list window gives a cell from its row's values (a
    // bill's status); an invalid colour leaves the column's own.
    using TRowTextColor = std::function<QColor(int row, int column)>;
    void SetRowTextColor(TRowTextColor rowTextColor);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    // The select type of a list column (what its cells show).
    TqmFieldType columnType(int column) const;

    const TqmListInfo* m_info = nullptr;
    const TqmDataSet* m_dataSet = nullptr;
    QList<int> m_fieldIndex; // dataset column of each list column
    // The select type of each list column, looked up once per load rather
    // than for every cell painted.
    QList<TqmFieldType> m_types;
    TRowTextColor m_rowTextColor;
    TRowSource m_source;
    int m_fetched = 0;
    int m_currentRow = -1;
    // The fonts the model hands out, made once: a font made afresh for every
    // cell and row number is looked up in the font database again each time.
    QFont m_boldGridFont;
    QFont m_rowNumberFont;
    QFont m_currentRowNumberFont;
};

class TqmListView : public QObject {
    Q_OBJECT
public:
    explicit TqmListView(QTableView* gridView, QObject* parent = nullptr);
    ~TqmListView() override;

    // Attaches the definition (not owned) and sets up the grid's columns.
    bool CreateView(TqmListInfo* info);
    TqmListInfo* ListInfo() const { return m_info; }
    QTableView* GridView() const { return m_gridView; }
    TqmListModel* Model() const { return m_model; }

    QString Keyword;
    // SQL conditions of the window, added with And and with Or. Their values
    // travel in FilterParams, never pasted into the text.
    QString AndFilterWhere;
    QString OrFilterWhere;
    TqmParameters FilterParams;

    // The statement of the rows and of the footer sums, with their
    // parameters; the summary statement is empty without summaries.
    QString BuildSelectSql(const TqmSqlDialect& dialect, TqmParameters& params) const;
    QString BuildSummarySql(const TqmSqlDialect& dialect, TqmParameters& params) const;
    // The statement of the first page LoadData reads: the rows in an order
    // without ties, limited to a page.
    QString BuildFirstPageSql(const TqmSqlDialect& dialect, TqmParameters& params) const;
    // The keyword condition alone (empty without keyword or keyword columns).
    QString KeywordSql(const TqmSqlDialect& dialect, TqmParameters& params) const;

    // Reads the first rows on the thread's session and shows them: as many
    // as the grid's screen shows (a whole page without a grid), the rest of
    // the page once the grid has painted them or a caller needs them. The
    // footer sums follow when asked for (SummaryDataSet). A failing statement
    // raises TqmSessionException and leaves the rows that were shown.
    bool LoadData();
    // Whether the book may hold rows after those read so far.
    bool HasMoreRows() const { return m_more; }
    // Reads the next page after the rows read so far (the rest of the first
    // page after the first rows); false when there was none. Raises the
    // session's error.
    bool ReadMoreRows();
    // Reads every row that is left (an export, a search through all rows).
    void ReadAllRows();
    bool Search(const QString& keyword, const QString& andFilterWhere,
                const QString& orFilterWhere);
    // Reloads and keeps the focused row (by key) and the top row.
    bool Refresh();
    // Focuses the row whose primary-key value reads as key; false when no
    // row has it.
    bool LocateKey(const QString& key);

    // The value of the focused row in the column bound to that field name;
    // Null without a focused row or such a column.
    QVariant GetSelectedRecordItemValue(const QString& name) const;
    // Moves to the next (previous) row and returns its key as text; eof
    // (bof) tells whether it is the last (first) row. At the end nothing
    // moves and the current key is returned again with the flag set.
    QString GotoNext(bool& eof);
    QString GotoPrev(bool& bof);

    // The rows read so far (ReadAllRows for every row).
    const TqmDataSet* DataSet() const;
    // The footer sums of the rows loaded, read at the first call after a
    // load; null for a definition without sums. Raises the session's error.
    const TqmDataSet* SummaryDataSet() const;
    // Whether the sums of the rows loaded were read (or there are none).
    bool SummaryRead() const { return m_summaryRead; }

    // The columns the grid is sorted by, in the order the user chose them.
    struct SortItem {
        int column;
        Qt::SortOrder order;
    };
    const QList<SortItem>& SortColumns() const { return m_sort; }
    void SetSortColumns(const QList<SortItem>& sort);

signals:
    void DataLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How many rows a load reads before it shows them.
    int firstRows() const;
    // The rest of the first page, once the grid has painted its first rows.
    void readRestOfFirstPage(int load);
    void onHeaderClicked(int section);
    void onCurrentChanged(const QModelIndex& current);
    // Makes the row-number header wide enough for the number.
    void widenRowNumbers(int number);
    QString fromAndWhere(const TqmSqlDialect& dialect, TqmParameters& params) const;
    int currentRow() const;
    void setCurrentRow(int row);
    QString keyText(int row) const;
    QString buildSelectSql(const TqmSqlDialect& dialect, TqmParameters& params,
                           bool tieBreak) const;
    // Reads rows until the dataset holds the row (0-based), or none are left.
    void readUpTo(int row);

    QPointer<QTableView> m_gridView;
    TqmListModel* m_model;
    TqmListInfo* m_info = nullptr;
    std::unique_ptr<TqmListRows> m_dataSet;
    // The statement of the rows loaded, ordered to the last column so that
    // its pages follow on, and whether it may hold more.
    QString m_pageSql;
    TqmParameters m_pageParams;
    bool m_more = false;
    // The loads so far, and whether the last one still waits for the grid
    // to paint its first rows before it reads the rest of its first page.
    int m_loads = 0;
    bool m_restWaitsForPaint = false;
    // The statement of their footer sums, run when first asked for.
    QString m_sumSql;
    TqmParameters m_sumParams;
    mutable TqmDataSetPtr m_summary;
    mutable bool m_summaryRead = true;
    QList<SortItem> m_sort;
};

class TqmListFooter;

class TqmList : public QWidget {
    Q_OBJECT
public:
    explicit TqmList(QWidget* parent = nullptr);
    ~TqmList() override;

    // The definition relative to the program folder, as
    // "..\Setting\List\StockList.xml".
    QString XmlConfigFile;

    // Reads the definition, builds the grid and loads the rows; errors of
    // each step reach the caller. Nothing happens without XmlConfigFile.
    void Load();
    // The same from a definition's full path.
    void LoadFromFile(const QString& path);

    QTableView* ListGrid() const { return m_grid; }
    TqmListView* ListView() const { return m_view; }
    TqmListInfo* ListInfo() const { return m_info.get(); }
    QWidget* Footer() const;

private:
    void buildGrid();

    std::unique_ptr<TqmListInfo> m_info;
    QTableView* m_grid;
    TqmListView* m_view;
    TqmListFooter* m_footer;
};
