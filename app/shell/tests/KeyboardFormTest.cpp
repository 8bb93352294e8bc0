// The floating keyboard: its size on screens of every kind, the size the
// user gives it, typing that leaves the focus where it was, the window it
// moves only where it must, and a modal box it steps aside for.
#include "KeyboardForm.h"
#include "qmAppEnv.h"
#include "qmTouchKeyboard.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(KeyboardAutoSize, FollowsThePhysicalSizeOfTheScreen)
{
    const QSize fallback = TfmKeyboard::DefaultSize();
    struct Case {
        QSizeF mm;
        QSize pixels;
        QSize expected;
    };
    const Case cases[] = {
        // 300 mm of 600 is half the width; 90 mm of 340 is 26.5 % of 1080 rows.
        {{600, 340}, {1920, 1080}, {960, 286}},
        // A small screen: at most four fifths and 45 %.
        {{250, 150}, {1366, 768}, {1093, 346}},
        // A big screen: at least half and a fifth.
        {{1200, 700}, {1920, 1080}, {960, 216}},
        // 300 / 480 = 0.625 of 1280 = 800 exactly, 90 / 270 of 800 = 266.67.
        {{480, 270}, {1280, 800}, {800, 267}},
        // A screen that does not know its size.
        {{0, 0}, {1920, 1080}, fallback},
        {{0, 340}, {1920, 1080}, fallback},
        {{0, 0}, {640, 200}, fallback.boundedTo(QSize(640, 200))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyboardAutoSize(c.mm, c.pixels, fallback), c.expected)
            << c.mm.width() << "x" << c.mm.height() << " mm, " << c.pixels.width() << "x"
            << c.pixels.height();
}

class KeyboardFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ini = QDir(dir.path()).filePath("App.ini");
        writeIni("");
        host = std::make_unique<QDialog>();
        edit = new QLineEdit(host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->addWidget(edit);
        host->resize(400, 200);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        edit->setFocus();
    }

    void writeIni(const QByteArray& lines)
    {
        QFile file(ini);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[AppSetting]\r\n" + lines);
        file.close();
        env = std::make_unique<TqmAppEnv>(ini);
        env->ReadAppSettingConfig();
    }

    QSize storedSize() const
    {
        TqmAppEnv fresh(ini);
        fresh.ReadAppSettingConfig();
        return fresh.AppSettingInfo.KeyboardSize();
    }

    // A keyboard over the host window, as a window opens it.
    TfmKeyboard* openKeyboard()
    {
        auto* keyboard = new TfmKeyboard(host.get(), *env);
        keyboard->Keyboard->SetInputTextEdits({edit});
        keyboard->ShowKeyBoard(host.get(), TKeyboardPopupPosition::tbppBottom);
        QCoreApplication::processEvents();
        return keyboard;
    }

    QTemporaryDir dir;
    QString ini;
    std::unique_ptr<TqmAppEnv> env;
    std::unique_ptr<QDialog> host;
    QLineEdit* edit = nullptr;
};

TEST_F(KeyboardFormTest, ASizeTheUserGaveIsKeptForTheNextKeyboard)
{
    TfmKeyboard* keyboard = openKeyboard();
    const QSize automatic = keyboard->size();
    EXPECT_FALSE(keyboard->SaveSize());
    keyboard->resize(700, 260);
    EXPECT_TRUE(keyboard->SaveSize());
    QPointer<TfmKeyboard> gone(keyboard);
    keyboard->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(storedSize(), QSize(700, 260));

    TfmKeyboard* next = openKeyboard();
    EXPECT_EQ(next->size(), QSize(700, 260));
    // Fit to the screen: the automatic size again, and none kept.
    next->FitToScreen();
    EXPECT_EQ(next->size(), automatic);
    EXPECT_FALSE(next->SaveSize());
    EXPECT_EQ(storedSize(), QSize(0, 0));
    next->close();
    EXPECT_EQ(storedSize(), QSize(0, 0));
}

TEST_F(KeyboardFormTest, AKeyboardClosedUnchangedSavesNothing)
{
    TfmKeyboard* keyboard = openKeyboard();
    keyboard->close();
    EXPECT_EQ(storedSize(), QSize(0, 0));
}

TEST_F(KeyboardFormTest, SitsAtTheBottomOfTheWorkAreaOrAtItsTop)
{
    TfmKeyboard* keyboard = openKeyboard();
    const QRect area = keyboard->screen()->availableGeometry();
    EXPECT_EQ(keyboard->geometry().bottom(), area.bottom());
    keyboard->ShowKeyBoard(host.get(), TKeyboardPopupPosition::tbppTop);
    EXPECT_EQ(keyboard->y(), area.top() + 5);
    // Fitting keeps it on the work area, 5 pixels from the top and left.
    keyboard->move(area.left() - 300, area.top() - 300);
    keyboard->FitToScreen();
    EXPECT_GE(keyboard->x(), area.left() + 5);
    EXPECT_GE(keyboard->y(), area.top() + 5);
    keyboard->move(area.right(), area.bottom());
    keyboard->FitToScreen();
    EXPECT_LE(keyboard->geometry().right(), area.right());
    EXPECT_LE(keyboard->geometry().bottom(), area.bottom());
    keyboard->close();
}

TEST_F(KeyboardFormTest, TypingKeepsTheFocusInTheEdit)
{
    TfmKeyboard* keyboard = openKeyboard();
    EXPECT_EQ(keyboard->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(keyboard->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    TqmTouchKeyboard2* keys = keyboard->Keyboard;
    for (const char* caption : {"q", "w", "e"}) {
        for (int i = 0; i < keys->ButtonCount(); ++i)
            if (keys->Button(i)->Caption == QLatin1String(caption)) {
                QTest::mouseClick(keys, Qt::LeftButton, {}, keys->Button(i)->BoundsRect().center());
                break;
            }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->text(), "qwe");
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(QApplication::activeWindow(), host.get());
    keyboard->close();
}

TEST_F(KeyboardFormTest, GoesAwayWhileAnotherProgramIsUsedAndComesBack)
{
    TfmKeyboard* keyboard = openKeyboard();
    keyboard->resize(640, 250);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(keyboard->isVisible());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(keyboard->isVisible());
    // Coming back is no new showing: the user's size is still to be kept.
    EXPECT_TRUE(keyboard->SaveSize());
    keyboard->close();
    EXPECT_EQ(storedSize(), QSize(640, 250));
}

TEST_F(KeyboardFormTest, SizingBordersAreTestedCornerFirst)
{
    TfmKeyboard* keyboard = openKeyboard();
    keyboard->resize(600, 250);
    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    const Case cases[] = {
        {{595, 245}, Qt::BottomEdge | Qt::RightEdge},
        {{3, 245}, Qt::LeftEdge},
        {{3, 3}, Qt::LeftEdge},
        {{595, 3}, Qt::RightEdge},
        {{300, 3}, Qt::TopEdge},
        {{300, 245}, Qt::BottomEdge},
        {{300, 120}, Qt::Edges()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyboard->SizingEdgesAt(c.at), c.edges) << c.at.x() << "," << c.at.y();
    keyboard->close();
}

// A window with room for the keyboard below it stays where it stands; one
// whose buttons leave the keyboard no place beside its box where it stands
// goes up to the top of the work area, and back when the keyboard closes.
TEST_F(KeyboardFormTest, AWindowMovesUpOnlyWhereTheKeyboardFindsNoPlaceAndBackAfterwards)
{
    const QRect area = host->screen()->availableGeometry();
    const auto placed = [&](int height, int y) {
        host->setGeometry(QRect(area.left() + 20, area.top() + y, 400, height));
        QCoreApplication::processEvents();
        return host->geometry();
    };
    // Room below: the window stays, and the keyboard stands under it.
    const QRect roomy = placed(150, 50);
    TfmKeyboard* keyboard = openKeyboard();
    EXPECT_EQ(host->geometry(), roomy);
    EXPECT_GT(keyboard->geometry().top(), roomy.bottom());
    keyboard->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(host->geometry(), roomy);

    // Buttons everywhere but the box at the bottom, and too little room
    // above and below the window: it goes up for the keyboard.
    auto* buttons = new QWidget(host.get());
    auto* grid = new QGridLayout(buttons);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            grid->addWidget(new QPushButton(QStringLiteral("%1").arg(r * 4 + c), buttons), r, c);
    static_cast<QVBoxLayout*>(host->layout())->insertWidget(0, buttons, 1);
    const int height = area.height() - TfmKeyboard::DefaultSize().height() - 4;
    const QRect crowded = placed(height, (area.height() - height) / 2);
    keyboard = openKeyboard();
    const QRect up = host->geometry();
    EXPECT_LT(up.top(), crowded.top());
    EXPECT_LE(up.top(), area.top() + 30);
    EXPECT_EQ(up.left(), crowded.left());
    EXPECT_FALSE(
        keyboard->geometry().intersects(QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size())));
    keyboard->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(host->geometry(), crowded);
}

// While a modal box is up that the keyboard cannot type into, the keyboard
// is out of its way; it comes back once the box has gone and its window has
// the keys again, and types there.
TEST_F(KeyboardFormTest, StepsAsideWhileAModalBoxIsUpAndComesBackAfterwards)
{
    TfmKeyboard* keyboard = openKeyboard();
    const QPointer<TfmKeyboard> open(keyboard);
    keyboard->resize(640, 250);
    bool hiddenMeanwhile = false;
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("不能保存"),
                    QMessageBox::Ok, host.get());
    QTimer::singleShot(0, &box, [&] {
        hiddenMeanwhile = QTest::qWaitFor([&] { return open && !open->isVisible(); }, 60000);
        box.accept();
    });
    box.exec();
    EXPECT_TRUE(hiddenMeanwhile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open && open->isVisible(); }, 60000));
    EXPECT_EQ(QApplication::activeWindow(), host.get())
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                         : "none");
    // Back from aside it is no new showing: the size the user gave it stays
    // to be kept.
    EXPECT_TRUE(keyboard->SaveSize());
    TqmTouchKeyboard2* keys = keyboard->Keyboard;
    for (int i = 0; i < keys->ButtonCount(); ++i)
        if (keys->Button(i)->Caption == QLatin1String("q"))
            QTest::mouseClick(keys, Qt::LeftButton, {}, keys->Button(i)->BoundsRect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->text(), "q");
    keyboard->close();
}
