#include "qmDataSet.h"

#include "qmException.h"

TqmDataSet::TqmDataSet(QList<TqmColumn> columns, QList<QVariantList> rows, bool readOnly)
    : m_columns(std::move(columns))
    , m_readOnly(readOnly)
{
    m_rows.reserve(rows.size());
    for (QVariantList& values : rows)
        m_rows.append(Row{values, values, TqmRowState::Unchanged});
    rebuildVisible();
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

void TqmDataSet::SetRecNo(int recNo)
{
    m_cursor = qBound(0, recNo - 1, RecordCount());
}

bool TqmDataSet::Locate(const QStringList& fields, const QVariantList& values, bool caseInsensitive)
{
    QList<int> columns;
    for (const QString& f : fields)
        columns.append(FieldIndex(f));
    for (int r = 0; r < RecordCount(); ++r) {
        bool match = true;
        for (int i = 0; i < columns.size() && match; ++i) {
            const QVariant have = ValueAt(r, columns[i]);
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

void TqmDataSet::rebuildVisible()
{
    m_visible.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].state != TqmRowState::Deleted)
            m_visible.append(i);
}
