/*
 * Answers a view's questions straight from the dataset, keeping no copy of its rows. Edits go the
 * other way through setData, which announces the changed cell. The dataset is held by a bare
 * pointer and not deleted here; with a null one the model is empty and refuses edits.
 */
#include "qmDataSetModel.h"

TqmDataSetModel::TqmDataSetModel(TqmDataSet* dataSet, QObject* parent)
    : QAbstractTableModel(parent)
    , m_dataSet(dataSet)
{
}

void TqmDataSetModel::Reload()
{
    // The dataset has changed already, so nothing stands between the calls; the pair makes views
    // drop their indexes and read counts and cells anew.
    beginResetModel();
    endResetModel();
}

int TqmDataSetModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children: a valid parent gets 0.
    return parent.isValid() || !m_dataSet ? 0 : m_dataSet->RecordCount();
}

int TqmDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_dataSet ? 0 : m_dataSet->FieldCount();
}

QVariant TqmDataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_dataSet)
        return QVariant();
    const QVariant value = m_dataSet->ValueAt(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return VarToString(value);
    case Qt::EditRole:
        return value;
    case Qt::TextAlignmentRole: {
        const TqmFieldType type = m_dataSet->Column(index.column()).DataType;
        const bool number = type == TqmFieldType::Currency || type == TqmFieldType::Float ||
                            type == TqmFieldType::Integer || type == TqmFieldType::Largeint;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return QVariant();
    }
}

bool TqmDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_dataSet || m_dataSet->ReadOnly())
        return false;
    m_dataSet->SetValueAt(index.row(), index.column(), value);
    // The displayed text derives from the edited value, so both roles are announced.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant TqmDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_dataSet)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < m_dataSet->FieldCount() ? m_dataSet->Column(section).Name : QVariant();
    // Rows are labelled from 1: section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags TqmDataSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Same ReadOnly test as setData, so no editor opens where the edit would be refused.
    if (index.isValid() && m_dataSet && !m_dataSet->ReadOnly())
        f |= Qt::ItemIsEditable;
    return f;
}
