#pragma once
// A Qt item model over a dataset, so grids show and edit its rows. Edits go
// into the dataset as changed rows, to be written back with UpdateBatch.
#include "qmDataSet.h"

#include <QAbstractTableModel>

class TqmDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TqmDataSetModel(TqmDataSet* dataSet, QObject* parent = nullptr);

    TqmDataSet* DataSet() const { return m_dataSet; }
    // Call after the dataset changed other than through this model.
    void Reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TqmDataSet* m_dataSet;
};
