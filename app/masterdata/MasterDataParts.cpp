/*
 * Builds two rows of dialog and window buttons and answers one database question about a dining
 * table. The button helpers hand the created buttons back through reference parameters, parented
 * to the given widget, so the caller wires and labels them further. The table check runs on the
 * current session.
 */
#include "MasterDataParts.h"

#include "qmDataSet.h"
#include "qmSession.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

void CreateStepButtons(QWidget* parent, QHBoxLayout* row, QPushButton*& prev, QPushButton*& next)
{
    prev = new QPushButton(QStringLiteral("<"), parent);
    prev->setObjectName(QStringLiteral("btnPrev"));
    prev->setToolTip(QStringLiteral("上一张"));
    next = new QPushButton(QStringLiteral(">"), parent);
    next->setObjectName(QStringLiteral("btnNext"));
    next->setToolTip(QStringLiteral("下一张"));
    for (QPushButton* b : {prev, next}) {
        b->setMinimumSize(44, 44);
        b->setMaximumWidth(56);
    }
    // Both go in at index 0, so ">" is placed first and "<" then pushes it to index 1.
    row->insertWidget(0, next);
    row->insertWidget(0, prev);
}

QHBoxLayout* CreateDialogButtons(QDialog* dialog, const QString& okCaption,
                                 const QString& cancelCaption, QPushButton*& ok,
                                 QPushButton*& cancel, bool okIsDefault)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    ok = new QPushButton(okCaption, dialog);
    ok->setObjectName(QStringLiteral("btnOk"));
    cancel = new QPushButton(cancelCaption, dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {ok, cancel}) {
        b->setMinimumHeight(44);
        row->addWidget(b);
    }
    (okIsDefault ? ok : cancel)->setDefault(true);
    (okIsDefault ? cancel : ok)->setAutoDefault(false);
    // Only cancel is wired; ok stays unconnected, so the caller decides when the dialog accepts.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

bool DiningTableInUse(const QString& tableID, QString* typeID)
{
    TqmSession& s = *TqmSession::GetSession();
    // A row lock lasts as long as its transaction, so the answer holds for a caller that acts on
    // it within the same one.
    TqmDataSetPtr row = s.ExecQuery(
        QStringLiteral("SELECT T.DiningStatus, T.DiningBillID, T.TableTypeID FROM DiningTable T"
                       " WHERE T.TableID = :TableID") +
            s.Dialect().RowLockSuffix(),
        TqmParameters().Add(QStringLiteral("TableID"), tableID));
    if (row->IsEmpty())
        return false;
    if (typeID)
        *typeID = row->AsString(QStringLiteral("TableTypeID"));
    // Either sign is enough: a row with no bill but status DINING still counts as in use.
    return !row->AsString(QStringLiteral("DiningBillID")).isEmpty() ||
           row->AsString(QStringLiteral("DiningStatus")) == u"DINING";
}
