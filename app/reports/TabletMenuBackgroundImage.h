#pragma once
#include "qmImageData.h"
#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
struct TPendingBackground;

class TfmBackgroundImage : public QDialog {
    Q_OBJECT
public:
    explicit TfmBackgroundImage(QWidget* parent = nullptr);
    ~TfmBackgroundImage() override;
    // True when confirmed: imageID is the stored picture, empty for none.
    static bool LoadForm(QString& imageID);
    // The choice alone, stored by the caller later (StoreBackground): the
    // dialog shows pending when it holds a choice not stored yet, else the
    // stored picture. True when confirmed, pending then holding the
    // choice.
    static bool Choose(const QString& imageID, TPendingBackground& pending);
    // Writes a chosen background in place of the picture imageID (updating
    // its row, or deleting it for none) in one transaction; the picture's
    // ID, empty for none.
    static QString StoreBackground(const QString& imageID, TImageData* image);
    // Writes a background chosen for a page that is being saved, inside the
    // caller's transaction: a picture as a row of its own (the page's stored
    // one stays until the page's save commits), or none; the stored picture
    // oldID goes. The picture's ID, empty for none.
    static QString StoreChosenBackground(const QString& oldID, const TImageData* image);
    void Open(const QString& imageID);

    QLabel* imgPicture;
    QLabel* lblInfo;
    QPushButton* btnUpload;
    QPushButton* btnClear;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showImage(std::unique_ptr<TImageData> image);
    void upload();
    void confirm();

    QString FImageID;
    std::unique_ptr<TImageData> FImageData;
    QString m_resultID;
    // Confirming only hands the choice back.
    bool m_deferred = false;
};

// TfmLayoutTemplate ("选择布局模版"): the shipped page templates of a kind,
