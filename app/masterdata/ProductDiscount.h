#pragma once
// TfmProductDiscount ("菜品折扣设置"): the discount settings of one dish: its
// own rate for guests who are no members, and per member rank a rate or a
// fixed price of its own. The grid shows, for every rank, the rate the
// member pays; a member without a setting of its own pays the lower of the
// rank's rate and the store-wide rate.
#include "qmCurrency.h"
#include "qmEntityForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

class TfmProductDiscount : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmProductDiscount(QWidget* parent = nullptr);

    enum Column {
        colRankID,
        colRank,
        colRankRate,
        colTypeName,
        colOwnRate,
        colActualRate,
        colPriceAfter,
        colType,
        colCount
    };

    QLabel* lblProduct;
    QLabel* lblPrice;
    QLabel* lblAllDiscount;
    QLabel* lblNonMember;
    QCheckBox* cxCheckDiscount;
    QLineEdit* cxTextDiscount;
    QLabel* lblActualRate;
    QLabel* lblSalePrice;
    QTableView* gridRank;
    QCheckBox* cxCheckDrinkSame;
    QPushButton* btnSetRank;
    QPushButton* btnSave;
    QPushButton* btnClose;
    QPushButton* btnCopy;

    QStandardItemModel* RankModel() const { return m_ranks; }

protected:
    void InitForm() override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void discountClicked();
    void refreshLabels();
    // Rewrites a rank row for its kind of setting.
    void fillRank(int row, const QString& type, double ownRate, const TqmCurrency& discountPrice);
    void editRank();
    void copyToCategory();

    QStandardItemModel* m_ranks;
    QString FProductName;
    TqmCurrency FProductPrice;
    double FAllDiscount = 10.0;
};
