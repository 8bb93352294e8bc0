#pragma once
// The panel of the guest's second screen: a slide show of the restaurant's
// cover pictures with a dark fade between them, and over it the dish just
// ordered or the bill being settled. Everything is composed into one picture
// off screen and painted 1:1, so the fade (20 frames a second) never flickers.
#include "qmCurrency.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

class TqmFacePlay : public QWidget {
    Q_OBJECT
public:
    enum class TDisplayType { dtDining, dtCheck };

    // One dish as the guest sees it.
    class TProduct {
    public:
        QString ProductID;
        // Empty while nothing is ordered yet.
        QString Name;
        QString UnitName;
        double Qty = 0;
        TqmCurrency Amount;
        // The bill's running total.
        TqmCurrency TotalAmount;
        // Table caption, or the serial caption of quick service.
        QString TableName;
        // Filled by the panel from the dish record.
        QString ImageID;
        // Quick service: what was paid and the change; nothing paid hides both.
        TqmCurrency PayAmount;
        TqmCurrency CoinsAmount;
    };

    // A bill at checkout.
    class TBill {
    public:
        QString TableName;
        // Empty without a member.
        QString MemberName;
        TqmCurrency TotalAmount;
        TqmCurrency DiscountAmount;
        TqmCurrency AllDiscountAmount;
        TqmCurrency PayableAmount;
        TqmCurrency PayAmount;
        TqmCurrency CoinsAmount;
    };

    static constexpr int kPauseMs = 8000;
    static constexpr int kFadeStepMs = 50;

    explicit TqmFacePlay(QWidget* parent = nullptr);
    ~TqmFacePlay() override;

    // Shows the dish, looking its picture up by ProductID.
    void DisplayProduct(std::unique_ptr<TProduct> product);
    void DisplayBill(std::unique_ptr<TBill> bill);
    // Back to the slide show alone.
    void ClearProduct();

    // The slide show's two beats: the pause ends and a fade begins; one step
    // of the fade.
    void FaceDisplayTick();
    void AnimationTick();

    // The picture last composed, the size of the panel.
    const QImage& Bitmap() const { return FBitmap; }
    TDisplayType DisplayType() const { return FDisplayType; }
    const TProduct* Product() const { return FProduct.get(); }
    const TBill* Bill() const { return FBill.get(); }
    const QStringList& ImageIDs() const { return FImageIDs; }
    int ImageIndex() const { return FImageIndex; }
    int AnimationStep() const { return FAnimationStep; }
    int Alaph() const { return FAlaph; }
    bool IsFading() const { return TimerAnimation.isActive(); }
    bool IsPausing() const { return TimerFaceDisplay.isActive(); }
    // How often the image store was asked for a cover picture.
    int CoverReads() const { return m_coverReads; }

    // The picture shown when there is no cover picture, or in a dish's frame
    // when the dish has none.
    static QImage PlaceholderImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadImageIDs();
    const QImage& currentCover();
    void redraw();
    void drawDish(QPainter& painter) const;
    void drawBill(QPainter& painter) const;

    QTimer TimerFaceDisplay;
    QTimer TimerAnimation;
    QImage FBitmap;
    QStringList FImageIDs;
    int FImageIndex = 0;
    int FAnimationStep = 0;
    int FAlaph = 0;
    TDisplayType FDisplayType = TDisplayType::dtDining;
    std::unique_ptr<TProduct> FProduct;
    std::unique_ptr<TBill> FBill;
    // The dish's picture, read once when the dish is shown; null when it
    // could not be read.
    QImage m_productImage;

    // The cover picture on show and what it was read for: it is read again
    // only when the slide show moves on.
    QImage m_cover;
    QString m_coverID;
    int m_coverIndex = -1;
    int m_coverReads = 0;
};
