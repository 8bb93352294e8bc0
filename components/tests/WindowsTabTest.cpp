// The window tabs of the main window: one tab per child window, the home
// windows ahead in their fixed order, closing through the glyphs and the
// strip's button.
#include "qmChildForm.h"
#include "qmWindows.h"
#include "qmWindowsTab.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

// Stand-ins for windows of the program, known to the strip by class name.
class TfmDiningHome : public TqmChildForm {
    Q_OBJECT
public:
    TfmDiningHome() { setWindowTitle(QStringLiteral("餐厅营业")); }
};
class TfmStockHome : public TqmChildForm {
    Q_OBJECT
public:
    TfmStockHome() { setWindowTitle(QStringLiteral("货品管理")); }
};
class TfmSettingHome : public TqmChildForm {
    Q_OBJECT
public:
    TfmSettingHome() { setWindowTitle(QStringLiteral("系统设置")); }
};
class TfmTabTestA : public TqmChildForm {
    Q_OBJECT
public:
    TfmTabTestA() { setWindowTitle(QStringLiteral("窗口A")); }
};
class TfmTabTestB : public TqmChildForm {
    Q_OBJECT
public:
    TfmTabTestB() { setWindowTitle(QStringLiteral("窗口B")); }

    bool refuse = false;

protected:
    void FormClose(TqmCloseAction& action) override
    {
        if (refuse)
            action = TqmCloseAction::caNone;
    }
};

namespace {

class WindowsTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = std::make_unique<QMainWindow>();
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        strip = new TqmWindowsTabControl;
        strip->setFixedHeight(47);
        area = new QMdiArea;
        layout->addWidget(strip);
        layout->addWidget(area);
        main->setCentralWidget(central);
        main->resize(1000, 600);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        windows().SetMainWindow(main.get(), area);
    }
    void TearDown() override
    {
        main.reset();
        for (TqmChildForm* form : QList<TqmChildForm*>(windows().Windows()))
            delete form;
        windows().SetMainWindow(nullptr, nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static TqmWindows& windows() { return TqmWindows::GetWindows(); }

    QStringList captions() const
    {
        QStringList texts;
        for (int i = 0; i < strip->TabBar()->count(); ++i)
            texts << strip->TabBar()->tabText(i);
        return texts;
    }

    void moveOnBar(QPoint pos)
    {
        QMouseEvent event(QEvent::MouseMove, pos, strip->TabBar()->mapToGlobal(pos), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(strip->TabBar(), &event);
    }
    void clickOnBar(QPoint pos)
    {
        QTest::mouseClick(strip->TabBar(), Qt::LeftButton, Qt::NoModifier, pos);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<QMainWindow> main;
    TqmWindowsTabControl* strip = nullptr;
    QMdiArea* area = nullptr;
};

} // namespace

TEST_F(WindowsTabTest, HomeWindowsStandAheadInTheirFixedOrder)
{
    windows().CreateShowForm<TfmDiningHome>();
    windows().CreateShowForm<TfmTabTestA>();
    windows().CreateShowForm<TfmTabTestB>();
    windows().CreateShowForm<TfmStockHome>();
    EXPECT_EQ(captions(), (QStringList{"餐厅营业", "货品管理", "窗口A", "窗口B"}));
    EXPECT_EQ(strip->TabBar()->currentIndex(), 1);
    ASSERT_EQ(strip->FormList().size(), 4);
    EXPECT_STREQ(strip->FormList()[1]->metaObject()->className(), "TfmStockHome");
    // The new window is the one in front, maximised.
    EXPECT_EQ(area->activeSubWindow(), strip->FormList()[1]->MdiSubWindow());
    EXPECT_TRUE(strip->FormList()[1]->MdiSubWindow()->isMaximized());

    // With the stock home missing, the settings home still comes right after
    // the cashier home.
    windows().GetWindowByIntanceSign("TfmStockHome")->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    windows().CreateShowForm<TfmSettingHome>();
    EXPECT_EQ(captions(), (QStringList{"餐厅营业", "系统设置", "窗口A", "窗口B"}));
    EXPECT_EQ(strip->TabBar()->currentIndex(), 1);
}

TEST_F(WindowsTabTest, OtherWindowsGoLastAndAWindowShownAgainAddsNoTab)
{
    windows().CreateShowForm<TfmDiningHome>();
    windows().CreateShowForm<TfmTabTestA>();
    windows().CreateShowForm<TfmTabTestB>();
    EXPECT_EQ(captions(), (QStringList{"餐厅营业", "窗口A", "窗口B"}));
    EXPECT_EQ(strip->TabBar()->currentIndex(), 2);

    windows().CreateShowForm<TfmTabTestA>();
    EXPECT_EQ(captions(), (QStringList{"餐厅营业", "窗口A", "窗口B"}));
    EXPECT_EQ(strip->TabBar()->currentIndex(), 1);

    // Choosing a tab brings its window to the front.
    strip->TabBar()->setCurrentIndex(0);
    EXPECT_EQ(area->activeSubWindow(), strip->FormList()[0]->MdiSubWindow());
    EXPECT_TRUE(main->updatesEnabled());
}

TEST_F(WindowsTabTest, TheFirstTabNeverClosesFromTheStrip)
{
    windows().CreateShowForm<TfmDiningHome>();
    windows().CreateShowForm<TfmTabTestA>();
    EXPECT_TRUE(strip->TabBar()->CloseGlyphRect(0).isEmpty());
    strip->TabBar()->setCurrentIndex(0);
    strip->CloseButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(captions(), (QStringList{"餐厅营业", "窗口A"}));
    EXPECT_NE(windows().GetWindowByIntanceSign("TfmDiningHome"), nullptr);

    // The button closes any other selected window.
    strip->TabBar()->setCurrentIndex(1);
    strip->CloseButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(captions(), QStringList{"餐厅营业"});
    EXPECT_EQ(windows().GetWindowByIntanceSign("TfmTabTestA"), nullptr);
}

TEST_F(WindowsTabTest, TheCloseGlyphAsksTheWindowWhichMayRefuse)
{
    windows().CreateShowForm<TfmDiningHome>();
    auto* b = windows().CreateShowForm<TfmTabTestB>();
    b->refuse = true;
    const QRect glyph = strip->TabBar()->CloseGlyphRect(1);
    // 17 x 17, 7 pixels in from the tab's right edge, centred on the height.
    EXPECT_EQ(glyph.size(), QSize(17, 17));
    EXPECT_EQ(glyph.right() + 1, strip->TabBar()->tabRect(1).right() + 1 - 7);
    clickOnBar(glyph.center());
    EXPECT_EQ(captions(), (QStringList{"餐厅营业", "窗口B"}));
    EXPECT_EQ(windows().GetWindowByIntanceSign("TfmTabTestB"), b);

    b->refuse = false;
    clickOnBar(glyph.center());
    EXPECT_EQ(captions(), QStringList{"餐厅营业"});
    EXPECT_EQ(strip->FormList().size(), 1);
    // A click on the tab itself, away from the glyph, closes nothing.
    windows().CreateShowForm<TfmTabTestA>();
    clickOnBar(strip->TabBar()->tabRect(1).center() - QPoint(40, 0));
    EXPECT_EQ(captions(), (QStringList{"餐厅营业", "窗口A"}));
}

// A title too long for its tab is cut before the close glyph: the glyph
// never covers its last character, and a short one is shown whole.
TEST_F(WindowsTabTest, ATitleEndsBeforeItsCloseGlyph)
{
    windows().CreateShowForm<TfmDiningHome>();
    auto* a = windows().CreateShowForm<TfmTabTestA>();
    windows().CreateShowForm<TfmTabTestB>();
    a->setWindowTitle(QStringLiteral("库存货品进出分类汇总表").repeated(2));
    TqmWindowsTabBar* bar = strip->TabBar();
    for (int i = 1; i < bar->count(); ++i) {
        const QRect title = bar->TitleRect(i);
        const QRect glyph = bar->CloseGlyphRect(i);
        EXPECT_LT(title.right(), glyph.left()) << i;
        EXPECT_LE(bar->fontMetrics().horizontalAdvance(bar->ShownText(i)), title.width()) << i;
    }
    EXPECT_TRUE(bar->ShownText(1).contains(QStringLiteral("…")));
    EXPECT_EQ(bar->ShownText(2), QStringLiteral("窗口B"));
    EXPECT_EQ(bar->ShownText(0), QStringLiteral("餐厅营业"));
}

// On a strip too narrow for every tab, the current tab keeps its title
// whole and the others share what it leaves, all within the strip.
TEST_F(WindowsTabTest, TheCurrentTabKeepsItsTitleWholeOnANarrowStrip)
{
    windows().CreateShowForm<TfmDiningHome>();
    auto* a = windows().CreateShowForm<TfmTabTestA>();
    auto* b = windows().CreateShowForm<TfmTabTestB>();
    a->setWindowTitle(QStringLiteral("进出分类汇总"));
    b->setWindowTitle(QStringLiteral("库存分类汇总"));
    TqmWindowsTabBar* bar = strip->TabBar();
    // Room for the current tab and little more.
    QCoreApplication::processEvents();
    const int besides = main->width() - bar->width();
    main->resize(besides + bar->tabRect(1).width() * 11 / 5, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() == main->width() - besides; }));
    for (int current : {1, 2}) {
        bar->setCurrentIndex(current);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->ShownText(current), bar->tabText(current)) << current;
        EXPECT_NE(bar->ShownText(3 - current), bar->tabText(3 - current)) << current;
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << current << " " << i;
    }
}

TEST_F(WindowsTabTest, ALitGlyphStaysLitWhenThePointerMovesOntoTheFirstTab)
{
    windows().CreateShowForm<TfmDiningHome>();
    windows().CreateShowForm<TfmTabTestA>();
    windows().CreateShowForm<TfmTabTestB>();
    moveOnBar(strip->TabBar()->CloseGlyphRect(2).center());
    EXPECT_EQ(strip->HotCloseButtonIndex(), 2);
    moveOnBar(strip->TabBar()->tabRect(0).center());
    EXPECT_EQ(strip->HotCloseButtonIndex(), 2);
    moveOnBar(strip->TabBar()->tabRect(1).center() - QPoint(40, 0));
    EXPECT_EQ(strip->HotCloseButtonIndex(), -1);
}

TEST_F(WindowsTabTest, AWindowFreedWithoutClosingTakesItsTabAndAStripThatIsGoneHearsNothing)
{
    windows().CreateShowForm<TfmDiningHome>();
    auto* a = windows().CreateShowForm<TfmTabTestA>();
    delete a->MdiSubWindow();
    EXPECT_EQ(captions(), QStringList{"餐厅营业"});

    // The strip goes before the main window; the manager goes on working.
    delete strip;
    strip = nullptr;
    EXPECT_NE(windows().CreateShowForm<TfmTabTestB>(), nullptr);
}

#include "WindowsTabTest.moc"
