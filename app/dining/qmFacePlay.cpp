/*
 * Shows the guest a slide show of cover pictures with a dish or a bill written over it. The
 * display calls, the fade ticks and a resize each change the state and then run redraw, which
 * composes cover, veil and text into FBitmap; painting just copies that picture. Two timers take
 * turns: one counts the pause between covers, the other drives the fade and hands back when it
 * ends. The last cover read is kept, so the many redraws of a fade don't fetch it again.
 */
#include "qmFacePlay.h"

#include "qmAppEnv.h"
#include "qmFunc.h"
#include "qmProductService.h"
#include "qmTabletGeometry.h"
#include "qmTabletLayout.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

namespace {

const QColor kBlue = QColor::fromRgba(0xFF0765AD);
const QColor kGreen = QColor::fromRgba(0xFF139629);
const QColor kOrange = QColor::fromRgba(0xFFF04002);
const QColor kSeparator = QColor::fromRgba(0xFF5C5C5C);
const QColor kFrame = QColor::fromRgba(0xFF9C9C9C);

int R(double x)
{
    return qmGeo::RoundHalfEven(x);
}

QString money(const TqmCurrency& value)
{
    return value.Format(_CRY);
}

// The measures of both layouts, taken from "红烧牛肉" in 20-pixel bold: C is
// one character's width, L one line's height.
struct Measures {
    int C;
    int L;
};

// The sample text has four characters, so a quarter of its width is C. Both layouts count in C and
// L, so columns and line steps follow the font the machine really has.
Measures measures()
{
    const QSize ref = MeasureTextSize(QStringLiteral("红烧牛肉"), TabletFont(20, true), 1000);
    return {ref.width() / 4, ref.height()};
}

// Left-aligned text in its box, wrapping at the box's width. The box is never
// lower than one line of its own font, so a large font in a short box still
// shows its first line whole.
void drawText(QPainter& painter, int x, int y, int width, int height, int pixelSize,
              const QColor& color, const QString& text)
{
    const QFont font = TabletFont(pixelSize, true);
    painter.setFont(font);
    painter.setPen(color);
    const int lineHeight = QFontMetrics(font).height();
    // TextDontClip is not set, so wrapped lines that don't fit the box's height are cut off; text
    // that may need two lines must be given a box of 2 * L.
    painter.drawText(QRect(x, y, width, qMax(height, lineHeight)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

void drawSeparator(QPainter& painter, int x1, int x2, int y)
{
    painter.setPen(QPen(kSeparator, 1, Qt::DashLine));
    painter.drawLine(x1, y, x2, y);
}

QImage makePlaceholder()
{
    // A plate on a warm table: what the guest sees before the restaurant has
    // put up pictures of its own.
    QImage image(1000, 665, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The corners lie about 600 from the centre (500 and 332 along the sides), so a radius of 620
    // lets the gradient reach them before it runs out.
    QRadialGradient table(QPointF(500, 332), 620);
    table.setColorAt(0, QColor(0x9A, 0x3B, 0x22));
    table.setColorAt(1, QColor(0x3A, 0x12, 0x0C));
    p.fillRect(image.rect(), table);
    // The plate sits on the left: the dish and the bill are written on the
    // right half.
    const QPointF plate(360, 332);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(plate + QPointF(12, 14), 230, 230);
    p.setBrush(QColor(0xF6, 0xF1, 0xE7));
    p.drawEllipse(plate, 230, 230);
    p.setBrush(QColor(0xE8, 0xDF, 0xCF));
    p.drawEllipse(plate, 160, 160);
    p.setBrush(QColor(0xF6, 0xF1, 0xE7));
    p.drawEllipse(plate, 150, 150);
    p.setPen(QPen(QColor(0xC9, 0xA2, 0x5E), 14, Qt::SolidLine, Qt::RoundCap));
    // Both strokes stay clear of the plate: the right one ends at x 120, plus half the 14-wide pen
    // makes 127, and the plate begins at 360 - 230 = 130.
    p.drawLine(QPointF(60, 150), QPointF(90, 520));
    p.drawLine(QPointF(95, 145), QPointF(120, 520));
    p.end();
    return image;
}

} // namespace

QImage TqmFacePlay::PlaceholderImage()
{
    // Drawn once, at the first call; later calls share the same pixels, as copying a QImage
    // doesn't duplicate them.
    static const QImage placeholder = makePlaceholder();
    return placeholder;
}

TqmFacePlay::TqmFacePlay(QWidget* parent)
    : QWidget(parent)
{
    // All drawing goes to the composed picture; the widget only copies it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    TimerFaceDisplay.setInterval(kPauseMs);
    TimerAnimation.setInterval(kFadeStepMs);
    connect(&TimerFaceDisplay, &QTimer::timeout, this, &TqmFacePlay::FaceDisplayTick);
    connect(&TimerAnimation, &QTimer::timeout, this, &TqmFacePlay::AnimationTick);
    loadImageIDs();
    TimerFaceDisplay.start();
}

TqmFacePlay::~TqmFacePlay() = default;

// Clears the list first, so a null data set leaves it empty. An exception in the middle of the
// loop keeps the IDs read up to then.
void TqmFacePlay::loadImageIDs()
{
    FImageIDs.clear();
    try {
        TqmDataSetPtr ds = TProductService::GetOtherImageList();
        if (!ds)
            return;
        for (ds->First(); !ds->Eof(); ds->Next())
            FImageIDs.append(ds->AsString(QStringLiteral("ImageID")));
    } catch (const std::exception&) {
        // No list: the placeholder shows, and the guest sees nothing wrong.
    }
}

// Gives the cover for FImageIndex, reading it only when the index or its ID differs from what
// m_cover was made for. The reference is to m_cover itself, which the next call may overwrite.
const QImage& TqmFacePlay::currentCover()
{
    if (FImageIDs.isEmpty()) {
        m_cover = PlaceholderImage();
        m_coverIndex = -1;
        m_coverID.clear();
        return m_cover;
    }
    if (FImageIndex >= FImageIDs.size())
        FImageIndex = 0;
    const QString id = FImageIDs.at(FImageIndex);
    // The ID is compared too, because a reloaded list can hold another picture at the same index.
    if (m_coverIndex == FImageIndex && m_coverID == id)
        return m_cover;

    // Counted before the read, so a read that throws or finds nothing counts as well.
    ++m_coverReads;
    std::unique_ptr<TImageData> data;
    try {
        data = TProductService::GetImageData(id);
    } catch (const std::exception&) {
    }
    m_coverIndex = FImageIndex;
    m_coverID = id;
    if (data && !data->GraphicImage().IsNull()) {
        m_cover = ProductService::GraphicToIGPImage(data->GraphicImage());
    } else {
        // The picture went away: take the list as it is now and show the
        // placeholder until the slide show moves on.
        loadImageIDs();
        if (FImageIndex >= FImageIDs.size())
            FImageIndex = 0;
        // The placeholder is filed under the entry now at this index. Without that the next redraw
        // would find no match and repeat the failed read at every fade tick. value() gives an
        // empty ID when the reloaded list is empty.
        m_coverIndex = FImageIndex;
        m_coverID = FImageIDs.value(FImageIndex);
        m_cover = PlaceholderImage();
    }
    return m_cover;
}

// Takes over the dish; null leaves just the slide show. The old picture is dropped before anything
// is read, so a failed read can't show the previous dish's picture beside the new name.
void TqmFacePlay::DisplayProduct(std::unique_ptr<TProduct> product)
{
    FProduct = std::move(product);
    m_productImage = QImage();
    if (FProduct) {
        try {
            TqmDataSetPtr ds = TProductService::GetProductByID(FProduct->ProductID);
            if (ds && !ds->IsEmpty())
                FProduct->ImageID = ds->AsString(QStringLiteral("ImageID"));
            // A dish the lookup doesn't find keeps the ImageID the caller gave it. An empty ID is
            // left for drawDish, which then draws the placeholder.
            if (!FProduct->ImageID.isEmpty()) {
                if (auto data = TProductService::GetImageData(FProduct->ImageID))
                    m_productImage = ProductService::GraphicToIGPImage(data->GraphicImage());
            }
        } catch (const std::exception&) {
            // The dish is shown without its picture.
        }
    }
    FDisplayType = TDisplayType::dtDining;
    redraw();
}

// Takes over the bill. A dish set earlier is kept but not drawn, since redraw goes by
// FDisplayType; a null bill leaves the plain slide show.
void TqmFacePlay::DisplayBill(std::unique_ptr<TBill> bill)
{
    FBill = std::move(bill);
    FDisplayType = TDisplayType::dtCheck;
    redraw();
}

void TqmFacePlay::ClearProduct()
{
    FProduct.reset();
    FBill.reset();
    m_productImage = QImage();
    redraw();
}

void TqmFacePlay::FaceDisplayTick()
{
    // With no pictures there is nothing to fade to, so the pause timer just goes on running.
    if (FImageIDs.isEmpty())
        return;
    FAnimationStep = 0;
    FAlaph = 0;
    TimerFaceDisplay.stop();
    TimerAnimation.start();
}

// One step of the fade. Steps 0 to 9 raise the veil from 0 to 100 (of 255), step 10 swaps the
// picture at 100, steps 11 to 20 lower it to 0, and the tick at step 21 gives the turn back to the
// pause timer. The swap and the two ramps must stay symmetric, or the veil won't end at 0.
void TqmFacePlay::AnimationTick()
{
    if (FAnimationStep > 20) {
        TimerAnimation.stop();
        TimerFaceDisplay.start();
        FAlaph = 0;
        redraw();
        return;
    }
    // The picture changes under the darkest veil.
    if (FAnimationStep == 10)
        FImageIndex = FImageIDs.isEmpty() ? 0 : (FImageIndex + 1) % FImageIDs.size();
    if (FAnimationStep < 10)
        FAlaph += 10;
    else if (FAnimationStep > 10)
        FAlaph -= 10;
    redraw();
    ++FAnimationStep;
}

// Composes the whole picture anew at the widget's present size. Anything that changes what is on
// show must end here, as paintEvent draws nothing of its own. Without an area FBitmap becomes
// null, which paintEvent shows as white.
void TqmFacePlay::redraw()
{
    if (width() <= 0 || height() <= 0) {
        FBitmap = QImage();
        return;
    }
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    DrawImageCropGP(painter, currentCover(), QRectF(picture.rect()));
    // The veil darkens the picture only; what is on show stays bright.
    if (FAlaph > 0)
        painter.fillRect(picture.rect(), QColor(0, 0, 0, FAlaph));
    if (FDisplayType == TDisplayType::dtCheck && FBill)
        drawBill(painter);
    else if (FDisplayType == TDisplayType::dtDining && FProduct)
        drawDish(painter);
    // The painter must let go of the image before it is moved away.
    painter.end();

    FBitmap = std::move(picture);
    update();
}

// Draws the dish to the right of the middle: a picture box a third of the height, centred
// vertically, with the text beside it. At 1920 x 1080 the box is 360 wide at x 990, y 360, and the
// text starts at x 1370, y 370.
void TqmFacePlay::drawDish(QPainter& painter) const
{
    const TProduct& d = *FProduct;
    const auto [C, L] = measures();
    const int W = 15 * C;

    const int S = height() / 3;
    const QRect box(width() / 2 + 30, height() / 2 - S / 2, S, S);
    // Not QRect::right(), which is one pixel less than x plus width.
    const int boxRight = box.x() + box.width();
    // No ImageID gives the placeholder; an ID whose picture couldn't be loaded gives a null image,
    // and then the frame is left out as well while the text keeps its place.
    const QImage picture = d.ImageID.isEmpty() ? PlaceholderImage() : m_productImage;
    if (!picture.isNull()) {
        painter.setPen(QPen(kFrame, 6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        DrawImageCropGP(painter, picture, QRectF(box));
    }

    const int x = boxRight + 20;
    int y = box.y() + 10;
    if (d.Name.isEmpty()) {
        drawText(painter, x, y, W, L, 26, kGreen, QStringLiteral("开始点菜"));
    } else {
        drawText(painter, x, y, W, L, 26, kGreen,
                 d.Name + QStringLiteral("  ") + FormatFloat(QStringLiteral("#,##0.##"), d.Qty) +
                     d.UnitName);
        y += R(1.5 * L);
        drawText(painter, x, y, W, L, 26, kOrange, QStringLiteral("金额:") + money(d.Amount));
    }
    y += R(1.5 * L);
    drawSeparator(painter, boxRight + 15, boxRight + 15 + W, y);
    y += L;
    drawText(painter, x, y, W, L, 22, kBlue, d.TableName);
    drawText(painter, x, y + R(1.5 * L), W, 2 * L, 22, kOrange,
             QStringLiteral("总计:") + money(d.TotalAmount));
    if (d.PayAmount > TqmCurrency()) {
        // The total was drawn one step below y without moving y, so two steps are needed to pass
        // both table name and total: with L = 28 that is 42 + 42 = 84.
        y += R(1.5 * L) + R(1.5 * L);
        drawText(painter, x, y, W, R(2 * L), 22, kBlue,
                 QStringLiteral("支付金额:") + money(d.PayAmount));
        drawText(painter, x, y + R(1.5 * L), W, R(2 * L), 22, kBlue,
                 QStringLiteral("找零:") + money(d.CoinsAmount));
    }
}

// Writes the bill in a column 20 characters wide against the right edge, starting 100 pixels down.
// Each block moves y on for the next, so without a member name the lines below close up.
void TqmFacePlay::drawBill(QPainter& painter) const
{
    const TBill& b = *FBill;
    const auto [C, L] = measures();
    const int W = 20 * C;
    const int x = width() - W;
    int y = 100;

    drawText(painter, x, y, W, R(1.5 * L), 30, kBlue, b.TableName + QStringLiteral(" 结账"));
    y += 2 * L;
    drawSeparator(painter, x - 5, x + W - 25, y);
    y += R(1.5 * L);
    if (!b.MemberName.isEmpty()) {
        drawText(painter, x, y, W, L, 26, kBlue, QStringLiteral("会员:") + b.MemberName);
        y += R(1.5 * L);
    }
    drawText(painter, x, y, W, L, 26, kGreen, QStringLiteral("消费金额:") + money(b.TotalAmount));
    y += R(1.5 * L);
    drawText(painter, x, y, W, L, 26, kGreen,
             QStringLiteral("菜品折扣:") + money(b.DiscountAmount));
    y += R(1.5 * L);
    drawText(painter, x, y, W, L, 26, kGreen,
             QStringLiteral("整单折扣:") + money(b.AllDiscountAmount));
    y += 2 * L;
    drawText(painter, x, y, W, R(1.5 * L), 30, kOrange,
             QStringLiteral("应付金额:") + money(b.PayableAmount));
    y += 2 * L;
    drawText(painter, x, y, W, R(1.5 * L), 30, kBlue,
             QStringLiteral("支付金额:") + money(b.PayAmount));
    y += 2 * L;
    drawText(painter, x, y, W, R(1.5 * L), 30, kBlue,
             QStringLiteral("找零:") + money(b.CoinsAmount));
}

void TqmFacePlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget promises Qt to paint every pixel itself, so the area must be filled even while no
    // picture has been composed.
    if (FBitmap.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(QPoint(0, 0), FBitmap);
}

void TqmFacePlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // FBitmap is copied unscaled, so it has to be composed again for the new size.
    redraw();
}
