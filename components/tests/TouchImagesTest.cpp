// The pictures the touch controls load by name.
#include "TouchImages.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

// Loads each picture by name and checks its natural size and that it really has content, since a
// picture that loads but draws nothing would otherwise go unnoticed.
TEST(TouchPicture, EveryNamedPictureLoadsAtItsSize)
{
    // Each size is the natural one in pixels, which ToImage uses when called without a size.
    const struct {
        const char* name;
        QSize size;
    } pictures[] = {
        {"WAITING_TABLECELLBKG", {110, 70}},
        {"WAITING_TABLECELL_DISABLE_BKG", {110, 70}},
        {"DISH_ICON", {12, 12}},
        {"RESERVE_TABLECELLBKG", {110, 70}},
        {"DIIING_TABLECELLBKG", {110, 70}},
        {"HOVER_TABLECELLBKG", {110, 70}},
        {"TABLESEL_BOX_TABLECELLBKG", {110, 70}},
        {"FLASH_TABLECELLBKG", {118, 78}},
        {"WAITING_ICON", {16, 16}},
        {"DIRTY_ICON", {16, 16}},
        {"RESERVE_ICON", {16, 16}},
        {"DINING_ICON", {16, 16}},
        {"DINING_STATUS_R", {18, 18}},
        {"DINING_STATUS_KT", {18, 18}},
        {"DINING_STATUS_D", {18, 18}},
        {"DINING_STATUS_L", {18, 18}},
        {"DINING_STATUS_MM", {18, 18}},
        {"DINING_STATUS_MS", {18, 18}},
        {"PAGE_INDEX_ICON", {28, 28}},
        {"PAGE_INDEX_ICON_SEL", {28, 28}},
        {"PAGE_INDEX_ICON_HOVER", {28, 28}},
        {"PAGE_BUTTON_PREV", {184, 40}},
        {"PAGE_BUTTON_NEXT", {184, 40}},
        {"TABLE_TAB_SEL_BG", {150, 38}},
        {"TABLE_TAB_SPLIT_LINE", {2, 24}},
        {"GRAPHIC_BTN_HOVER", {95, 95}},
        {"GRAPHIC_BTN_PRESS", {95, 95}},
        {"CLOSE_16_FORM_IMAGE", {16, 16}},
        {"SAVE_16_FORM_IMAGE", {16, 16}},
        {"RETURN_16_FORM_IMAGE", {16, 16}},
        {"OK_16_FORM_IMAGE", {16, 16}},
        {"CANCEL_16_FORM_IMAGE", {16, 16}},
        {"SEARCH_32_FORM_IMAGE", {32, 32}},
        {"CLOSE_PROMPT_IMAGE", {48, 48}},
        {"HINT_ICON_WARNING", {16, 16}},
    };
    for (const auto& p : pictures) {
        const TTouchPicture picture = TTouchPicture::Load(QString::fromLatin1(p.name));
        // Ends the whole test at the first name that does not load, because the size and pixel
        // checks need a picture.
        ASSERT_FALSE(picture.IsNull()) << p.name;
        EXPECT_EQ(picture.DefaultSize(), p.size) << p.name;
        const QImage image = picture.ToImage();
        EXPECT_EQ(image.size(), p.size) << p.name;
        // Something is drawn: not every pixel is transparent.
        bool drawn = false;
        // Both loop conditions look at the flag, so the search ends at the first pixel with any
        // opacity.
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << p.name;
    }
}

TEST(TouchPicture, RendersAtTheSizeItIsDrawn)
{
    // The natural size is 110 by 70; asking for a width of 100 shows that the requested size wins.
    const TTouchPicture cell = TTouchPicture::Load(QStringLiteral("WAITING_TABLECELLBKG"));
    EXPECT_EQ(cell.ToImage(QSize(100, 70)).size(), QSize(100, 70));
    // The canvas is larger than the target and starts out transparent, so any paint outside the
    // rectangle would show.
    QImage canvas(QSize(120, 80), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    cell.Draw(p, QRect(10, 5, 100, 70));
    // Painting has to be finished before the canvas is read.
    p.end();
    // The target covers x from 10 to 109 and y from 5 to 74. The point (5, 40) lies left of it and
    // must stay clear, while (60, 40) is well inside and must be fully opaque.
    EXPECT_EQ(qAlpha(canvas.pixel(5, 40)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(60, 40)), 255);
}

TEST(TouchPicture, MissingPictureIsReportedAndDrawsNothing)
{
    // An unknown name still yields an object, and asking it for an image or drawing it must work
    // without effect.
    const TTouchPicture missing = TTouchPicture::Load(QStringLiteral("NO_SUCH_PICTURE"));
    EXPECT_TRUE(missing.IsNull());
    EXPECT_TRUE(missing.ToImage().isNull());
    QImage canvas(QSize(10, 10), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    missing.Draw(p, canvas.rect());
    p.end();
    // Value 0 is the transparent fill, so Draw left this pixel alone.
    EXPECT_EQ(canvas.pixel(5, 5), 0u);

    // The report does not wait for anyone: it is a message box left open.
    QMessageBox* report = nullptr;
    // Nobody hands the test a pointer to the box, so it is looked for among the application's
    // top-level windows. Hidden boxes are skipped.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            report = box;
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->text().contains(QStringLiteral("NO_SUCH_PICTURE")));
    // Closed here, since the box would otherwise stay open while later tests run.
    report->close();
}
