#pragma once
// TfmICCardRead: the checkout's card read. The checkout and quick-service
// windows pick the paying card with it; every live card is accepted, a
// discount card shown as "折扣卡".
#include "ICCardReadDialog.h"

class TfmICCardRead : public TICCardReadDialog {
    Q_OBJECT
public:
    explicit TfmICCardRead(QWidget* parent = nullptr);

    // Modal; true with icCardID set to the card read when the user confirms
    // it, false (icCardID untouched) otherwise.
    static bool LoadForm(QString& icCardID);
};
