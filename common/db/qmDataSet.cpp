/*
 * Keeps the rows of a query in memory, lets one row at a time be edited, and writes the outcome
 * back to a table as SQL. The cursor counts positions in m_visible, whose entries are indexes into
 * m_rows, so a deleted or dropped row leaves view at once but stays stored for a while. Edit or
 * Append opens the current row, and Post or Cancel closes it; moving the cursor or writing back
 * posts an open edit first. UpdateBatch turns row states into prepared statements, and then
 * acceptAll or acceptWritten makes the written values the new originals, depending on who owns the
 * transaction.
 */
#include "qmDataSet.h"

#include "qmException.h"
#include "qmSession.h"

#include <QHash>
#include <QSet>
#include <optional>

TqmDataSet::TqmDataSet(QList<TqmColumn> columns, QList<QVariantList> rows, bool readOnly)
    : m_columns(std::move(columns))
    , m_readOnly(readOnly)
{
    // Each row starts with the same list as original and current; Qt shares the data until one of
    // them is changed.
    m_rows.reserve(rows.size());
    for (QVariantList& values : rows)
        m_rows.append(newRow(values, values, TqmRowState::Unchanged));
    rebuildVisible();
}

// Ids start at 1 and are not reused within a dataset. acceptWritten relies on that to find a row
// again after others have been removed.
TqmDataSet::Row TqmDataSet::newRow(QVariantList original, QVariantList current, TqmRowState state)
{
    return Row{std::move(original), std::move(current), state, ++m_nextRowId};
}

int TqmDataSet::FindField(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TqmDataSet::FieldIndex(const QString& name) const
{
    const int i = FindField(name);
    if (i < 0)
        throw TqmException(QStringLiteral("数据集中没有字段 [%1]").arg(name));
    return i;
}

// Out-of-range numbers are clamped: with 3 records, 0 gives the first row, while 4 or more puts
// the cursor at 3, which is Eof.
void TqmDataSet::SetRecNo(int recNo)
{
    postIfEditing();
    m_cursor = qBound(0, recNo - 1, RecordCount());
}

// Scans from the first visible row, not from the cursor. The field names are resolved before the
// scan, so an unknown one throws with the cursor unmoved.
bool TqmDataSet::Locate(const QStringList& fields, const QVariantList& values, bool caseInsensitive)
{
    postIfEditing();
    QList<int> columns;
    for (const QString& f : fields)
        columns.append(FieldIndex(f));
    for (int r = 0; r < RecordCount(); ++r) {
        bool match = true;
        for (int i = 0; i < columns.size() && match; ++i) {
            const QVariant have = ValueAt(r, columns[i]);
            // A value missing from a short list comes back as an invalid QVariant and is compared
            // like NULL, and NULL matches only NULL.
            const QVariant want = values.value(i);
            if (VarIsNullEmpty(have) || VarIsNullEmpty(want))
                match = VarIsNullEmpty(have) && VarIsNullEmpty(want);
            else if (have.typeId() == QMetaType::QString || want.typeId() == QMetaType::QString)
                match = VarToString(have).compare(VarToString(want), caseInsensitive
                                                                         ? Qt::CaseInsensitive
                                                                         : Qt::CaseSensitive) == 0;
            else
                match = have == want;
        }
        if (match) {
            m_cursor = r;
            return true;
        }
    }
    return false;
}

// All access to the current row passes through here, so an empty dataset, or a cursor before the
// first or past the last row, ends in an exception and not in a bad index.
const TqmDataSet::Row& TqmDataSet::currentRow() const
{
    if (m_cursor < 0 || m_cursor >= RecordCount())
        throw TqmException(QStringLiteral("数据集没有当前记录"));
    return m_rows[m_visible[m_cursor]];
}

QVariant TqmDataSet::Value(int column) const
{
    return currentRow().current.value(column);
}

QVariant TqmDataSet::ValueAt(int row, int column) const
{
    return m_rows.at(m_visible.at(row)).current.value(column);
}

// Works without checkWritable and without opening an edit, so the cursor and the edit state stay
// as they are.
void TqmDataSet::SetReadValue(int row, int column, const QVariant& value)
{
    Row& r = m_rows[m_visible.at(row)];
    if (column < 0 || column >= r.current.size())
        throw TqmException(QStringLiteral("数据集中没有第 %1 列").arg(column));
    r.current[column] = value;
    // Both copies take the value, so a later Post finds no difference in this column. A row
    // already changed keeps its original, which the next write-back compares with the database.
    if (r.state == TqmRowState::Unchanged)
        r.original[column] = value;
}

// Needed after anything that removes or reorders entries of m_rows, because the stored indexes
// then point at other rows.
void TqmDataSet::rebuildVisible()
{
    m_visible.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].state != TqmRowState::Deleted && !m_rows[i].dropped)
            m_visible.append(i);
}

// Only the index goes; the caller marks the row first and then corrects the cursor, which may now
// be one past the end.
void TqmDataSet::hideCurrent()
{
    // QList takes an element off either end without moving the others.
    m_visible.removeAt(m_cursor);
}

// Shifts the rows behind the removed ones, so callers must run rebuildVisible before the visible
// indexes are used again.
void TqmDataSet::sweep(bool withDeleted)
{
    m_rows.removeIf([withDeleted](const Row& row) {
        return row.dropped || (withDeleted && row.state == TqmRowState::Deleted);
    });
}

// ---------------------------------------------------------------------------
// Editing

void TqmDataSet::checkWritable() const
{
    if (m_readOnly)
        throw TqmException(QStringLiteral("数据集是只读的，不能修改"));
}

// Reuses the cursor check of currentRow; the cast only takes away the const which that method
// adds.
TqmDataSet::Row& TqmDataSet::currentRowForEdit()
{
    return const_cast<Row&>(currentRow());
}

QVariant TqmDataSet::OldValue(const QString& field) const
{
    return currentRow().original.value(FieldIndex(field));
}

// The backup is taken before the state changes, so when there is no current row the exception
// leaves the dataset in Browse. Calling it again during an edit keeps the first backup.
void TqmDataSet::Edit()
{
    checkWritable();
    if (m_editState != EditState::Browse)
        return;
    m_editBackup = currentRow().current;
    m_editState = EditState::Edit;
}

// The open row is posted first, since the cursor is about to leave it.
void TqmDataSet::Append()
{
    checkWritable();
    postIfEditing();
    const QVariantList empty(m_columns.size());
    m_rows.append(newRow(empty, empty, TqmRowState::Inserted));
    // The new row is last in m_rows, so adding its index at the end keeps m_visible in ascending
    // order without a rebuild.
    m_visible.append(static_cast<int>(m_rows.size()) - 1);
    m_cursor = RecordCount() - 1;
    // No backup is needed, because Cancel takes an appended row away as a whole.
    m_editBackup.clear();
    m_editState = EditState::Insert;
}

void TqmDataSet::SetValue(const QString& field, const QVariant& value)
{
    SetValue(FieldIndex(field), value);
}

void TqmDataSet::SetValue(int column, const QVariant& value)
{
    checkWritable();
    // Tested before Edit is called, so a bad column number does not leave the row in editing.
    if (column < 0 || column >= m_columns.size())
        throw TqmException(QStringLiteral("数据集中没有第 %1 列").arg(column));
    if (m_editState == EditState::Browse)
        Edit();
    currentRowForEdit().current[column] = value;
}

// Borrows the cursor for one edit and puts it back, whether or not the edit succeeds.
void TqmDataSet::SetValueAt(int row, int column, const QVariant& value)
{
    // Must come before the cursor moves: Post works on the row at the cursor and would otherwise
    // judge the wrong one.
    postIfEditing();
    const int saved = m_cursor;
    m_cursor = row;
    try {
        SetValue(column, value);
        Post();
    } catch (...) {
        m_cursor = saved;
        throw;
    }
    m_cursor = saved;
}

// The state follows from comparing whole value lists, so undoing a change by hand undoes the mark
// too: 5 posted as 7 makes the row Modified, and 7 posted as 5 makes it Unchanged again. An
// Inserted row stays Inserted whatever it holds.
void TqmDataSet::Post()
{
    if (m_editState == EditState::Browse)
        return;
    Row& row = currentRowForEdit();
    if (row.state == TqmRowState::Unchanged && row.current != row.original)
        row.state = TqmRowState::Modified;
    else if (row.state == TqmRowState::Modified && row.current == row.original)
        row.state = TqmRowState::Unchanged;
    m_editBackup.clear();
    m_editState = EditState::Browse;
}

// Cancelling an edit leaves the row state alone, since only Post changes it; a row that was
// Modified before the edit is still Modified.
void TqmDataSet::Cancel()
{
    if (m_editState == EditState::Browse)
        return;
    if (m_editState == EditState::Insert) {
        currentRowForEdit().dropped = true;
        hideCurrent();
        // The cancelled row was the last visible one, so the cursor goes to the new last row, or
        // to -1 when none is left. The row that was current before Append is not returned to.
        m_cursor = qMin(m_cursor, RecordCount() - 1);
    } else {
        currentRowForEdit().current = m_editBackup;
    }
    m_editBackup.clear();
    m_editState = EditState::Browse;
}

void TqmDataSet::postIfEditing()
{
    if (m_editState != EditState::Browse)
        Post();
}

// A row the database has never seen is only dropped, while one that was read becomes Deleted and
// keeps its original key values for the DELETE statement.
void TqmDataSet::Delete()
{
    checkWritable();
    if (m_editState == EditState::Insert) {
        Cancel();
        return;
    }
    postIfEditing();
    Row& row = currentRowForEdit();
    if (row.state == TqmRowState::Inserted)
        row.dropped = true;
    else
        row.state = TqmRowState::Deleted;
    hideCurrent();
    // The cursor keeps its number, so the following row becomes current. Deleting the last of 3
    // rows moves it from 2 to 1; with no rows left it rests at 0.
    m_cursor = qMin(m_cursor, qMax(RecordCount() - 1, 0));
}

TqmRowState TqmDataSet::RowState() const
{
    return currentRow().state;
}

// An open edit counts as a change even when no value has been set yet.
bool TqmDataSet::HasChanges() const
{
    if (m_editState != EditState::Browse)
        return true;
    for (const Row& row : m_rows)
        if (row.state != TqmRowState::Unchanged && !row.dropped)
            return true;
    return false;
}

void TqmDataSet::AcceptChanges()
{
    postIfEditing();
    acceptAll();
    m_cursor = qMin(m_cursor, qMax(RecordCount() - 1, 0));
}

// Leaves the cursor alone: the swept rows were already out of m_visible, so the visible rows keep
// their numbers.
void TqmDataSet::acceptAll()
{
    sweep(true);
    for (Row& row : m_rows)
        if (row.state != TqmRowState::Unchanged) {
            row.original = row.current; // shares the values, copies none
            row.state = TqmRowState::Unchanged;
        }
    rebuildVisible();
}

// Rebuilds the list from the original values, which also brings deleted rows back in their old
// places. Ids are kept so that a write-back still waiting for its commit can find its rows.
void TqmDataSet::CancelChanges()
{
    m_editState = EditState::Browse;
    m_editBackup.clear();
    QList<Row> kept;
    for (Row& row : m_rows)
        if (row.state != TqmRowState::Inserted) // dropped rows were inserted ones
            kept.append(Row{row.original, row.original, TqmRowState::Unchanged, row.id});
    m_rows = kept;
    rebuildVisible();
    m_cursor = qMin(m_cursor, qMax(RecordCount() - 1, 0));
}

// Runs after an outer transaction commits, when the rows may have been edited, deleted or swept
// since they were sent. It compares what the database now holds with what the dataset holds and
// sets each state to the difference.
void TqmDataSet::acceptWritten(const QList<WrittenRow>& written)
{
    // Matched by id, as positions may have shifted since the write-back.
    QHash<quint64, int> at;
    for (int i = 0; i < m_rows.size(); ++i)
        at.insert(m_rows[i].id, i);
    // Removal waits until the loop is over, since taking rows out earlier would make the indexes
    // in the lookup wrong.
    QSet<quint64> gone;
    for (const WrittenRow& w : written) {
        const auto found = at.constFind(w.id);
        if (w.state == TqmRowState::Deleted) {
            if (found == at.constEnd())
                continue;
            Row& row = m_rows[*found];
            if (row.state == TqmRowState::Deleted)
                gone.insert(w.id);
            else if (row.dropped)
                gone.insert(w.id); // deleted again after the write-back: nothing left to do
            else
                row.state = TqmRowState::Inserted; // brought back: the book no longer has it
            continue;
        }
        if (found == at.constEnd() || m_rows[*found].dropped) {
            // Written, then dropped from the dataset before the commit: the
            // book has it, so it stays to be deleted by the next write-back.
            if (found == at.constEnd())
                m_rows.append(Row{w.values, w.values, TqmRowState::Deleted, w.id});
            else
                m_rows[*found] = Row{w.values, w.values, TqmRowState::Deleted, w.id};
            continue;
        }
        Row& row = m_rows[*found];
        // The written values are what the database now holds. If 7 was written and the user has
        // since typed 9, the original becomes 7 and the row stays Modified, so the next update
        // checks against 7.
        row.original = w.values;
        if (row.state != TqmRowState::Deleted)
            row.state = row.current == w.values ? TqmRowState::Unchanged : TqmRowState::Modified;
    }
    if (!gone.isEmpty())
        m_rows.removeIf([&](const Row& row) { return gone.contains(row.id); });
    // Rows dropped before the commit that the write-back never sent.
    sweep(false);
    // Deleted rows are not visible: the rows the cursor counts keep their order.
    rebuildVisible();
}

bool TqmDataSet::IsRowVersionColumn(const QString& name)
{
    return name.compare(QLatin1String("DataVersion"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("DataSynVersion"), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------
// Writing back

namespace {

// Zero rows means that the key is gone or, for an update, that a checked column no longer holds
// its original value.
void expectOneRow(int affected, const QString& table)
{
    if (affected != 1)
        throw TqmConcurrencyException(TqmConcurrentChangeMessage(table));
}

// One statement shape of a write-back: its text is built and prepared the
// first time a row needs it, and every later row of the same shape only binds
// its values, taken from the columns listed here in placeholder order.
struct BatchStatement {
    TqmSession::PreparedWrite statement;
    // (column, from the original values rather than the current ones)
    QList<std::pair<int, bool>> binds;

    // The values list belongs to the caller and is reused from row to row, which saves an
    // allocation for each statement.
    int Run(TqmSession& session, const QVariantList& current, const QVariantList& original,
            QVariantList& values) const
    {
        values.resize(binds.size());
        for (int i = 0; i < binds.size(); ++i)
            values[i] = binds[i].second ? original[binds[i].first] : current[binds[i].first];
        return session.ExecutePrepared(statement, values);
    }
};

} // namespace

QString TqmConcurrentChangeMessage(const QString& table)
{
    return QStringLiteral("数据已被其他用户修改或删除，不能保存，请刷新后重试！(%1)").arg(table);
}

// Builds SQL from the row states. Until the commit no row state or original value is altered, so
// after a failure the same changes are still there for another attempt.
void TqmDataSet::UpdateBatch(TqmSession& session, const QString& table,
                             const QStringList& keyFields, TqmWriteMode mode,
                             std::source_location from)
{
    const bool checked = mode == TqmWriteMode::Checked;
    checkWritable();
    postIfEditing();
    if (!HasChanges())
        return;
    // Placeholders can stand only for values, so table and column names go into the SQL text
    // itself. The table, key and written column names therefore pass this check first.
    TqmCheckSqlIdentifier(table);
    if (keyFields.isEmpty())
        throw TqmException(QStringLiteral("保存 %1 时没有指定主键").arg(table));
    QList<int> keys;
    for (const QString& k : keyFields) {
        TqmCheckSqlIdentifier(k);
        keys.append(FieldIndex(k));
    }
    // The table's own columns among the dataset's: joined names, computed
    // columns and the row version are never written.
    QStringList ownNames;
    for (const TqmColumn& c : m_columns)
        if (!IsRowVersionColumn(c.Name))
            ownNames.append(c.Name);
    const QStringList tableColumns = session.TableColumns(table, ownNames);
    // Holds indexes into m_columns. In the loops below i is a position in this list and indexes
    // shape, while c is the column number and indexes the row values; the two differ as soon as a
    // column is left out.
    QList<int> writable;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString& name = m_columns[i].Name;
        if (!IsRowVersionColumn(name) && tableColumns.contains(name, Qt::CaseInsensitive)) {
            TqmCheckSqlIdentifier(name);
            writable.append(i);
        }
    }
    // A key that cannot be written, such as a joined column, would make a WHERE clause the table
    // cannot answer, so it is refused before any statement runs.
    for (int k : keys)
        if (!writable.contains(k))
            throw TqmException(
                QStringLiteral("主键 %1 不是表 %2 的字段").arg(m_columns[k].Name, table));
    QList<bool> isKey(m_columns.size(), false);
    for (int k : keys)
        isKey[k] = true;

    const TqmSqlDialect& dialect = session.Dialect();
    // "K1 = :k0 AND K2 = :k1" on the original key values.
    QString keyCondition;
    // Bound from the original values, so a row whose key was edited is still found under its old
    // key.
    QList<std::pair<int, bool>> keyBinds;
    for (int k : keys) {
        if (!keyCondition.isEmpty())
            keyCondition += QStringLiteral(" AND ");
        keyCondition += m_columns[k].Name + QStringLiteral(" = :k") + QString::number(k);
        keyBinds.append({k, true});
    }
    QStringList keyNames;
    for (int k : keys)
        keyNames.append(m_columns[k].Name);

    // What sets a row's shape apart, one mark per writable column.
    QByteArray shape(writable.size(), '\0');
    // Prepared only when the first row needs it, so a batch without deletions prepares no DELETE.
    std::optional<BatchStatement> deleteStatement;
    auto deleteByKey = [&]() -> const BatchStatement& {
        if (!deleteStatement)
            deleteStatement = BatchStatement{
                session.PrepareWrite(
                    QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, keyCondition), from),
                keyBinds};
        return *deleteStatement;
    };
    QHash<QByteArray, BatchStatement> updates;
    QHash<QByteArray, BatchStatement> inserts;
    const BatchStatement* lastInsert = nullptr;
    QByteArray lastInsertShape;
    QVariantList values;

    // True when this call opened the transaction; only then does it commit or roll back here.
    // Otherwise both are left to whoever opened it.
    const bool own = session.BeginTrans();
    try {
        // Deletes go first so that their keys are free again: a row with key 5 can be deleted and
        // a new row with key 5 inserted in one batch.
        for (const Row& row : m_rows) {
            if (row.state != TqmRowState::Deleted)
                continue;
            const int affected = deleteByKey().Run(session, row.current, row.original, values);
            if (checked)
                expectOneRow(affected, table);
        }
        for (const Row& row : m_rows) {
            if (row.state != TqmRowState::Modified || !checked)
                continue;
            // 0 unchanged, 1 changed, 2 changed from NULL (checked with IS NULL).
            bool any = false;
            for (int i = 0; i < writable.size(); ++i) {
                const int c = writable[i];
                const bool originalNull = VarIsNullEmpty(row.original[c]);
                // The NULL test stands beside the comparison so that a change between NULL and a
                // value counts even if the two variants compare equal.
                if (row.current[c] == row.original[c] &&
                    VarIsNullEmpty(row.current[c]) == originalNull) {
                    shape[i] = 0;
                    continue;
                }
                // A key column gets 1 even when it was NULL, since it is matched by the key
                // condition and needs no check of its own.
                shape[i] = originalNull && !isKey[c] ? 2 : 1;
                any = true;
            }
            // Happens when only columns outside the table differ, such as a joined name; an UPDATE
            // without assignments would not be valid SQL.
            if (!any)
                continue;
            // With writable columns K, A and B, changing A from 3 to 4 and B from NULL to 9 gives
            // the shape 0, 1, 2. That sets A and B, and checks K, the old A and that B is still
            // NULL. Every row with this shape shares the statement.
            auto found = updates.constFind(shape);
            if (found == updates.constEnd()) {
                QList<std::pair<int, bool>> binds;
                QStringList sets;
                QStringList checks;
                QList<std::pair<int, bool>> checkBinds;
                for (int i = 0; i < writable.size(); ++i) {
                    if (shape[i] == 0)
                        continue;
                    const int c = writable[i];
                    sets.append(m_columns[c].Name + QStringLiteral(" = :v") + QString::number(c));
                    binds.append({c, false});
                    if (isKey[c])
                        continue;
                    checks.append(dialect.OriginalValueCondition(
                        m_columns[c].Name, m_columns[c].DataType,
                        QStringLiteral("o") + QString::number(c), shape[i] == 2));
                    // Only shape 1 has an original value to bind; for shape 2 the condition tests
                    // for NULL and takes no parameter.
                    if (shape[i] == 1)
                        checkBinds.append({c, true});
                }
                QString where = keyCondition;
                if (!checks.isEmpty())
                    where += QStringLiteral(" AND ") + checks.join(QStringLiteral(" AND "));
                // The order must follow the placeholders in the text: new values from SET, then
                // the key, then the original values. In the example above that is :v1, :v2, :k0,
                // :o1.
                binds += keyBinds;
                binds += checkBinds;
                found = updates.insert(
                    shape,
                    BatchStatement{session.PrepareWrite(
                                       QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                           .arg(table, sets.join(QStringLiteral(", ")), where),
                                       from),
                                   binds});
            }
            expectOneRow(found->Run(session, row.current, row.original, values), table);
        }
        // Checked mode sends only inserted rows here. LastWriteWins skipped the update loop, so
        // its modified rows come through here as well.
        for (const Row& row : m_rows) {
            const bool upsertChanged = !checked && row.state == TqmRowState::Modified;
            if (row.dropped || (row.state != TqmRowState::Inserted && !upsertChanged))
                continue;
            if (upsertChanged) {
                // A changed key leaves its old row behind otherwise.
                bool keyChanged = false;
                for (int k : keys)
                    keyChanged = keyChanged || row.current[k] != row.original[k];
                // The count is ignored, because in this mode the old row may already have been
                // removed by someone else.
                if (keyChanged)
                    deleteByKey().Run(session, row.current, row.original, values);
            }
            // NULLs are left out, so the table's defaults apply.
            for (int i = 0; i < writable.size(); ++i)
                shape[i] = VarIsNullEmpty(row.current[writable[i]]) ? 0 : 1;
            // Rows of one shape mostly come together: the last one is
            // looked at before the table.
            if (lastInsert && shape == lastInsertShape) {
                lastInsert->Run(session, row.current, row.original, values);
                continue;
            }
            auto found = inserts.constFind(shape);
            if (found == inserts.constEnd()) {
                QList<std::pair<int, bool>> binds;
                QStringList names;
                QStringList placeholders;
                QStringList overwrite;
                for (int i = 0; i < writable.size(); ++i) {
                    if (shape[i] == 0)
                        continue;
                    const int c = writable[i];
                    names.append(m_columns[c].Name);
                    placeholders.append(QStringLiteral(":v") + QString::number(c));
                    binds.append({c, false});
                    if (!isKey[c])
                        overwrite.append(QStringLiteral("%1 = excluded.%1").arg(m_columns[c].Name));
                }
                QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(table, names.join(QStringLiteral(", ")),
                                       placeholders.join(QStringLiteral(", ")));
                // The name excluded stands for the row the INSERT offered. DO UPDATE needs at
                // least one assignment, so a statement with key columns alone uses DO NOTHING.
                if (!checked)
                    sql += QStringLiteral(" ON CONFLICT (%1) DO ").arg(keyNames.join(u',')) +
                           (overwrite.isEmpty() ? QStringLiteral("NOTHING")
                                                : QStringLiteral("UPDATE SET ") +
                                                      overwrite.join(QStringLiteral(", ")));
                found =
                    inserts.insert(shape, BatchStatement{session.PrepareWrite(sql, from), binds});
            }
            // Adding to the hash can move its entries, so this pointer is set again after every
            // lookup or insertion and before the next row uses it.
            lastInsert = &*found;
            lastInsertShape = shape;
            found->Run(session, row.current, row.original, values);
        }
        if (own) {
            // Nothing can touch the rows between the writes and this commit:
            // they are saved exactly as they stand.
            session.CommitTrans();
            acceptAll();
        } else {
            // Row lists share their values: this copies no row.
            QList<WrittenRow> written;
            // Takes the values as they were sent, so edits made before the outer commit can be
            // told apart from what was written.
            for (const Row& row : m_rows)
                if (row.state != TqmRowState::Unchanged && !row.dropped)
                    written.append(WrittenRow{row.id, row.state, row.current});
            // The callback holds a bare this pointer and may run after the dataset is gone, so it
            // tests this weak pointer first. After a rollback the rows must keep their changes,
            // which is why nothing is accepted here.
            std::weak_ptr<int> alive = m_lifetime;
            session.AfterCommit([this, alive, written] {
                if (!alive.expired())
                    acceptWritten(written);
            });
        }
    } catch (...) {
        // In an outer transaction the exception is passed on without a rollback, leaving that
        // decision to its owner.
        if (own)
            session.RollbackTrans();
        throw;
    }
}
