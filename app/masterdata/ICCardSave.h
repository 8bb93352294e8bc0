#pragma once
// TfmICCardSave: a top-up of a member's stored-value card. The cash taken is
// credited with the store's gift (so much per full 100), and the top-up is
// one transaction: the member's row locked, the bill saved, the member's
// book balance read, a physical card on the RF reader written with it, then
// the commit. A card that cannot be written saves nothing; a commit that
// fails after the card was written puts the book's balance back on the card,
// so the card never holds money the book does not.
#include "qmCurrency.h"
#include "qmEntityForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmICCardSave : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmICCardSave(QWidget* parent = nullptr);

    // The top-up of the member list: the member's usable stored-value card
    // is proposed, the card is read, then the top-up window opens. True when
    // a top-up was saved.
    static bool TopUpMember(const QString& memberID);
    // The top-up window on a card; true when a top-up was saved.
    static bool TopUpCard(const QString& icCardID);

    // What a cash amount is credited with: cash + trunc(cash / 100) x the
    // gift per 100.
    static TqmCurrency CreditedAmount(const TqmCurrency& cash, const TqmCurrency& giftPer100);

    QLabel* lblMember;
    QLabel* lblCode;
    QLabel* lblCardType;
    QLabel* lblBalance;
    QLabel* lblGift;
    QLabel* lblError;
    QLineEdit* edtCash;
    QLineEdit* edtAmount;
    QComboBox* cbPayMethod;
    QLineEdit* edtNotes;
    QCheckBox* chkPrint;
    QPushButton* btnSave;
    QPushButton* btnCancel;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void cashChanged();
    void saveClicked();
    // Writes the book's balance onto the card again after a failed commit;
    // false when the card could not be written either.
    bool putBookBalanceOnCard();

    QString FICCardID;
    QString FMemberID;
    QString FICCardType;
    QString FICReaderType;
    TqmCurrency FGiftAmt;
    double FGiftRate = 1;
    TqmCurrency FBalanceAmt;
};
