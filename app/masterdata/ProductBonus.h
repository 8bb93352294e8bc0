#pragma once
// TfmProductBonus ("服务员提成"): the waiter bonuses of one dish. A fixed
// amount for the waiter on duty at the table, amounts for named staff who
// share in every sale, and amounts by the waiter's employee rank. The rows
// of both grids are written whatever the state of the switches, so a rank
// bonus switched off keeps its amounts for when it is switched on again.
#include "CommonList.h"
#include "SaveButtonsForm.h"

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TqmDataSetModel;

class TfmProductBonus : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmProductBonus(QWidget* parent = nullptr);
    ~TfmProductBonus() override;

    QLabel* lblProduct;
    QLabel* lblPrice;
    QCheckBox* cxCheckWaiterBonus;
    QLineEdit* cxCurrencyWaiterBonus;
    QCheckBox* cxCheckRankBonus;
    QTableView* gridWaiter;
    QTableView* gridRank;
    QPushButton* btnAddWaiter;
    QPushButton* btnDeleteWaiter;
    QPushButton* btnAddRank;
    QPushButton* btnDeleteRank;

protected:
    void InitForm() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void ReleaseEntityData() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    QWidget* gridBox(QTableView*& grid, QPushButton*& add, QPushButton*& remove);
    void applyWaiterBonus();
    void applyRankBonus();
    // Shows the rows in the grid: the key column by its lookup, the amount,
    // the other columns hidden.
    void bindGrid(QTableView* grid, TqmDataSetPtr& rows, std::unique_ptr<TqmDataSetModel>& model,
                  const QString& keyField, const QString& amountField, const QString& keyCaption,
                  const TqmDataSource& choices, const QString& choiceKey);
    void addRow(QTableView* grid, TqmDataSet* rows, TqmDataSetModel* model,
                const QString& keyField);
    void deleteRow(QTableView* grid, TqmDataSet* rows, TqmDataSetModel* model);

    TqmDataSource m_waiters;
    TqmDataSource m_ranks;
    TqmDataSetPtr m_waiterRows;
    TqmDataSetPtr m_rankRows;
    std::unique_ptr<TqmDataSetModel> m_waiterModel;
    std::unique_ptr<TqmDataSetModel> m_rankModel;
};
