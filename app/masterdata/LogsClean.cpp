/*
 * Lets the user clear the operation log, wholly or up to a number of days back. The radio buttons
 * decide whether the day count is enabled and which form of ClearLogs is called. The dialog is
 * accepted only after a successful clearing, which is how LoadCleanForm knows its answer.
 */
#include "LogsClean.h"

#include "qmGuarded.h"
#include "qmLogService.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString kWindow = QStringLiteral("清理日志");

} // namespace

TfmLogsClean::TfmLogsClean(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmLogsClean"));
    setWindowTitle(kWindow);
    auto* column = new QVBoxLayout(this);
    rbAll = new QRadioButton(QStringLiteral("清除全部日志"), this);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    rbDays = new QRadioButton(QStringLiteral("只清除"), this);
    rbDays->setObjectName(QStringLiteral("rbDays"));
    edtDays = new QSpinBox(this);
    edtDays->setObjectName(QStringLiteral("edtDays"));
    edtDays->setRange(0, 3650);
    edtDays->setValue(7);
    edtDays->setMinimumHeight(44);
    rbAll->setMinimumHeight(44);
    rbDays->setMinimumHeight(44);
    column->addWidget(rbAll);
    auto* days = new QHBoxLayout;
    days->addWidget(rbDays);
    days->addWidget(edtDays);
    days->addWidget(new QLabel(QStringLiteral("天以前的操作日志"), this));
    days->addStretch(1);
    column->addLayout(days);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("清除日志(&O)"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnOk, btnCancel}) {
        b->setMinimumHeight(44);
        // In a dialog push buttons are auto-default, and Enter in the day field would press one.
        // Turning that off keeps Enter from starting a clearing.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    // The signal is not connected yet, so applyChoice is called by hand to disable the day count
    // at the start.
    rbAll->setChecked(true);
    applyChoice();
    // Both radio buttons share a parent and exclude each other, so this one signal covers a change
    // in either direction.
    connect(rbAll, &QRadioButton::toggled, this, [this] { applyChoice(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { TqmGuarded(this, [this] { clean(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmLogsClean::applyChoice()
{
    edtDays->setEnabled(!rbAll->isChecked());
}

void TfmLogsClean::clean()
{
    const bool all = rbAll->isChecked();
    const int days = edtDays->value();
    // The service answers false instead of raising: a failure must not be
    // recorded as a clearing.
    if (!(all ? TLogService::ClearLogs() : TLogService::ClearLogs(days))) {
        TqmWindows::GetWindows().ShowMessage(CleanFailedMessage(), this);
        return;
    }
    // Written after the clearing, so that clearing the whole log does not remove its own record.
    TLogService::Log(kWindow, QStringLiteral("清除"),
                     all ? QStringLiteral("清除了全部日志")
                         : QStringLiteral("清除了") + QString::number(days) +
                               QStringLiteral("天前的日志"),
                     1);
    accept();
}

bool TfmLogsClean::LoadCleanForm(QWidget* parent)
{
    TfmLogsClean dialog(TqmWindows::GetWindows().DialogOwner(parent));
    return dialog.exec() == QDialog::Accepted;
}
