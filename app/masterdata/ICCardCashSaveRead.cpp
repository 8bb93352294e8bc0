/*
 * Adds to the card reading dialog a panel that offers the proposed member's card without reading
 * it. LoadForm runs the dialog; the base class calls WaitingForCard and CardShown, which show and
 * hide the panel, and the result is taken from ICCardID in either case.
 */
#include "ICCardCashSaveRead.h"

#include "DialogButtons.h"
#include "ICCardParts.h"
#include "qmSettingService.h"
#include "qmWindows.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

TfmICCardCashSaveRead::TfmICCardCashSaveRead(QString proposedICCardID, QWidget* parent)
    : TICCardReadDialog(TCardReadController::TPurpose::TopUp, QStringLiteral("立即充值"), parent)
    , m_proposedICCardID(std::move(proposedICCardID))
{
    setObjectName(QStringLiteral("fmICCardCashSaveRead"));
    pnlDirect = new QFrame(this);
    pnlDirect->setObjectName(QStringLiteral("pnlDirect"));
    pnlDirect->setFrameShape(QFrame::StyledPanel);
    auto* direct = new QVBoxLayout(pnlDirect);
    direct->addWidget(
        new QLabel(QStringLiteral("你当前还选择了一个有充值卡的会员，可直接充值"), pnlDirect));
    lblDirectMember = new QLabel(pnlDirect);
    lblDirectMember->setObjectName(QStringLiteral("lblDirectMember"));
    lblDirectCode = new QLabel(pnlDirect);
    lblDirectCode->setObjectName(QStringLiteral("lblDirectCode"));
    direct->addWidget(lblDirectMember);
    direct->addWidget(lblDirectCode);
    btnDirect = NewDialogButton(QStringLiteral("直接充值"), QStringLiteral("btnDirect"), pnlDirect);
    direct->addWidget(btnDirect);
    pnlDirect->setVisible(false);
    Body()->addWidget(pnlDirect);
    // The offered card is already known to the controller through Propose, so accepting is enough;
    // without a card id the button does nothing.
    connect(btnDirect, &QPushButton::clicked, this, [this] {
        if (!ICCardID().isEmpty())
            accept();
    });
    m_isNeedHardware = ICCardSetting(QStringLiteral("IS_HARDWARE")) == u"Y";
}

bool TfmICCardCashSaveRead::LoadForm(QString& icCardID)
{
    TfmICCardCashSaveRead dialog(icCardID, TqmWindows::GetWindows().DialogOwner());
    // Called only after construction, as WaitingForCard needs the panel and m_isNeedHardware.
    dialog.Start();
    // On any other outcome the caller's icCardID keeps the proposed value, so the caller has to go
    // by the return value.
    if (dialog.exec() != QDialog::Accepted || dialog.ICCardID().isEmpty())
        return false;
    icCardID = dialog.ICCardID();
    return true;
}

// The panel stays hidden if Propose turns the card down, for instance when there is nothing to
// propose.
void TfmICCardCashSaveRead::WaitingForCard()
{
    // Only when the card itself is not required.
    if (m_isNeedHardware || !controller().Propose(m_proposedICCardID))
        return;
    lblDirectMember->setText(controller().MemberText());
    lblDirectCode->setText(controller().CardCode());
    pnlDirect->setVisible(true);
}

// Once a card is shown, the offer of the other member's card is withdrawn, so the two cannot be
// confused.
void TfmICCardCashSaveRead::CardShown()
{
    pnlDirect->setVisible(false);
}
