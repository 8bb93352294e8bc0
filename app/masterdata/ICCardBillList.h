#pragma once
// TfmICCardBillList: a member's card statement: every top-up and card
// payment in the order taken, with the book balance.
#include "qmDataSet.h"

#include <QAbstractTableModel>
#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

// The card bills as the statement shows them, formatted only for the rows on
// screen: a member may hold tens of thousands.
class TICCardBillModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetBills(TqmDataSetPtr bills);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    TqmDataSetPtr m_bills;
    QList<int> m_fields;
};

class TfmICCardBillList : public QDialog {
    Q_OBJECT
public:
    explicit TfmICCardBillList(QWidget* parent = nullptr);

    // Shows the member's card bills modally; nothing when the member does
    // not exist.
    static void LoadList(const QString& memberID);

    // Fills the window; false when the member does not exist.
    bool Load(const QString& memberID);

    QLabel* lblHeader;
    QLabel* lblBalance;
    QTableView* grid;
    TICCardBillModel* model;
    QPushButton* btnClose;
};
