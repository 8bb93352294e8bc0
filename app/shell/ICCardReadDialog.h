#pragma once
// TICCardReadDialog: the body the card read dialogs share (the checkout's
// TfmICCardRead and the top-up's TfmICCardCashSaveRead): the waiting
// animation, the poll of an RF reader every 1200 ms, the key buffer of a
// reader that types the card number, the card shown once read, and the
// confirm and cancel buttons. What a read means is TCardReadController's.
#include "CardReadController.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

class TICCardReadDialog : public QDialog {
    Q_OBJECT
public:
    QLabel* lblStatus = nullptr;
    QLabel* lblMember = nullptr;
    QLabel* lblCode = nullptr;
    QLabel* lblKind = nullptr;
    QLabel* lblReadStatus = nullptr;
    QProgressBar* pbWaiting = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* tmRead = nullptr;

    const TCardReadController& Controller() const { return m_controller; }
    // The card confirmed: the one read, or the one the dialog was given.
    const QString& ICCardID() const { return m_controller.ICCardID(); }

    static constexpr int PollIntervalMs = 1200;

protected:
    TICCardReadDialog(TCardReadController::TPurpose purpose, const QString& okCaption,
                      QWidget* parent);

    // Starts waiting for a card the reader's way; call once, before exec.
    void StartReading();
    // The dialog's own part of waiting for a card (the top-up's direct
    // panel); called by StartReading while no card is read.
    virtual void WaitingForCard() {}
    // Called by ShowOutcome once a card was read.
    virtual void CardShown() {}
    // Shows the controller's outcome.
    void ShowOutcome();
    // The layout the dialogs add their own parts to, above the buttons.
    QVBoxLayout* Body() const { return m_body; }
    TCardReadController& controller() { return m_controller; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pollReader();
    void watchKeys(QObject* object);

    TCardReadController m_controller;
    QVBoxLayout* m_body = nullptr;
};
