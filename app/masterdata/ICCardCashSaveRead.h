#pragma once
// TfmICCardCashSaveRead: the card read before a top-up. Discount cards hold
// no money and are refused; unless the settings insist on the card itself
// ("ICCARD"/"IS_HARDWARE"), the card of the member focused in the member
// list can be topped up directly.
#include "ICCardReadDialog.h"

class QFrame;

class TfmICCardCashSaveRead : public TICCardReadDialog {
    Q_OBJECT
public:
    explicit TfmICCardCashSaveRead(QString proposedICCardID, QWidget* parent = nullptr);

    // Modal. On entry icCardID is the card proposed for the focused member
    // (may be empty); true with icCardID set to the card chosen or read when
    // the user confirms; false otherwise.
    static bool LoadForm(QString& icCardID);

    // Starts waiting for a card; LoadForm calls it.
    void Start() { StartReading(); }

    QFrame* pnlDirect;
    QLabel* lblDirectMember;
    QLabel* lblDirectCode;
    QPushButton* btnDirect;

protected:
    void WaitingForCard() override;
    void CardShown() override;

private:
    QString m_proposedICCardID;
    bool m_isNeedHardware = false;
};
