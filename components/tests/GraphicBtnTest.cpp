// The picture button: toggling, shared frames, the tied label.
#include "qmGraphicBtn.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives a TGraphicButton with synthetic mouse and enter events and checks its down state, its
// painted pixels and the label tied to it. Solid supplies one-colour pictures, so a single pixel
// of a grab tells which picture was painted there, and Enter reports a pointer entry without
// moving the real cursor. The steps of a test build on the state left by the ones before, so their
// order matters.
QImage Solid(QColor colour, QSize size = QSize(20, 20))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

void Enter(QWidget* w)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &enter);
}

} // namespace

TEST(GraphicButton, ToggleChangesOnlyOnAReleaseInside)
{
    TGraphicButton button;
    button.resize(50, 50);
    button.SetCanDown(true);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicks(&button, &TGraphicButton::OnClick);
    bool downInClick = false;
    // Samples the state while the signal runs: the button must already be down when the host hears
    // of the first click.
    QObject::connect(&button, &TGraphicButton::OnClick, [&] { downInClick = button.IsDown(); });

    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_TRUE(button.IsDown());
    EXPECT_TRUE(downInClick);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_FALSE(button.IsDown());
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(25, 25));
    // x 80 lies outside the 50 pixel wide button, so this press neither toggles nor clicks, and
    // three presses give two clicks.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(80, 25));
    EXPECT_FALSE(button.IsDown());
    EXPECT_EQ(clicks.count(), 2);
}

TEST(GraphicButton, WithoutItsOwnHoverPictureTheSharedFrameSurroundsTheGlyph)
{
    TGraphicButton button;
    button.resize(50, 50);
    button.SetGlyph(Solid(Qt::red));
    const QImage plain = button.grab().toImage();
    // The 20 x 20 picture is stretched over 50 - 2 * 2 = 46 pixels, columns 2 to 47; column 1 is
    // still border.
    EXPECT_EQ(plain.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_NE(plain.pixelColor(1, 25), QColor(Qt::red));

    Enter(&button);
    EXPECT_TRUE(button.MouseInControl());
    const QImage hover = button.grab().toImage();
    // The frame shows on the border, the glyph 2 pixels inside it.
    EXPECT_NE(hover.pixelColor(1, 25), plain.pixelColor(1, 25));
    EXPECT_EQ(hover.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(hover.pixelColor(47, 47), QColor(Qt::red));

    // The host's own hover picture covers the whole button, without the glyph.
    button.SetHoverGlyph(Solid(Qt::blue));
    const QImage own = button.grab().toImage();
    EXPECT_EQ(own.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(own.pixelColor(25, 25), QColor(Qt::blue));
    button.SetHoverGlyph(QImage());
    EXPECT_EQ(button.grab().toImage().pixelColor(2, 2), QColor(Qt::red));
}

TEST(GraphicButton, TiedLabelActsAsPartOfTheButton)
{
    QWidget window;
    auto* button = new TGraphicButton(&window);
    button->setGeometry(0, 0, 40, 40);
    auto* label = new QLabel(QStringLiteral("收银"), &window);
    label->setGeometry(0, 50, 80, 20);
    // Taken before the label is tied, to prove below that leaving undoes the hover underline
    // completely.
    const QFont saved = label->font();
    button->SetLabelControl(label);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window may have opened under the pointer.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);

    QSignalSpy clicks(button, &TGraphicButton::OnClick);
    // The label starts at y 50, below the 40 pixel high button, so only the tie can turn this into
    // a click.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);

    Enter(label);
    EXPECT_TRUE(button->MouseInControl());
    EXPECT_TRUE(label->font().underline());
    QCoreApplication::sendEvent(label, &leave);
    EXPECT_FALSE(button->MouseInControl());
    EXPECT_EQ(label->font(), saved);

    button->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}
