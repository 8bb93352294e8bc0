#include "MasterDataParts.h"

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
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}
