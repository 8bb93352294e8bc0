// The guest's second screen: the panel's pictures against references, the
// slide show's fade, and the window on the second monitor (a child process
// runs with two offscreen monitors).
#include "SecondDisplay.h"
#include "../../../components/tests/PictureCheck.h"
#include "TestBook.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmTabletGeometry.h"
#include "qmTabletLayout.h"
#include "qmWindows.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A picture of one colour with a lighter band, stored the way the back
// office stores it.
QString storePicture(const QString& type, QRgb color)
{
    // The band fills rows 100 to 199, the middle third, so a picture that is shifted, cropped or
    // scaled wrongly differs from the reference.
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(QRect(0, 100, 400, 100), QColor(0xF5, 0xF0, 0xE6));
    // The painter has to finish before the image is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    TImageData record;
    record.FileType = QStringLiteral("IMG");
    record.ImageType = type;
    record.SetFileSuffix(QStringLiteral(".png"));
    record.FileSize = bytes.size();
    // A fixed time keeps the stored record the same from run to run.
    record.UpdateTime = QDateTime(QDate(2026, 12, 13), QTime(12, 30));
    record.SetGraphicImage(ProductService::LoadPicture(bytes, QStringLiteral(".png")));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(TProductService::UploadImageData(record));
    return record.ImageID;
}

TqmCurrency money(const char* text)
{
    // The result is dereferenced unchecked, so callers must pass text that parses as an amount.
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}

std::unique_ptr<TqmFacePlay::TProduct> dish(const QString& productID, const QString& name,
                                            const QString& unit, double qty, const char* amount,
                                            const char* total, const QString& table)
{
    // ImageID, PayAmount and CoinsAmount keep their defaults; a test that needs a payment sets it
    // afterwards. Ownership passes to whoever displays the dish.
    auto d = std::make_unique<TqmFacePlay::TProduct>();
    d->ProductID = productID;
    d->Name = name;
    d->UnitName = unit;
    d->Qty = qty;
    d->Amount = money(amount);
    d->TotalAmount = money(total);
    d->TableName = table;
    return d;
}

} // namespace

// ---- which monitor, and the missing one

TEST(SecondDisplayWindow, TheGuestsMonitorIsTheSecondUnlessThatIsThePrimary)
{
    // Index 1 is the guest's unless it is the primary, and then index 0 is: {2, 1} gives 0, {3, 2}
    // gives 1. With fewer than two monitors the answer is -1. The function takes plain numbers, so
    // no real monitors are needed.
    const struct {
        int count, primary, expected;
    } cases[] = {{0, -1, -1}, {1, 0, -1}, {2, 0, 1}, {2, 1, 0}, {3, 0, 1}, {3, 1, 0}, {3, 2, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(TfmSecondDisplay::CustomerScreenIndex(c.count, c.primary), c.expected)
            << c.count << " monitors, primary " << c.primary;
}

TEST(SecondDisplayWindow, AMissingMonitorIsToldOncePerRunButAlwaysWhenAsked)
{
    if (QGuiApplication::screens().size() != 1)
        GTEST_SKIP() << "needs a single monitor";
    QStringList messages;
    // The hook refers to the local list, so it has to be removed before the test returns, as the
    // last line does.
    TqmWindows::GetWindows().SetShowMessageHook(
        [&](QWidget*, const QString& text) { messages.append(text); });
    // Closing also forgets that the message was given, as the end of this test shows, so an
    // earlier test in the same process cannot swallow the first one.
    TfmSecondDisplay::CloseForm();

    // Every dish of the order window asks for the window.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TfmSecondDisplay::GetForm(), nullptr);
    EXPECT_EQ(messages, QStringList{TfmSecondDisplay::NoSecondScreenMessage()});
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral(
        "开启第二屏显失败，没有找到第二个显示器，请在确认您的电脑连接了第二个显示屏！\n")));

    // The settings window's test button always answers.
    TfmSecondDisplay::ShowForm();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(TfmSecondDisplay::GetForm(), nullptr);
    EXPECT_EQ(messages.size(), 2);

    // Switched off and on again in the settings: told again.
    TfmSecondDisplay::CloseForm();
    EXPECT_EQ(TfmSecondDisplay::GetForm(), nullptr);
    EXPECT_EQ(messages.size(), 3);
    TqmWindows::GetWindows().SetShowMessageHook({});
}

// Runs in a child process started with two offscreen monitors, the second
// one the guest's.
TEST(SecondDisplayWindow, ChildOpensOnTheSecondMonitor)
{
    // The variable is set only by the parent test below; in an ordinary run this test skips
    // itself.
    if (qEnvironmentVariable("QM_SECOND_SCREEN_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only as the child of OpensOnTheSecondMonitor";
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Fatal, because screens[1] is used below.
    ASSERT_EQ(screens.size(), 2);
    TfmSecondDisplay* form = TfmSecondDisplay::GetForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->screen(), screens[1]);
    // The guest's monitor starts where the 1024 pixels of the first one end, and the window covers
    // all of its 800 by 600.
    EXPECT_EQ(form->geometry(), QRect(1024, 0, 800, 600));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form->FacePlay()->size(), QSize(800, 600));
    EXPECT_EQ(TfmSecondDisplay::GetForm(), form) << "one window at most";

    form->DisplayProduct(dish("P1", QStringLiteral("宫保鸡丁"), QStringLiteral("份"), 1, "38", "38",
                              QStringLiteral("A01")));
    EXPECT_EQ(form->FacePlay()->Product()->Name, QStringLiteral("宫保鸡丁"));
    // A QPointer turns null when its object is destroyed, so this shows that CloseForm deletes the
    // window at once and does not merely hide it.
    QPointer<TfmSecondDisplay> open(form);
    TfmSecondDisplay::CloseForm();
    EXPECT_TRUE(open.isNull());
}

TEST(SecondDisplayWindow, OpensOnTheSecondMonitor)
{
    // The child runs this same program, and the skip keeps it from starting children of its own.
    if (qEnvironmentVariable("QM_SECOND_SCREEN_CHILD") == QLatin1String("1"))
        GTEST_SKIP();
    // The directory is deleted with this object, so it has to outlive the child, which reads the
    // file in it.
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [
        {"name": "Cashier", "x": 0, "y": 0, "width": 1024, "height": 768,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "Guest", "x": 1024, "y": 0, "width": 800, "height": 600,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing flushes the text, so the child finds the whole file when it starts.
    file.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt picks its platform and monitors when the application starts, which is why two monitors
    // need a process of their own.
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    environment.insert("QM_SECOND_SCREEN_CHILD", "1");
    child.setProcessEnvironment(environment);
    // Both output channels arrive together, so a failure in the child is shown in full by the
    // checks below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SecondDisplayWindow.ChildOpensOnTheSecondMonitor"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone proves little: it is also 0 when the test skipped itself or the filter
    // matched nothing. A skipped test does not count as passed, so this line shows that it really
    // ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// ---- the panel on a book with pictures

class FacePlayTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // Returning here leaves only this function; the test body is left out because the base
        // class has marked the test as skipped.
        if (IsSkipped())
            return;
        TqmWindows::GetWindows().SetShowMessageHook({});
    }
    TqmSession& s() { return *TqmSession::GetSession(); }

    void addDish(const QString& id, const QString& name, const QString& imageID)
    {
        // The ID doubles as the code, and the unit is "U" plus the ID. An empty imageID means a
        // dish without a picture, while an unknown one stands for a picture that cannot be read.
        s().Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, ImageID, RetailPrice,"
                    " DefaultUnitID) VALUES (:ID, :Code, :Name, 'C1', :Img, 38, :Unit)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", id)
                        .Add("Name", name)
                        .Add("Img", imageID)
                        .Add("Unit", "U" + id));
    }

    // A panel the size of a small guest monitor, on screen.
    std::unique_ptr<TqmFacePlay> panel()
    {
        // The panel has its list of cover pictures by the time this returns, so a test has to
        // store its FACE pictures before calling it.
        auto play = std::make_unique<TqmFacePlay>();
        // Without a frame, as inside the guest display's window.
        play->setWindowFlag(Qt::FramelessWindowHint);
        play->resize(800, 500);
        play->show();
        // Waits until the window is really on screen, so the bitmap and the grabbed picture have
        // their final size.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(play.get()));
        return play;
    }
};

TEST_P(FacePlayTest, AnEmptyDishSaysStartOrdering)
{
    // Only the table name is filled in; with no dish to show, the panel is still in its dining
    // layout.
    auto play = panel();
    play->DisplayProduct(
        dish(QString(), QString(), QString(), 0, "0", "0", QStringLiteral("A01 大厅")));
    EXPECT_EQ(play->DisplayType(), TqmFacePlay::TDisplayType::dtDining);
    ExpectLooksLike(play->grab().toImage(), "face_play_empty_dish.png");
}

TEST_P(FacePlayTest, ADishWithItsPictureOverTheCover)
{
    // The cover and the dish have different colours, so the reference shows which picture lies on
    // top.
    storePicture("FACE", 0xFFD9C7A7);
    const QString picture = storePicture("PRODUCT", 0xFFB8452A);
    addDish("P1", QStringLiteral("红烧牛肉"), picture);
    auto play = panel();

    // The dish carries only its ProductID; the panel has to find the picture through the Product
    // record. The amounts are 2 times 38 for the dish and a separate total.
    play->DisplayProduct(dish("P1", QStringLiteral("红烧牛肉"), QStringLiteral("份"), 2, "76",
                              "1288.5", QStringLiteral("A01 大厅")));
    EXPECT_EQ(play->Product()->ImageID, picture) << "looked up from the dish";
    ExpectLooksLike(play->grab().toImage(), "face_play_dish.png");
}

TEST_P(FacePlayTest, AQuickServiceDishWithoutPictureShowsThePayment)
{
    addDish("P2", QStringLiteral("扬州炒饭"), QString());
    auto play = panel();
    auto paid = dish("P2", QStringLiteral("扬州炒饭"), QStringLiteral("碗"), 1.5, "27", "27",
                     QStringLiteral("流水号 0012"));
    // 50 paid on 27 leaves 23 in change; the panel is handed both figures.
    paid->PayAmount = money("50");
    paid->CoinsAmount = money("23");
    play->DisplayProduct(std::move(paid));
    ExpectLooksLike(play->grab().toImage(), "face_play_paid_dish.png");
}

TEST_P(FacePlayTest, ADishWhosePictureCannotBeReadHasNoFrame)
{
    storePicture("FACE", 0xFFD9C7A7);
    // P3 names a picture that was never stored, P4 names none at all. The first must leave the
    // cover untouched, the second shows the placeholder.
    addDish("P3", QStringLiteral("清蒸鲈鱼"), "GONE");
    addDish("P4", QStringLiteral("米饭"), QString());
    auto play = panel();
    // Just outside the picture box (at the panel's middle plus 30), where the
    // outer half of its frame lies.
    const QPoint frame(play->width() / 2 + 30 - 2, play->height() / 2);
    // Taken before any dish is shown, so it is the bare cover at that point.
    const QRgb cover = play->Bitmap().pixel(frame);

    play->DisplayProduct(dish("P3", QStringLiteral("清蒸鲈鱼"), QStringLiteral("条"), 1, "98", "98",
                              QStringLiteral("A02")));
    EXPECT_EQ(play->Bitmap().pixel(frame), cover) << "neither frame nor picture";
    // The same panel goes on to the next dish, so this also shows that the unreadable picture does
    // not keep later frames away.
    play->DisplayProduct(dish("P4", QStringLiteral("米饭"), QStringLiteral("碗"), 1, "2", "100",
                              QStringLiteral("A02")));
    EXPECT_EQ(play->Bitmap().pixel(frame), 0xFF9C9C9C) << "the placeholder in its frame";
}

TEST_P(FacePlayTest, ABillAtCheckout)
{
    storePicture("FACE", 0xFFD9C7A7);
    auto play = panel();
    auto bill = std::make_unique<TqmFacePlay::TBill>();
    bill->TableName = QStringLiteral("A01");
    bill->MemberName = QStringLiteral("王小明");
    // The figures agree with each other: 1288.5 less 38.5 and 50 is 1200 to pay, and 1300 paid
    // gives 100 back.
    bill->TotalAmount = money("1288.5");
    bill->DiscountAmount = money("38.5");
    bill->AllDiscountAmount = money("50");
    bill->PayableAmount = money("1200");
    bill->PayAmount = money("1300");
    bill->CoinsAmount = money("100");
    play->DisplayBill(std::move(bill));
    EXPECT_EQ(play->DisplayType(), TqmFacePlay::TDisplayType::dtCheck);
    ExpectLooksLike(play->grab().toImage(), "face_play_bill.png");

    // Back to the slide show alone: the cover picture as it was.
    play->ClearProduct();
    EXPECT_EQ(play->Bill(), nullptr);
    // A new panel of the same size that never showed a bill is the yardstick, so leftovers of the
    // bill would make the two bitmaps differ.
    auto bare = panel();
    EXPECT_EQ(play->Bitmap(), bare->Bitmap());
}

TEST_P(FacePlayTest, ABillWithoutMemberMovesTheAmountsUpOneLine)
{
    // The first row holding the green of the amounts.
    const auto firstGreenRow = [](const QImage& picture) {
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // Only the exact colour counts, so the blended pixels at the edges of the letters
                // are passed over. Rows are searched from the top, and -1 means the green was not
                // found.
                if (picture.pixel(x, y) == 0xFF139629)
                    return y;
            }
        }
        return -1;
    };
    auto bill = [](const QString& member) {
        auto b = std::make_unique<TqmFacePlay::TBill>();
        b->TableName = QStringLiteral("A01");
        b->MemberName = member;
        b->TotalAmount = money("100");
        return b;
    };
    // Both bills go through one panel, and they differ only in the member's name.
    auto play = panel();
    play->DisplayBill(bill(QStringLiteral("王小明")));
    const int withMember = firstGreenRow(play->Bitmap());
    play->DisplayBill(bill(QString()));
    const int without = firstGreenRow(play->Bitmap());
    ASSERT_GT(withMember, 0);
    // A line of the panel is one and a half times the height of this text, rounded half to even: a
    // height of 25 would give 37.5 and so 38, a height of 27 would give 40.5 and so 40.
    const int L = MeasureTextSize(QStringLiteral("红烧牛肉"), TabletFont(20, true), 1000).height();
    EXPECT_EQ(withMember - without, qmGeo::RoundHalfEven(1.5 * L));
}

TEST_P(FacePlayTest, AFadeDimsChangesThePictureUnderTheDarkestVeilAndReadsEachPictureOnce)
{
    const QString first = storePicture("FACE", 0xFFD9C7A7);
    const QString second = storePicture("FACE", 0xFF7A2E8C);
    auto play = panel();
    // The slide show takes the pictures in the order they were stored, which the indexes below
    // rely on.
    EXPECT_EQ(play->ImageIDs(), (QStringList{first, second}));
    EXPECT_TRUE(play->IsPausing());
    EXPECT_EQ(play->CoverReads(), 1);

    // This tick ends the pause and starts the fade; the veil itself moves only with AnimationTick.
    play->FaceDisplayTick();
    EXPECT_TRUE(play->IsFading());
    EXPECT_FALSE(play->IsPausing());
    QList<int> veil;
    QList<int> picture;
    // Steps 0 to 9 raise the veil from 10 to 100, step 10 holds it at 100 while the picture
    // changes, and steps 11 to 20 lower it to 0.
    for (int step = 0; step <= 20; ++step) {
        play->AnimationTick();
        veil.append(play->Alaph());
        picture.append(play->ImageIndex());
    }
    EXPECT_EQ(veil, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100,
                                90, 80, 70, 60, 50, 40, 30, 20, 10, 0}));
    // The second picture comes on at step 10, under the full veil, and stays for the remaining 11
    // of the 21 steps.
    EXPECT_EQ(picture.indexOf(1), 10);
    EXPECT_EQ(picture.count(1), 11);
    // 21 frames drawn, two pictures read: the first, and the second when it
    // came on.
    EXPECT_EQ(play->CoverReads(), 2);

    // The 22nd tick draws no new veil value; it ends the fade and begins the next pause.
    play->AnimationTick();
    EXPECT_FALSE(play->IsFading());
    EXPECT_TRUE(play->IsPausing());
    EXPECT_EQ(play->Alaph(), 0);

    // The next fade comes round to the first picture again.
    play->FaceDisplayTick();
    // These are 22 ticks, the whole fade and the one that ends it. The first picture is read again
    // because the second had taken its place, which makes three reads.
    for (int step = 0; step <= 21; ++step)
        play->AnimationTick();
    EXPECT_EQ(play->ImageIndex(), 0);
    EXPECT_EQ(play->CoverReads(), 3);
}

TEST_P(FacePlayTest, OnePictureDimsAndComesBackWithoutBeingReadAgain)
{
    storePicture("FACE", 0xFFD9C7A7);
    auto play = panel();
    const QImage before = play->Bitmap();
    play->FaceDisplayTick();
    // Ten ticks bring the veil to its full 100, just before the step at which the picture would
    // change.
    for (int step = 0; step < 10; ++step)
        play->AnimationTick();
    EXPECT_EQ(play->Alaph(), 100);
    const QRgb dark = play->Bitmap().pixel(10, 10);
    // The sum of the three channels is compared, so the test asks only for a darker pixel, not for
    // a particular shade.
    EXPECT_LT(qRed(dark) + qGreen(dark) + qBlue(dark), qRed(before.pixel(10, 10)) +
                                                           qGreen(before.pixel(10, 10)) +
                                                           qBlue(before.pixel(10, 10)));
    // Twelve more ticks complete the 22 of a fade. With one picture the index comes round to
    // itself, so there is no second read, and the bitmap must match the one before the fade
    // exactly.
    for (int step = 10; step <= 21; ++step)
        play->AnimationTick();
    EXPECT_EQ(play->ImageIndex(), 0);
    EXPECT_EQ(play->Bitmap(), before);
    EXPECT_EQ(play->CoverReads(), 1);
}

TEST_P(FacePlayTest, WithoutCoverPicturesThePlaceholderShowsAndNoFadeStarts)
{
    auto play = panel();
    EXPECT_TRUE(play->ImageIDs().isEmpty());
    // With no pictures to change, the tick must not start a fade.
    play->FaceDisplayTick();
    EXPECT_FALSE(play->IsFading());
    EXPECT_EQ(play->CoverReads(), 0);

    // Built with the same size, pixel format, smoothing and cropping as the panel, because the two
    // images are compared pixel for pixel.
    QImage expected(play->size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    QPainter p(&expected);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    DrawImageCropGP(p, TqmFacePlay::PlaceholderImage(), QRectF(expected.rect()));
    p.end();
    EXPECT_EQ(play->Bitmap(), expected);
    EXPECT_EQ(TqmFacePlay::PlaceholderImage().size(), QSize(1000, 665));
}

TEST_P(FacePlayTest, ACoverPictureGoneFromTheStoreFallsBackToThePlaceholder)
{
    const QString first = storePicture("FACE", 0xFFD9C7A7);
    const QString second = storePicture("FACE", 0xFF7A2E8C);
    auto play = panel();
    // Deleted after the panel has listed both pictures, so the panel finds out only when it tries
    // to show the second.
    ASSERT_TRUE(TProductService::DeleteImage(second));

    play->FaceDisplayTick();
    // Eleven ticks reach step 10, the one at which the second picture should come on.
    for (int step = 0; step <= 10; ++step)
        play->AnimationTick();
    // The list was read again; only the first picture is left, and the
    // placeholder stands in until the slide show moves on.
    EXPECT_EQ(play->ImageIDs(), QStringList{first});
    // The count is taken from the panel instead of being fixed, since the test is only about it
    // not rising during the remaining ticks.
    const int reads = play->CoverReads();
    for (int step = 11; step <= 21; ++step)
        play->AnimationTick();
    EXPECT_EQ(play->CoverReads(), reads) << "a missing picture is not asked for every frame";
}

// Without this line the TEST_P cases above would be compiled but not run.
QM_INSTANTIATE_BOOK_TESTS(FacePlayTest);
