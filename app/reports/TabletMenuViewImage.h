/*
 * Declares a dialog that shows an image unscaled, with buttons to maximize and close; LoadForm
 * runs it modally.
 */
#pragma once
#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;

class TfmViewImage : public QDialog {
    Q_OBJECT
public:
    explicit TfmViewImage(const QImage& picture, QWidget* parent = nullptr);
    static void LoadForm(const QImage& picture);

    QLabel* imgPicture;
    QPushButton* btnMaximize;
    QPushButton* btnClose;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
