#pragma once
// TqmDataSet: the rows of one query, held in memory and owned by the caller.
//
// Columns have case-insensitive names and a type; values keep their type on
// both engines (money as TqmCurrency, date-times as QDateTime, flags as
// integers 0/1, NULL distinct from the empty text). Every row keeps its
// original values beside the current ones and a state, so a caller can edit
// the rows and write the changes back in one batch.
#include "qmCurrency.h"
#include "qmException.h"
#include "qmFunc.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <source_location>

struct TqmColumn {
    QString Name;
    TqmFieldType DataType = TqmFieldType::String;
};

enum class TqmRowState { Unchanged, Inserted, Modified, Deleted };

// How a write-back treats rows that other stations wrote meanwhile.
enum class TqmWriteMode {
    // Refuses the batch when a changed or deleted row no longer holds its
    // original values (TqmConcurrencyException); an inserted key that exists
    // is the database's error.
    Checked,
    // Stores the rows as they stand: inserted and changed rows are written
    // over whatever has their key, deleted rows go if they are still there.
    // For stores where the last write wins, such as settings.
    LastWriteWins,
};

class TqmSession;

class TqmDataSet {
public:
    // What the current row is doing between Edit/Append and Post/Cancel.
    enum class EditState { Browse, Edit, Insert };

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
    // Moving away from a row being edited posts it first.
    void First()
    {
        postIfEditing();
        m_cursor = 0;
    }
    void Last()
    {
        postIfEditing();
        m_cursor = RecordCount() - 1;
    }
    void Next()
    {
        postIfEditing();
        if (m_cursor < RecordCount())
            ++m_cursor;
    }
    void Prior()
    {
        postIfEditing();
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
    // The value the current row had when it was read (or last written back).
    QVariant OldValue(const QString& field) const;
    // Sets a value of a visible row as if it had been read so (a figure the
    // program works out for rows it read): no change is noted, and a
    // read-only dataset takes it too.
    void SetReadValue(int row, int column, const QVariant& value);

    // ---- editing (a read-only dataset refuses all of it)

    EditState State() const { return m_editState; }
    // The current row into editing; Post keeps the changes, Cancel drops them.
    void Edit();
    // A new row at the end, all NULL, made the current row.
    void Append();
    // Sets a field of the current row; a row being browsed goes into Edit.
    void SetValue(const QString& field, const QVariant& value);
    void SetValue(int column, const QVariant& value);
    // Sets a field of a visible row directly (grids): edits and posts at once.
    void SetValueAt(int row, int column, const QVariant& value);
    void Post();
    void Cancel();
    // Deletes the current row; a row appended since the last write-back just
    // goes away.
    void Delete();

    // The state of the current row.
    TqmRowState RowState() const;
    // Whether any row was inserted, changed or deleted since the last write-back.
    bool HasChanges() const;
    // Makes the current values the original ones and forgets deleted rows.
    void AcceptChanges();
    // Drops every change since the last write-back.
    void CancelChanges();

    // Writes the inserted, changed and deleted rows to one base table keyed by
    // keyFields: deletes, then updates, then inserts, inside the session's
    // transaction (one of its own when none is open). An update or delete is
    // checked against the row's key and the original values of the columns it
    // changes; a row that matches nothing refuses the whole batch
    // (TqmConcurrencyException). Only the table's own columns are written,
    // never a row version. The rows count as saved, as they were written,
    // once the transaction commits: edits made after the write-back stay
    // changes for the next one.
    // from: the place in the code that writes, which the statements carry
    // (TqmStatementRun).
    void UpdateBatch(TqmSession& session, const QString& table, const QStringList& keyFields,
                     TqmWriteMode mode = TqmWriteMode::Checked,
                     std::source_location from = std::source_location::current());

    // Columns that the database keeps by itself and a write-back never touches.
    static bool IsRowVersionColumn(const QString& name);

protected:
    struct Row {
        QVariantList original;
        QVariantList current;
        TqmRowState state = TqmRowState::Unchanged;
        quint64 id = 0; // stays with the row while other rows come and go
        // An inserted row taken out again (Delete, Cancel): it stays in place,
        // so that no other row moves, until the next write-back or
        // CancelChanges sweeps it away. It is neither visible nor a change.
        bool dropped = false;
    };
    // A row as a write-back sent it to the database.
    struct WrittenRow {
        quint64 id;
        TqmRowState state;
        QVariantList values;
    };
    Row newRow(QVariantList original, QVariantList current, TqmRowState state);
    // Makes exactly the written rows saved: what was edited after the
    // write-back stays a change for the next one.
    void acceptWritten(const QList<WrittenRow>& written);
    // Makes every row saved as it stands (a write-back that committed at once).
    void acceptAll();
    const Row& currentRow() const;
    Row& currentRowForEdit();
    void rebuildVisible();
    // Takes the visible row at the cursor out of the visible rows: at either
    // end of the list nothing else moves; in the middle the indexes after it
    // move down by one, a plain memory move.
    void hideCurrent();
    // Removes the dropped and the deleted rows (when withDeleted) from m_rows.
    void sweep(bool withDeleted);
    void checkWritable() const;
    void postIfEditing();

    EditState m_editState = EditState::Browse;
    QVariantList m_editBackup; // the row's values when Edit began
    // Lets a write-back accept its changes when the transaction commits, even
    // though the dataset may be gone by then.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

    QList<TqmColumn> m_columns;
    QList<Row> m_rows;
    quint64 m_nextRowId = 0;
    // Indexes into m_rows of the rows that are neither deleted nor dropped,
    // in m_rows's order. Appending and deleting update it in place rather than
    // rebuild it, so that each costs the same however many rows there are.
    QList<int> m_visible;
    int m_cursor = 0;
    bool m_readOnly = false;
};

using TqmDataSetPtr = std::unique_ptr<TqmDataSet>;

// A write-back refused because another station changed or deleted the row.
class TqmConcurrencyException : public TqmException {
public:
    using TqmException::TqmException;
};

// The message of that refusal, naming the table whose row changed; the saves
// that compare a row version say it in the same words.
QString TqmConcurrentChangeMessage(const QString& table);
