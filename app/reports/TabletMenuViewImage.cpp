/*
 * Shows one picture in a modal dialog that LoadForm builds on the stack, so it is gone once exec
 * returns; a double click or the close button ends it.
 */
#include "TabletMenuViewImage.h"

#include "TabletMenuDialogParts.h"
#include "qmWindows.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

TfmViewImage::TfmViewImage(const QImage& picture, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("查看大图"));
    auto* root = new QVBoxLayout(this);
    imgPicture = new QLabel(this);
    imgPicture->setAlignment(Qt::AlignCenter);
    imgPicture->setPixmap(QPixmap::fromImage(picture));
    root->addWidget(imgPicture, 1);
    btnMaximize = DialogButton(QStringLiteral("最大查看"), this);
    btnClose = DialogButton(QStringLiteral("关闭"), this);
    root->addLayout(ButtonRow(btnMaximize, btnClose));
    // XOR flips only the maximized bit, so the same button also restores the window.
    connect(btnMaximize, &QPushButton::clicked, this,
            [this] { setWindowState(windowState() ^ Qt::WindowMaximized); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// A double click on the picture arrives here too, since a plain QLabel leaves it to its parent.
void TfmViewImage::mouseDoubleClickEvent(QMouseEvent*)
{
    reject();
}

void TfmViewImage::LoadForm(const QImage& picture)
{
    TfmViewImage form(picture, TqmWindows::GetWindows().DialogOwner());
    form.exec();
}
