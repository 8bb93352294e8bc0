/*
 * Lets the user pick, clear and confirm the background picture of a page. The picture shown is
 * held in FImageData, and showImage is the one place that changes it together with the label, the
 * info line and the clear button. LoadForm has confirm write the choice to storage at once, while
 * Choose sets m_deferred so that confirm only closes the dialog and the choice goes back in a
 * TPendingBackground. The two static Store methods do the writing, one reusing the page's picture
 * row and the other adding a new one.
 */
#include "TabletMenuBackgroundImage.h"

#include "TabletMenuDialogParts.h"
#include "TabletMenuPictures.h"
#include "TabletMenuViewImage.h"
#include "qmClock.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

TfmBackgroundImage::TfmBackgroundImage(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("页面底图设置"));
    resize(640, 520);
    auto* root = new QVBoxLayout(this);
    imgPicture = new QLabel(this);
    imgPicture->setMinimumSize(560, 380);
    imgPicture->setAlignment(Qt::AlignCenter);
    // Label double clicks have no signal of their own, so eventFilter picks them up.
    imgPicture->installEventFilter(this);
    root->addWidget(imgPicture, 1);
    lblInfo = new QLabel(this);
    root->addWidget(lblInfo);
    auto* row = new QHBoxLayout;
    btnUpload = DialogButton(QStringLiteral("上传底图"), this);
    btnClear = DialogButton(QStringLiteral("清除底图"), this);
    row->addWidget(btnUpload);
    row->addWidget(btnClear);
    row->addStretch();
    btnOK = DialogButton(QStringLiteral("确定"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    root->addLayout(row);
    connect(btnUpload, &QPushButton::clicked, this, [this] { upload(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { showImage(nullptr); });
    connect(btnOK, &QPushButton::clicked, this, [this] { confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmBackgroundImage::~TfmBackgroundImage() = default;

void TfmBackgroundImage::Open(const QString& imageID)
{
    FImageID = imageID;
    showImage(imageID.isEmpty() ? nullptr : TProductService::GetImageData(imageID));
}

// Takes ownership of the picture and shows it. A null pointer and a picture without a usable image
// end the same way, with FImageData null, so the other methods need only test the pointer to know
// that there is something to show or store.
void TfmBackgroundImage::showImage(std::unique_ptr<TImageData> image)
{
    FImageData = std::move(image);
    imgPicture->clear();
    lblInfo->clear();
    if (FImageData && !FImageData->GraphicImage().IsNull()) {
        imgPicture->setPixmap(
            QPixmap::fromImage(FImageData->GraphicImage().Image)
                .scaled(imgPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        lblInfo->setText(DishPictureFile::InfoLine(*FImageData));
    } else {
        FImageData.reset();
    }
    btnClear->setEnabled(FImageData != nullptr);
}

void TfmBackgroundImage::upload()
{
    const QString fileName =
        DishPictureFile::ChooseFile(this, QStringLiteral("图片文件 (*.png *.jpg *.jpeg)"));
    if (fileName.isEmpty())
        return;
    TqmGuarded(this, [&] {
        QString toast;
        // Read runs before showImage, so an exception from it leaves the present picture in place.
        std::unique_ptr<TImageData> image =
            DishPictureFile::Read(fileName, DishPictureFile::BackgroundRule(), toast);
        TqmEntityForm::ShowTip(toast, this);
        showImage(std::move(image));
    });
}

// A null image means "no background": the stored row is deleted, if there is one, and an empty ID
// comes back. Otherwise the caller's image object itself is changed, as its ImageID and UpdateTime
// are set before the upload.
QString TfmBackgroundImage::StoreBackground(const QString& imageID, TImageData* image)
{
    QString result;
    TqmInTransaction(*TqmSession::GetSession(), [&] {
        if (image) {
            // The page's own picture row is replaced, not duplicated.
            image->ImageID = imageID;
            image->UpdateTime = TqmClock::Now();
            TProductService::UploadImageData(*image);
            // Read back from the image after the upload, because the imageID passed in may have
            // been empty.
            result = image->ImageID;
        } else {
            if (!imageID.isEmpty())
                TProductService::DeleteImage(imageID);
            result.clear();
        }
    });
    return result;
}

QString TfmBackgroundImage::StoreChosenBackground(const QString& oldID, const TImageData* image)
{
    return TqmInTransaction(*TqmSession::GetSession(), [&] {
        QString id;
        if (image) {
            // Works on a copy with the ID cleared, so the caller's picture stays unchanged and the
            // upload doesn't aim at the old row.
            TImageData row(*image);
            row.ImageID.clear();
            row.UpdateTime = TqmClock::Now();
            TProductService::UploadImageData(row);
            id = row.ImageID;
        }
        // The old row goes only after the new one is written. With oldID "A" and a picture stored
        // as "B", A is deleted and "B" returned; with no picture id stays empty, so A is deleted
        // and an empty ID returned.
        if (!oldID.isEmpty() && oldID != id)
            TProductService::DeleteImage(oldID);
        return id;
    });
}

// Deferred mode leaves before anything is written. Otherwise the dialog closes only if the guarded
// store reports success; after a failure it stays open with the choice still in FImageData.
void TfmBackgroundImage::confirm()
{
    if (m_deferred) {
        accept();
        return;
    }
    const bool stored =
        TqmGuarded(this, [&] { m_resultID = StoreBackground(FImageID, FImageData.get()); });
    if (stored)
        accept();
}

bool TfmBackgroundImage::eventFilter(QObject* watched, QEvent* event)
{
    // Passes on the full image, not the scaled pixmap of the label. The event still goes to
    // QDialog afterwards.
    if (watched == imgPicture && event->type() == QEvent::MouseButtonDblClick && FImageData)
        TfmViewImage::LoadForm(FImageData->GraphicImage().Image);
    return QDialog::eventFilter(watched, event);
}

bool TfmBackgroundImage::LoadForm(QString& imageID)
{
    TfmBackgroundImage form(TqmWindows::GetWindows().DialogOwner());
    form.Open(imageID);
    if (form.exec() != QDialog::Accepted)
        return false;
    imageID = form.m_resultID;
    return true;
}

bool TfmBackgroundImage::Choose(const QString& imageID, TPendingBackground& pending)
{
    TfmBackgroundImage form(TqmWindows::GetWindows().DialogOwner());
    form.m_deferred = true;
    // A pending choice wins over the stored picture, even when it is "none": Changed with a null
    // Image opens the dialog empty. The image is copied, so Cancel leaves pending as it was.
    if (pending.Changed) {
        form.FImageID = imageID;
        form.showImage(pending.Image ? std::make_unique<TImageData>(*pending.Image) : nullptr);
    } else {
        form.Open(imageID);
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    // Set on every OK, even if the user altered nothing. A null Image beside it then means that
    // the background is to be removed.
    pending.Changed = true;
    pending.Image = std::move(form.FImageData);
    return true;
}
