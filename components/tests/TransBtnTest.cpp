// The glyph button: image choice, pressed and sticky states, clicks.
#include "TransBtn.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A strip of n solid squares of 10 x 10 on white, as old bitmaps are drawn.
QImage SolidStrip(int n)
{
    QImage strip(10 * n, 10, QImage::Format_RGB32);
    strip.fill(Qt::white);
    // Four colours, so n may be 4 at most. Each square fills pixels 2 to 7 of its image and leaves
    // a white border of two pixels.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::magenta};
    for (int i = 0; i < n; ++i)
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 8; ++x)
                strip.setPixelColor(10 * i + x, y, colours[i]);
    return strip;
}

// Tells the widget that the pointer came in without moving the real one, so a button that is not
// shown can be tested as well.
void Enter(QWidget* w)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &enter);
}

void Leave(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
}

} // namespace

TEST(TransparentButton, CutsTheGlyphAndAddsGreyAndDisabledImages)
{
    TTransparentButton button;
    // The count comes before the glyph: the strip of 20 x 10 is then cut into two images of 10 x
    // 10, and the grey and the disabled image make four.
    button.SetNumGlyphs(2);
    button.SetGlyph(SolidStrip(2));
    ASSERT_EQ(button.Images().size(), 4);
    EXPECT_EQ(button.Images().at(0).size(), QSize(10, 10));
    // The white of an old bitmap is its transparent colour.
    EXPECT_EQ(qAlpha(button.Images().at(0).pixel(0, 9)), 0);
    EXPECT_EQ(button.Images().at(1).pixelColor(5, 5), QColor(Qt::green));
    const QRgb grey = button.Images().at(button.GrayImageIndex()).pixel(5, 5);
    // Red counts 30 per cent towards the grey, so pure red gives 76 of 255, equal in the channels.
    EXPECT_EQ(qRed(grey), 255 * 30 / 100);
    EXPECT_EQ(qRed(grey), qBlue(grey));
    // The disabled image keeps only the outline: opaque where the glyph is drawn, clear where the
    // background was.
    const QImage& shape = button.Images().at(button.DisabledImageIndex());
    EXPECT_EQ(qAlpha(shape.pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(shape.pixel(0, 0)), 0);
}

TEST(TransparentButton, FourImagesShowPointerInsideAndPressedStates)
{
    TTransparentButton button;
    // Without a frame the idle button shows image 0; with the default frame it would show the grey
    // one, as the next test checks.
    button.SetFrameStyle(TFrameStyle::fsNone);
    button.SetNumGlyphs(4);
    button.SetGlyph(SolidStrip(4));
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // The window may have opened under the pointer.
    Leave(&button);
    EXPECT_EQ(button.CurrentImageIndex(), 0);
    Enter(&button);
    EXPECT_EQ(button.CurrentImageIndex(), 3);
    QSignalSpy clicks(&button, &TTransparentButton::OnClick);
    // The order of the strip shows in the steps: 0 idle, 1 disabled, 2 pressed, 3 pointer inside.
    // After the release the pointer is still inside, so 3 comes back.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(button.CurrentImageIndex(), 2);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(button.CurrentImageIndex(), 3);
    EXPECT_EQ(clicks.count(), 1);
    button.setEnabled(false);
    EXPECT_EQ(button.CurrentImageIndex(), 1);
}

TEST(TransparentButton, ExplorerFrameShowsGreyUntilThePointerIsInside)
{
    TTransparentButton button;
    button.SetNumGlyphs(4);
    button.SetGlyph(SolidStrip(4));
    EXPECT_EQ(button.CurrentImageIndex(), button.GrayImageIndex());
    Enter(&button);
    EXPECT_EQ(button.CurrentImageIndex(), 3);
    Leave(&button);
    // With the automatic grey off, the idle button falls back to image 0.
    button.SetAutoGray(false);
    EXPECT_EQ(button.CurrentImageIndex(), 0);
}

TEST(TransparentButton, DisabledSingleImageIsDrawnEmbossed)
{
    TTransparentButton button;
    // This size fixes where the glyph of 10 x 10 lands: (20 - 10) / 2 = 5 from the left and the
    // top.
    button.resize(20, 20);
    button.SetGlyph(SolidStrip(1));
    button.setEnabled(false);
    EXPECT_EQ(button.CurrentImageIndex(), button.DisabledImageIndex());
    // The glyph sits at (5, 5); its square covers 7..12, the highlight copy 8..13.
    const QImage picture = button.grab().toImage();
    // (10, 10) lies in both copies and shows the dark one, which is therefore drawn last. (13, 13)
    // is only in the highlight, and (7, 13) is in neither.
    EXPECT_EQ(picture.pixelColor(10, 10), button.palette().color(QPalette::Dark));
    EXPECT_EQ(picture.pixelColor(13, 13), button.palette().color(QPalette::Light));
    EXPECT_NE(picture.pixelColor(7, 13), button.palette().color(QPalette::Dark));
}

TEST(TransparentButton, DownStaysDownAfterARelease)
{
    TTransparentButton button;
    button.SetDown(true);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QSignalSpy ups(&button, &TTransparentButton::OnMouseUp);
    QSignalSpy clicks(&button, &TTransparentButton::OnClick);
    // A button held down by SetDown swallows the whole click: it reports neither the release nor a
    // click, and only SetDown(false) brings it up.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(button.State(), TButtonState::bsDown);
    EXPECT_EQ(ups.count(), 0);
    EXPECT_EQ(clicks.count(), 0);
    button.SetDown(false);
    EXPECT_EQ(button.State(), TButtonState::bsUp);
}

TEST(TransparentButton, ClicksOnlyWhenReleasedInside)
{
    TTransparentButton button;
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QSignalSpy ups(&button, &TTransparentButton::OnMouseUp);
    QSignalSpy clicks(&button, &TTransparentButton::OnClick);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    // Leaving with the mouse held lifts the button at once. The release out there is still
    // reported through OnMouseUp, but it is no click.
    QTest::mouseMove(&button, QPoint(60, 20));
    EXPECT_EQ(button.State(), TButtonState::bsUp);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(ups.count(), 1);
    // A quick second tap is a click of its own: the second press comes as a
    // double click.
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(20, 20), QPointF(20, 20),
                       button.mapToGlobal(QPointF(20, 20)), Qt::LeftButton, Qt::LeftButton, {});
    // Handled like a plain press, so together with the release it makes the one click counted
    // here.
    QCoreApplication::sendEvent(&button, &second);
    EXPECT_EQ(button.State(), TButtonState::bsDown);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(TransparentButton, MovableButtonFollowsThePointer)
{
    QWidget parent;
    parent.resize(200, 200);
    auto* button = new TTransparentButton(&parent);
    button->SetMovable(true);
    button->move(10, 10);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The pointer moved by (25 - 5, 15 - 5) = (20, 10), so the button goes from (10, 10) to (30,
    // 20).
    QTest::mouseMove(button, QPoint(25, 15));
    EXPECT_EQ(button->pos(), QPoint(30, 20));
    // The button moved along, so the pointer is again at (5, 5) within it.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
}
