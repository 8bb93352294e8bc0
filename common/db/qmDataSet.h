#pragma once
// TqmDataSet: the rows of one query, held in memory and owned by the caller.
//
// Columns have case-insensitive names and a type; values keep their type on
// both engines (money as TqmCurrency, date-times as QDateTime, flags as
// integers 0/1, NULL distinct from the empty text). Every row keeps its
// original values beside the current ones and a state, so a caller can edit
// the rows and write the changes back in one batch.
#include "qmCurrency.h"
#include "qmFunc.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

struct TqmColumn {
    QString Name;
    TqmFieldType DataType = TqmFieldType::String;
};

enum class TqmRowState { Unchanged, Inserted, Modified, Deleted };

class TqmDataSet {
public:
    TqmDataSet() = default;
    TqmDataSet(QList<TqmColumn> columns, QList<QVariantList> rows, bool readOnly = false);

    bool ReadOnly() const { return m_readOnly; }

    // Columns
    int FieldCount() const { return static_cast<int>(m_columns.size()); }
    const TqmColumn& Column(int index) const { return m_columns.at(index); }
    const QList<TqmColumn>& Columns() const { return m_columns; }
    // The column of that name, letter case ignored; -1 when absent.
    int FindField(const QString& name) const;
    // Like FindField, but an unknown name is an error.
    int FieldIndex(const QString& name) const;

    // Rows that are not deleted, and navigation over them.
    int RecordCount() const { return static_cast<int>(m_visible.size()); }
    bool IsEmpty() const { return m_visible.isEmpty(); }
    void First() { m_cursor = 0; }
    void Last() { m_cursor = RecordCount() - 1; }
    void Next()
    {
        if (m_cursor < RecordCount())
            ++m_cursor;
    }
    void Prior()
    {
        if (m_cursor >= 0)
            --m_cursor;
    }
    bool Eof() const { return m_cursor >= RecordCount() || IsEmpty(); }
    bool Bof() const { return m_cursor <= 0; }
    // 1-based record number of the current row; 0 when there is none.
    int RecNo() const { return (m_cursor >= 0 && m_cursor < RecordCount()) ? m_cursor + 1 : 0; }
    void SetRecNo(int recNo);
    // Moves to the first row whose fields equal the values (texts compared
    // without regard to letter case when caseInsensitive); false leaves the
    // current row where it was.
    bool Locate(const QStringList& fields, const QVariantList& values,
                bool caseInsensitive = false);

    // Values of the current row.
    QVariant Value(const QString& field) const { return Value(FieldIndex(field)); }
    QVariant Value(int column) const;
    QString AsString(const QString& field) const { return VarToString(Value(field)); }
    int AsInteger(const QString& field) const { return VarToInt(Value(field)); }
    double AsFloat(const QString& field) const { return VarToDouble(Value(field)); }
    bool AsBoolean(const QString& field) const { return VarToBoolean(Value(field)); }
    TqmCurrency AsCurrency(const QString& field) const { return VarToCurrency(Value(field)); }
    QDateTime AsDateTime(const QString& field) const { return VarToDateTime1(Value(field)); }
    bool IsNull(const QString& field) const { return VarIsNullEmpty(Value(field)); }

    // Values by visible row, for models and loops that do not move the cursor.
    QVariant ValueAt(int row, int column) const;
    QVariant ValueAt(int row, const QString& field) const
    {
        return ValueAt(row, FieldIndex(field));
    }

protected:
    struct Row {
        QVariantList original;
        QVariantList current;
        TqmRowState state = TqmRowState::Unchanged;
    };
    const Row& currentRow() const;
    void rebuildVisible();

    QList<TqmColumn> m_columns;
    QList<Row> m_rows;
    QList<int> m_visible; // indexes into m_rows of the rows that are not deleted
    int m_cursor = 0;
    bool m_readOnly = false;
};

using TqmDataSetPtr = std::unique_ptr<TqmDataSet>;
