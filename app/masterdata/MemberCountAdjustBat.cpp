/*
 * Changes the points of all members of one rank at once, by an amount or to a fixed number. Load
 * builds and runs the dialog; confirm checks the rank, asks once more, calls the service and only
 * then closes. A single number field serves both methods, and the radio buttons decide how it is
 * read.
 */
#include "MemberCountAdjustBat.h"

#include "DialogButtons.h"
#include "MemberCountAdjust.h"
#include "qmGuarded.h"
#include "qmMemberService.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

TfmMemberCountAdjustBat::TfmMemberCountAdjustBat(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmMemberCountAdjustBat"));
    setWindowTitle(QStringLiteral("会员积分批量调整"));
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbRank = new QComboBox(this);
    cbRank->setObjectName(QStringLiteral("cbRank"));
    cbRank->setMinimumHeight(44);
    form->addRow(QStringLiteral("会员等级:"), cbRank);
    rbInc = new QRadioButton(QStringLiteral("增量调整(原积分上增加或减少)"), this);
    rbInc->setObjectName(QStringLiteral("rbInc"));
    rbDirect = new QRadioButton(QStringLiteral("直接调整为"), this);
    rbDirect->setObjectName(QStringLiteral("rbDirect"));
    // Matches the starting text of lblCount. It is set before the toggled connection exists, so
    // the label has to be right from the beginning.
    rbInc->setChecked(true);
    auto* methods = new QHBoxLayout;
    methods->addWidget(rbInc);
    methods->addWidget(rbDirect);
    form->addRow(QString(), methods);
    lblCount = new QLabel(QStringLiteral("该等级会员增加(减少)积分值:"), this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    edtCount = new QSpinBox(this);
    edtCount->setObjectName(QStringLiteral("edtCount"));
    // Negative numbers must be possible, since -50 in the incremental mode takes points away.
    edtCount->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    edtCount->setValue(0);
    edtCount->setMinimumHeight(44);
    form->addRow(lblCount, edtCount);
    lblTime = new QLabel(MemberCountAdjustTime(), this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    form->addRow(QStringLiteral("调整时间为:"), lblTime);
    column->addLayout(form);
    column->addWidget(new QLabel(MemberCountAdjustNote(), this));
    btnOk = NewDialogButton(QStringLiteral("确认调整(&S)"), QStringLiteral("btnOk"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnOk, btnCancel}));

    // The query runs in the constructor, so building the dialog can fail; Load allows for that.
    const TqmDataSetPtr ranks = TMemberService::GetMemberRankView();
    for (ranks->First(); !ranks->Eof(); ranks->Next())
        cbRank->addItem(ranks->AsString(QStringLiteral("CodeName")),
                        ranks->AsString(QStringLiteral("RankID")));
    // The first rank added became current by itself. Clearing it forces a deliberate choice, which
    // confirm insists on.
    cbRank->setCurrentIndex(-1);
    // One connection covers both directions: the two buttons exclude each other, so choosing rbInc
    // switches rbDirect off and fires this with false.
    connect(rbDirect, &QRadioButton::toggled, this, [this](bool direct) {
        lblCount->setText(direct ? QStringLiteral("该等级会员积分直接调整为:")
                                 : QStringLiteral("该等级会员增加(减少)积分值:"));
    });
    connect(btnOk, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { confirm(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfmMemberCountAdjustBat::Load()
{
    // Held by pointer so that construction can happen inside the guard and exec() outside it. If
    // building fails the pointer stays empty and Load returns false, the same answer as a cancel.
    std::unique_ptr<TfmMemberCountAdjustBat> dialog;
    if (!TqmGuarded(nullptr, [&] {
            dialog =
                std::make_unique<TfmMemberCountAdjustBat>(TqmWindows::GetWindows().DialogOwner());
        }))
        return false;
    return dialog->exec() == QDialog::Accepted;
}

void TfmMemberCountAdjustBat::confirm()
{
    // With nothing selected the data is empty, so this catches a missing choice. The dialog stays
    // open with the focus on the rank.
    const QString rankID = cbRank->currentData().toString();
    if (rankID.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择要批量修改的会员等级！"), this);
        cbRank->setFocus();
        return;
    }
    if (TqmWindows::GetWindows().ShowQuestion(
            QStringLiteral("确认要批量调整会员积分，调整后不可恢复！"),
            QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    // The same number means different things by method: 100 adds 100 to each member's points under
    // AdjustInc and sets them to 100 under AdjustDirect.
    TMemberService::MemberCountAdjustBat(rankID, edtCount->value(),
                                         rbDirect->isChecked() ? TMemberService::AdjustDirect
                                                               : TMemberService::AdjustInc);
    // Reached only when the service call returns; if it throws, the dialog stays open with its
    // entries.
    accept();
}
