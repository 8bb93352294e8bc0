// The tablet menu windows on a book of each engine, driven as the back
// office drives them: the typesetting window's kinds and page tabs, the
// preview's pages, and the checks of the small dialogs.
#include "ReportsWindows.h"
#include "Screenshots.h"
#include "TabletMenuBackgroundImage.h"
#include "TabletMenuBindingProduct.h"
#include "TabletMenuCaptionGroup.h"
#include "TabletMenuDemo.h"
#include "TabletMenuDesign.h"
#include "TabletMenuDialogParts.h"
#include "TabletMenuLayoutTemplate.h"
#include "TabletMenuPages.h"
#include "TabletMenuPictures.h"
#include "TabletMenuScreenSize.h"
#include "TabletMenuSegmentRotate.h"
#include "TabletMenuSelectTypeset.h"
#include "TabletMenuTitleFont.h"
#include "TabletMenuTitleLocation.h"
#include "TabletMenuTypeset.h"
#include "TestBook.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "qmAppPaths.h"
#include "qmList.h"
#include "qmMenuLayoutService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSplitPageLayout.h"
#include "qmTabletPreview.h"
#include "qmTabletViews.h"
#include "qmToast.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QBuffer>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Dereferences the current session, so it may be called only while the fixture's book is open.
TqmSession& s()
{
    return *TqmSession::GetSession();
}

// The single value comes back as text: counts are compared with "1", and an empty column with an
// empty string.
QString scale(const QString& sql)
{
    return s().ExecQueryScale(sql).toString();
}

// The pages of a category as "PageNo:LayoutID" in page order.
QStringList pageRows(const QString& categoryID)
{
    QStringList out;
    // PageNo >= 0 leaves out the whole-category page, which is stored under -1.
    const TqmDataSetPtr ds = s().ExecQuery(
        "SELECT PageNo, LayoutID FROM MenuLayout WHERE CategoryID = :C AND PageNo >= 0"
        " ORDER BY PageNo",
        TqmParameters().Add("C", categoryID));
    for (ds->First(); !ds->Eof(); ds->Next())
        out << ds->AsString("PageNo") + ':' + ds->AsString("LayoutID");
    return out;
}

QStringList tabTexts(const QTabBar* bar)
{
    QStringList out;
    for (int i = 0; i < bar->count(); ++i)
        out << bar->tabText(i);
    return out;
}

// The mouse on a page control, at a point of the page in dip.
QPoint onPage(const TqmTabletPreview* control, double x, double y)
{
    return control->PageToDevice(QPointF(x, y)).toPoint();
}
void clickPage(TqmTabletPreview* control, double x, double y, Qt::KeyboardModifiers keys = {})
{
    // Sent to the viewport, which is where a scroll area's mouse events arrive.
    QTest::mouseClick(control->viewport(), Qt::LeftButton, keys, onPage(control, x, y));
}
void dragPage(TqmTabletPreview* control, QPointF from, QPointF to)
{
    QTest::mousePress(control->viewport(), Qt::LeftButton, {}, onPage(control, from.x(), from.y()));
    // The way is walked in four moves, as a press followed at once by a release is a tap to the
    // designer and draws nothing. From (40, 500) to (200, 640) the moves go to (80, 535), (120,
    // 570), (160, 605) and (200, 640).
    for (int i = 1; i <= 4; ++i) {
        const QPointF at = from + (to - from) * i / 4;
        QTest::mouseMove(control->viewport(), onPage(control, at.x(), at.y()));
    }
    QTest::mouseRelease(control->viewport(), Qt::LeftButton, {}, onPage(control, to.x(), to.y()));
}

// The page as it is stored: its layout and font JSON.
QString pageJson(const TqmTabletPreview* control)
{
    // Empty text when the control has no page. Layout and font are joined so that one comparison
    // of two texts notices a change in either.
    const TqmPageLayout* page = control->PageLayout();
    return page ? TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromLayout(*page)) +
                      TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromFont(*page))
                : QString();
}

void clickTab(QTabBar* bar, int index)
{
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// Base of the tablet menu tests: a book with two root categories, C1 and C2, and C3 under C2. No
// message or question box waits for a user; their texts go to messages and questions, so an empty
// list at a test's end shows that nothing was told or asked.
class TabletMenuTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook([this](QWidget*, const QString& text) { messages.append(text); });
        // Questions are answered with OK at once, so a step that asks for confirmation goes
        // through; the text is kept for the test to check.
        w.SetShowQuestionHook([this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            questions.append(text);
            return QMessageBox::Ok;
        });
        // C1 comes first by code, and the first test expects the window to open on it. The dishes
        // of C3 test that a root category takes in its sub-categories.
        s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID, ProductType)"
                    " VALUES ('C1', '01', '热菜', '', 'DISH_PRODUCT'),"
                    " ('C2', '02', '凉菜', '', 'DISH_PRODUCT'),"
                    " ('C3', '0201', '拌菜', 'C2', 'DISH_PRODUCT')");
    }
    void TearDown() override
    {
        // Taken away even for a skipped test, as this needs no book. The lambdas capture the
        // fixture, so they must not stay behind for the next one.
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook({});
        w.SetShowQuestionHook({});
        TestBookFixture::TearDown();
    }

    void addDishes(const QString& categoryID, int count)
    {
        // IDs run D01, D02 and so on, codes 0001, 0002, names 菜1, 菜2. The number alone makes the
        // ID, so a second call in one test would repeat IDs, whatever the category.
        for (int i = 1; i <= count; ++i)
            s().Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                        " RetailPrice, IsDelete) VALUES (:ID, :Code, :Name, 'DISH_PRODUCT', :C,"
                        " 10, 0)",
                        TqmParameters()
                            .Add("ID", QStringLiteral("D%1").arg(i, 2, 10, QChar('0')))
                            .Add("Code", QStringLiteral("%1").arg(i, 4, 10, QChar('0')))
                            .Add("Name", QStringLiteral("菜%1").arg(i))
                            .Add("C", categoryID));
    }

    // A whole-category page of 8 places: 6 pictures and a group of 2 captions.
    void saveEightPlacePage(const QString& categoryID)
    {
        TqmPageLayout page;
        page.Bounds = {0, 0, 874, 768};
        // Six pictures of 130 wide, 10 apart: the first spans 10 to 140, the last 710 to 840,
        // inside the 874 of the page. Tests that click by coordinates rely on these places.
        for (int i = 0; i < 6; ++i)
            page.CreateImageLayout({{10.0 + 140 * i, 20}, {140.0 + 140 * i, 300}});
        page.CreateCaptionGroupLayout({420, 400})->SetDefaultValue();
        page.Calculate();
        // The count of 8 is checked here because the preview test works out its pages from it.
        ASSERT_EQ(TabletMenuPages::PlaceCount(page), 8);
        // PageNo -1 makes it the whole-category page, the one pageRows leaves out and the window
        // shows while the category is not set to numbered pages.
        QJsonObject so{
            {"MenuTypeset", TMenuLayoutService::TypesetAll},
            {"LayoutID", ""},
            {"CategoryID", categoryID},
            {"ScreenInch", "7.9"},
            {"ScreenWidthPix", 1024},
            {"ScreenHeigthPix", 768},
            {"PageWidthDip", 874},
            {"PageHeigthDip", 768},
            {"LayoutType", TMenuLayoutService::LayoutTypeOf(page)},
            {"FontStyleJSON",
             TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromFont(page))},
            {"LayoutStyleJSON",
             TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromLayout(page))},
            {"PageNo", -1},
            {"LayoutBGImageID", ""},
        };
        ASSERT_TRUE(TMenuLayoutService::SaveLayout(so));
    }

    static void chooseFreeKind(TfmMenuTypeset& w)
    {
        // The handler has to be armed before the click: the click returns only when the dialog has
        // been closed, and the handler is what closes it. The other helpers and tests here follow
        // the same order.
        WhenShown<TfmSelectTypeset>([](TfmSelectTypeset* d) {
            QTest::mouseClick(d->rbFree, Qt::LeftButton);
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        });
        QTest::mouseClick(w.btnSelectTypeset, Qt::LeftButton);
    }

    // "新增页" with the first split-line template.
    static void addPage(TfmMenuTypeset& w)
    {
        WhenShown<TfmLayoutTemplate>([](TfmLayoutTemplate* d) {
            chooseTemplate(d, 0);
            QTest::mouseClick(d->btnSelect, Qt::LeftButton);
        });
        QTest::mouseClick(w.btnNewPage, Qt::LeftButton);
    }
    // Chooses a colour in the colour dialog a colour box opens, typed as its
    // HTML name.
    static void chooseColour(QPushButton* box, const QString& html)
    {
        WhenShown<QColorDialog>([html](QColorDialog* d) {
            // The dialog has several line edits; the one for the HTML name is known by its text
            // starting with "#". Selecting its text first makes the typed name replace it.
            QLineEdit* name = nullptr;
            for (QLineEdit* e : d->findChildren<QLineEdit*>())
                if (e->text().startsWith('#'))
                    name = e;
            ASSERT_NE(name, nullptr);
            name->selectAll();
            QTest::keyClicks(name, html);
            auto* buttons = d->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(box, Qt::LeftButton);
    }
    // A new page from the first shipped free-style template.
    static void addFreePage(TfmMenuTypeset& w, QString* kind = nullptr)
    {
        WhenShown<TfmLayoutTemplate>([kind](TfmLayoutTemplate* d) {
            // Row 0 holds the free-style templates and row 1, used by chooseTemplate, the
            // split-line ones. The kind's caption is handed back only if the caller gave a
            // pointer.
            QListWidget* kinds = d->lstKinds;
            if (kind)
                *kind = kinds->item(0)->text();
            QTest::mouseClick(kinds->viewport(), Qt::LeftButton, {},
                              kinds->visualItemRect(kinds->item(0)).center());
            QListWidget* list = d->lstTemplates;
            ASSERT_GT(list->count(), 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(0)).center());
            QTest::mouseClick(d->btnSelect, Qt::LeftButton);
        });
        QTest::mouseClick(w.btnNewPage, Qt::LeftButton);
    }
    // A file named in the file dialog the button opens.
    static void upload(QPushButton* button, const QString& path)
    {
        WhenShown<QFileDialog>([path](QFileDialog* d) {
            // fileNameEdit is the object name inside Qt's own file dialog, so this works with that
            // dialog and not with a native one. Return accepts the path typed.
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Uploads the picture file in the background dialog shown and confirms.
    static void uploadBackground(TfmBackgroundImage* d, const QString& path)
    {
        upload(d->btnUpload, path);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    }
    // A plain picture file of the given size in dir.
    static QString pictureFile(const QTemporaryDir& dir, const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        // EXPECT, because a function with a result cannot hold an ASSERT.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    static void chooseTemplate(TfmLayoutTemplate* d, int row)
    {
        QListWidget* kinds = d->lstKinds;
        QTest::mouseClick(kinds->viewport(), Qt::LeftButton, {},
                          kinds->visualItemRect(kinds->item(1)).center());
        QListWidget* list = d->lstTemplates;
        ASSERT_GT(list->count(), row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    QStringList messages;
    QStringList questions;
};

} // namespace

TEST_P(TabletMenuTest, ACategoryWithoutPagesGetsItsWholePageAndTheFreeKindSavesItsFirstPage)
{
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.CategoryID(), "C1");
    EXPECT_EQ(w.edtTypeset->text(), "统一排版");
    // Opening the window is enough to store the whole page; nothing has been saved by hand yet.
    EXPECT_EQ(scale("SELECT COUNT(*) FROM MenuLayout WHERE CategoryID = 'C1' AND PageNo = -1"),
              "1");
    // Page tabs make sense for numbered pages alone and stay hidden under the whole-page kind.
    EXPECT_FALSE(w.tabPages->isVisible());
    EXPECT_TRUE(SaveScreenshot(w, "MenuTypeset.png"));

    chooseFreeKind(w);
    EXPECT_EQ(w.edtTypeset->text(), "分页排版");
    // The kind is written to the category as soon as it is chosen, and with it the first numbered
    // page, number 0, captioned 第1页.
    EXPECT_EQ(scale("SELECT MenuTypeSet FROM ProductCategory WHERE CategoryID = 'C1'"),
              TMenuLayoutService::TypesetFree);
    EXPECT_EQ(pageRows("C1").size(), 1);
    EXPECT_EQ(tabTexts(w.tabPages), QStringList{"第1页"});
    EXPECT_TRUE(w.tabPages->isVisible());
    EXPECT_EQ(w.PageNo(), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_P(TabletMenuTest, ANewFontMarksThePageChangedAndChangingTheKindSavesItFirst)
{
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_FALSE(w.IsModified());
    WhenShown<TfmMenuTitleFont>([](TfmMenuTitleFont* d) {
        d->cbxCaptionSize->lineEdit()->selectAll();
        QTest::keyClicks(d->cbxCaptionSize->lineEdit(), "30");
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnFont, Qt::LeftButton);
    EXPECT_TRUE(w.IsModified());
    EXPECT_EQ(w.PageLayoutCaptionSize(), 30);

    // Leaving the whole page for the numbered pages keeps the new font.
    chooseFreeKind(w);
    // Read back from the book at PageNo -1, the page just left, since the window already shows
    // another.
    const TqmDataSetPtr row =
        s().ExecQuery("SELECT LayoutType, LayoutStyleJSON, FontStyleJSON FROM MenuLayout"
                      " WHERE CategoryID = 'C1' AND PageNo = -1");
    ASSERT_EQ(row->RecordCount(), 1);
    const auto stored = TMenuLayoutService::GetLayoutFromJson(row->AsString("LayoutType"),
                                                              row->AsString("LayoutStyleJSON"),
                                                              row->AsString("FontStyleJSON"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->CaptionFont.Size, 30);
    EXPECT_FALSE(w.IsModified());
    EXPECT_TRUE(questions.isEmpty());
}

TEST_P(TabletMenuTest, DraggingATabRenumbersThePagesAndDeletingAPageShowsTheOneBefore)
{
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    chooseFreeKind(w);
    ASSERT_EQ(tabTexts(w.tabPages), QStringList{"第1页"});
    // The kind's first page and four more make five, and the page added last is the one shown.
    for (int i = 0; i < 4; ++i)
        addPage(w);
    const QStringList before = pageRows("C1");
    ASSERT_EQ(before.size(), 5);
    EXPECT_EQ(w.tabPages->currentIndex(), 4);
    // Takes the ID out of a row of pageRows: "2:X" gives "X". Positions change in this test, IDs
    // do not.
    auto id = [](const QString& row) { return row.section(':', 1); };

    // The third tab dragged in front of the first.
    const QPoint from = w.tabPages->tabRect(2).center();
    // Just inside the left edge of the first tab, so the dragged tab is carried past its middle.
    const QPoint to = w.tabPages->tabRect(0).topLeft() + QPoint(2, 4);
    QTest::mousePress(w.tabPages, Qt::LeftButton, {}, from);
    // Ten small moves, since a tab bar starts dragging after the mouse has gone some way and swaps
    // tabs while it moves.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(w.tabPages, from + (to - from) * step / 10);
    QTest::mouseRelease(w.tabPages, Qt::LeftButton, {}, to);
    // Gives the event loop time for what the release leaves to be done.
    QTest::qWait(50);
    const QStringList moved = pageRows("C1");
    // Old places 2, 0, 1, 3, 4 now stand in that order under numbers 0 to 4, with no layout made
    // anew.
    EXPECT_EQ(moved, (QStringList{"0:" + id(before[2]), "1:" + id(before[0]), "2:" + id(before[1]),
                                  "3:" + id(before[3]), "4:" + id(before[4])}));
    // Captions go by position, so the moved page is now 第1页.
    EXPECT_EQ(tabTexts(w.tabPages), (QStringList{"第1页", "第2页", "第3页", "第4页", "第5页"}));

    // Page number 2 of 5 deleted: the second tab shows, pages 0 to 3 remain.
    clickTab(w.tabPages, 2);
    ASSERT_EQ(w.PageNo(), 2);
    // moved[2] is the page that stood second at first; the tab must lead to the renumbered page.
    EXPECT_EQ(w.LayoutID(), id(moved[2]));
    QTest::mouseClick(w.btnDeletePage, Qt::LeftButton);
    EXPECT_EQ(w.tabPages->currentIndex(), 1);
    EXPECT_EQ(w.PageNo(), 1);
    EXPECT_EQ(w.LayoutID(), id(moved[1]));
    EXPECT_EQ(tabTexts(w.tabPages), (QStringList{"第1页", "第2页", "第3页", "第4页"}));
    // The gap closes: the pages behind the deleted one move down from 3 and 4 to 2 and 3.
    EXPECT_EQ(pageRows("C1"), (QStringList{"0:" + id(moved[0]), "1:" + id(moved[1]),
                                           "2:" + id(moved[3]), "3:" + id(moved[4])}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A tab tapped while the page shown is modified saves that page and shows the
// one tapped.
TEST_P(TabletMenuTest, ATabTappedOnAModifiedPageSavesItAndShowsTheTappedOne)
{
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    chooseFreeKind(w);
    addPage(w);
    ASSERT_EQ(w.PageNo(), 1);
    const QStringList rows = pageRows("C1");
    ASSERT_EQ(rows.size(), 2);
    // The window shows page 1 after it was added, so it is this page that gets the new size.
    WhenShown<TfmMenuTitleFont>([](TfmMenuTitleFont* d) {
        d->cbxCaptionSize->lineEdit()->selectAll();
        QTest::keyClicks(d->cbxCaptionSize->lineEdit(), "36");
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnFont, Qt::LeftButton);
    ASSERT_TRUE(w.IsModified());

    clickTab(w.tabPages, 0);
    EXPECT_EQ(w.PageNo(), 0);
    EXPECT_EQ(w.tabPages->currentIndex(), 0);
    EXPECT_EQ(w.LayoutID(), rows[0].section(':', 1));
    EXPECT_FALSE(w.IsModified());
    // Found by its layout ID, so the row read is the page that was left and not the one now shown.
    const TqmDataSetPtr row = s().ExecQuery(
        "SELECT LayoutType, LayoutStyleJSON, FontStyleJSON FROM MenuLayout WHERE LayoutID = :L",
        TqmParameters().Add("L", rows[1].section(':', 1)));
    ASSERT_EQ(row->RecordCount(), 1);
    const auto stored = TMenuLayoutService::GetLayoutFromJson(row->AsString("LayoutType"),
                                                              row->AsString("LayoutStyleJSON"),
                                                              row->AsString("FontStyleJSON"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->CaptionFont.Size, 36);
    // The size belongs to the page left; the one shown must not have picked it up.
    EXPECT_NE(w.PageLayoutCaptionSize(), 36);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A free-style page made from the shipped free template, a dish bound to one
// of its picture blocks, previewed; and the zoom commands.
TEST_P(TabletMenuTest, AFreePageIsMadeFromTheShippedFreeTemplateLaidOutAndPreviewed)
{
    addDishes("C1", 3);
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    chooseFreeKind(w);
    QString kind;
    addFreePage(w, &kind);
    EXPECT_EQ(kind, "自由底图模版");
    ASSERT_EQ(w.PageNo(), 1);
    EXPECT_EQ(scale("SELECT LayoutType FROM MenuLayout WHERE CategoryID = 'C1' AND PageNo = 1"),
              TMenuLayoutService::LayoutStyleFree);
    const TqmPageLayout* page = w.preview->PageLayout();
    ASSERT_TRUE(page);
    // Three pictures and four captions give the seven places the preview is expected to show
    // further down.
    EXPECT_EQ(page->ImageLayouts.size(), 3);
    ASSERT_EQ(page->CaptionGroupLayouts.size(), 1);
    EXPECT_EQ(page->CaptionGroupLayouts.front()->CatpionLayouts.size(), 4);
    EXPECT_TRUE(w.btnBackground->isVisible());
    EXPECT_TRUE(w.btnCaptionGroup->isVisible());

    // The first picture block (40,40 to 420,330 of an 874 x 768 page).
    const QRect bounds = w.preview->PageBoundsDip();
    // Template coordinates are scaled to the page as it is here. The middle of the block is (40 +
    // 420) / 2 = 230 and (40 + 330) / 2 = 185.
    clickPage(w.preview, 230.0 * bounds.width() / 874, 185.0 * bounds.height() / 768);
    ASSERT_TRUE(w.preview->GetSelectedView());
    ASSERT_EQ(w.preview->GetSelectedView()->ViewType(), TViewType::vtImageCaption);
    // The first row of the product list is D01, the dish looked for below.
    WhenShown<TfmBindingProduct>([](TfmBindingProduct* d) {
        QTableWidget* g = d->grdProducts;
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                          g->visualItemRect(g->item(0, 0)).center());
        QTest::mouseClick(d->btnChoose, Qt::LeftButton);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnBind, Qt::LeftButton);
    EXPECT_TRUE(w.IsModified());

    // The preview saves the page and shows it with its dish.
    QStringList placed;
    WhenShown<TfmTabletDemo>([&](TfmTabletDemo* d) {
        // Copied inside the handler, because the preview is gone once it has been closed.
        placed = d->PlacedDishes();
        QTest::mouseClick(d->btnExit, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnPreview, Qt::LeftButton);
    EXPECT_EQ(placed.size(), 7);
    EXPECT_TRUE(placed.contains("D01")) << placed.join(',').toStdString();
    EXPECT_FALSE(w.IsModified());
    // The dish must be in the stored JSON, not just in the window's page.
    EXPECT_TRUE(scale("SELECT LayoutStyleJSON FROM MenuLayout WHERE CategoryID = 'C1'"
                      " AND PageNo = 1")
                    .contains("D01"));

    // "200%" from the zoom list (the seventh entry, reached with the arrow
    // key); the fixed zooms leave its caption.
    QComboBox* zoom = w.cbxZoom;
    zoom->setFocus();
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(zoom, Qt::Key_Down);
    EXPECT_EQ(zoom->currentText(), "200%");
    // The caption 200% is the factor 2.
    EXPECT_DOUBLE_EQ(w.preview->Zoom(), 2);
    QTest::mouseClick(w.btnFitWindow, Qt::LeftButton);
    EXPECT_EQ(zoom->currentText(), "200%");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A background changed or cleared in the page designer is stored only when
// the design is confirmed: "取消" leaves the stored picture as it was.
TEST_P(TabletMenuTest, TheDesignersCancelLeavesTheStoredBackgroundAsItWas)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // The two pictures differ in size, so a size is enough to tell which one is stored or shown.
    const QString first = pictureFile(files, "first.png", {200, 100});
    const QString second = pictureFile(files, "second.png", {300, 120});
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    chooseFreeKind(w);
    addFreePage(w);
    WhenShown<TfmBackgroundImage>([&](TfmBackgroundImage* d) { uploadBackground(d, first); });
    // Set from the typesetting window itself, the background is stored at once; the designer's
    // changes below are not.
    QTest::mouseClick(w.btnBackground, Qt::LeftButton);
    const QString imageID = w.preview->PageLayout()->BGImageID;
    ASSERT_FALSE(imageID.isEmpty());
    // Asks the book at each call. A picture that is gone gives an invalid QSize, which equals none
    // of the sizes used here.
    const auto storedSize = [&] {
        const std::unique_ptr<TImageData> stored = TProductService::GetImageData(imageID);
        return stored ? stored->GraphicImage().Image.size() : QSize();
    };
    ASSERT_EQ(storedSize(), QSize(200, 100));

    // Another picture chosen in the designer, which is then cancelled.
    QSize shownInDesign;
    WhenShown<TfmMenuDesign>([&](TfmMenuDesign* d) {
        ASSERT_TRUE(d->btnBackground->isVisible());
        // Armed inside the designer's handler, as the background dialog opens from the designer
        // while that is still open.
        WhenShown<TfmBackgroundImage>([&](TfmBackgroundImage* b) { uploadBackground(b, second); });
        QTest::mouseClick(d->btnBackground, Qt::LeftButton);
        // Taken before cancel to prove the new picture did reach the designer's page; otherwise
        // the checks below would pass for want of a change.
        shownInDesign = d->preview->PageLayout()->BGImage.size();
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnDesign, Qt::LeftButton);
    EXPECT_EQ(shownInDesign, QSize(300, 120));
    EXPECT_EQ(storedSize(), QSize(200, 100));
    EXPECT_EQ(w.preview->PageLayout()->BGImageID, imageID);
    EXPECT_EQ(w.preview->PageLayout()->BGImage.size(), QSize(200, 100));

    // Cleared in the designer: nothing goes until the design is confirmed.
    bool keptWhileDesigning = false;
    WhenShown<TfmMenuDesign>([&](TfmMenuDesign* d) {
        WhenShown<TfmBackgroundImage>([](TfmBackgroundImage* b) {
            QTest::mouseClick(b->btnClear, Qt::LeftButton);
            QTest::mouseClick(b->btnOK, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnBackground, Qt::LeftButton);
        // Read between the clear and the designer's OK, the one moment at which a clear that
        // writes at once would show.
        keptWhileDesigning = storedSize() == QSize(200, 100);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnDesign, Qt::LeftButton);
    EXPECT_TRUE(keptWhileDesigning);
    // Shown cleared; the picture goes with the page's save.
    EXPECT_TRUE(w.preview->PageLayout()->BGImage.isNull());
    EXPECT_TRUE(w.IsModified());
    EXPECT_EQ(storedSize(), QSize(200, 100));
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    // The save removes the picture row as well as the page's reference to it.
    EXPECT_FALSE(TProductService::GetImageData(imageID));
    EXPECT_TRUE(w.preview->PageLayout()->BGImageID.isEmpty());
    EXPECT_FALSE(w.IsModified());
    EXPECT_EQ(scale("SELECT LayoutBGImageID FROM MenuLayout WHERE CategoryID = 'C1'"
                    " AND PageNo = " +
                    QString::number(w.PageNo())),
              "");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A background replaced or cleared in the designer and confirmed with "确定"
// is written only by the page's save: a page then discarded keeps its stored
// picture and names no deleted one; a saved page names the new picture and
// the old one goes.
TEST_P(TabletMenuTest, ADesignedBackgroundWaitsForThePagesSave)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString first = pictureFile(files, "first.png", {200, 100});
    const QString second = pictureFile(files, "second.png", {300, 120});
    const auto storedSize = [&](const QString& id) {
        const std::unique_ptr<TImageData> stored = TProductService::GetImageData(id);
        return stored ? stored->GraphicImage().Image.size() : QSize();
    };
    // The free page added after the kind's first page.
    const auto namedByPage = [&] {
        // Reads the page's row, so it tells what the book says and not what the window shows.
        return scale("SELECT LayoutBGImageID FROM MenuLayout WHERE CategoryID = 'C1'"
                     " AND PageNo = 1");
    };
    const auto openOnFreePage = [](TfmMenuTypeset& w) {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The free page is the second tab; the window is led there rather than relied on to open
        // on it.
        clickTab(w.tabPages, 1);
        ASSERT_EQ(w.PageNo(), 1);
    };
    // The background handler differs between the rounds and is passed in; both dialogs are
    // confirmed with OK, but the typesetting window's page is left unsaved.
    const auto design = [&](TfmMenuTypeset& w, const std::function<void(TfmBackgroundImage*)>& b) {
        WhenShown<TfmMenuDesign>([&](TfmMenuDesign* d) {
            WhenShown<TfmBackgroundImage>(b);
            QTest::mouseClick(d->btnBackground, Qt::LeftButton);
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        });
        QTest::mouseClick(w.btnDesign, Qt::LeftButton);
    };
    const auto replaceWithSecond = [&](TfmBackgroundImage* b) { uploadBackground(b, second); };
    const auto clear = [](TfmBackgroundImage* b) {
        QTest::mouseClick(b->btnClear, Qt::LeftButton);
        QTest::mouseClick(b->btnOK, Qt::LeftButton);
    };

    QString imageID;
    {
        // This window is closed at the end of the block, so the ones after it load the page from
        // the book.
        TfmMenuTypeset w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        chooseFreeKind(w);
        addFreePage(w);
        ASSERT_EQ(w.PageNo(), 1);
        WhenShown<TfmBackgroundImage>([&](TfmBackgroundImage* d) { uploadBackground(d, first); });
        QTest::mouseClick(w.btnBackground, Qt::LeftButton);
        imageID = w.preview->PageLayout()->BGImageID;
        ASSERT_FALSE(imageID.isEmpty());
        ASSERT_EQ(namedByPage(), imageID);
    }

    // Both rounds start from the same stored page, because a discarded change leaves it as it was.
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "cleared");
        // Closing asks once in each round, so the list starts empty for the comparison below.
        questions.clear();
        TfmMenuTypeset w;
        openOnFreePage(w);
        if (replace)
            design(w, replaceWithSecond);
        else
            design(w, clear);
        const QImage& shown = w.preview->PageLayout()->BGImage;
        // A null image reports 0 x 0 while a default QSize is -1 x -1, so null is mapped to the
        // latter before the two are compared.
        EXPECT_EQ(shown.isNull() ? QSize() : shown.size(), replace ? QSize(300, 120) : QSize());
        EXPECT_TRUE(w.IsModified());
        EXPECT_EQ(storedSize(imageID), QSize(200, 100));
        EXPECT_EQ(namedByPage(), imageID);
        // Discarded: closed, its changes given up.
        QTest::mouseClick(w.btnClose, Qt::LeftButton);
        // The question hook answers OK, so the window closes and drops the change.
        EXPECT_EQ(questions, QStringList{"当前布局内容已修改，确认要关闭？"});
        EXPECT_EQ(storedSize(imageID), QSize(200, 100));
        EXPECT_EQ(namedByPage(), imageID);
    }

    // Opened again, the page shows its own picture; replaced and saved.
    TfmMenuTypeset w;
    openOnFreePage(w);
    EXPECT_EQ(w.preview->PageLayout()->BGImage.size(), QSize(200, 100));
    design(w, replaceWithSecond);
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    const QString newID = namedByPage();
    EXPECT_FALSE(newID.isEmpty());
    // A replacement gets an ID of its own; the old row is deleted rather than overwritten.
    EXPECT_NE(newID, imageID);
    EXPECT_EQ(w.preview->PageLayout()->BGImageID, newID);
    EXPECT_EQ(storedSize(newID), QSize(300, 120));
    EXPECT_FALSE(TProductService::GetImageData(imageID));
    EXPECT_FALSE(w.IsModified());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The typesetting window stands modal over the main window, as the settings
// hub opens it. Its page designer and its preview belong to it, so when they
// close it comes back rather than the main window over it; all three fit a
// 1366x768 screen with their title bars, the buttons ("确定", "取消",
// "退出") inside them.
TEST_P(TabletMenuTest, TheDesignerAndThePreviewBelongToTheTypesettingWindowAndAllFitTheScreen)
{
    QWidget mainWindow;
    mainWindow.resize(1024, 700);
    mainWindow.show();
    // The main window is a local here, so it is unset again before the test ends, or a dead
    // pointer would stay behind.
    TqmWindows::GetWindows().SetMainWindow(&mainWindow, nullptr);
    QStringList misfits;
    // Gathers misfits instead of failing at once, so one run can name several windows and buttons
    // that do not fit.
    const auto fit = [&misfits](QWidget* window, QList<QPushButton*> buttons) {
        // The larger of the hinted minimum and the present size counts. 32 is set aside for the
        // title bar, which leaves 768 - 32 = 736 for the window.
        const QSize least = window->minimumSizeHint().expandedTo(window->size());
        if (least.width() > 1366 || least.height() + 32 > 768)
            misfits << QStringLiteral("%1 is %2x%3")
                           .arg(window->windowTitle())
                           .arg(least.width())
                           .arg(least.height());
        for (QPushButton* b : buttons) {
            // On a test screen smaller than the window its content scrolls:
            // a button in the scrolling area is in reach when the area is.
            QWidget* reach = b;
            // Climbing to the window overwrites reach at each scroll area met, so the outermost
            // one is what must lie inside the window.
            for (QWidget* w = b->parentWidget(); w && w != window; w = w->parentWidget())
                if (qobject_cast<QScrollArea*>(w))
                    reach = w;
            if (!window->rect().contains(QRect(reach->mapTo(window, QPoint(0, 0)), reach->size())))
                misfits << window->windowTitle() + ": " + b->text();
        }
    };
    {
        TfmMenuTypeset w;
        w.setWindowModality(Qt::ApplicationModal);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        chooseFreeKind(w);
        addFreePage(w);
        fit(&w, {w.btnSave, w.btnClose});

        QWidget* designerOwner = nullptr;
        WhenShown<TfmMenuDesign>([&](TfmMenuDesign* d) {
            designerOwner = d->parentWidget();
            fit(d, {d->btnOK, d->btnCancel});
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        QTest::mouseClick(w.btnDesign, Qt::LeftButton);
        EXPECT_EQ(designerOwner, &w);
        // With the designer closed, the typesetting window must be the active modal one again.
        EXPECT_EQ(QApplication::activeModalWidget(), &w);

        QWidget* previewOwner = nullptr;
        WhenShown<TfmTabletDemo>([&](TfmTabletDemo* d) {
            previewOwner = d->parentWidget();
            fit(d, {d->btnExit});
            QTest::mouseClick(d->btnExit, Qt::LeftButton);
        });
        QTest::mouseClick(w.btnPreview, Qt::LeftButton);
        EXPECT_EQ(previewOwner, &w);
        EXPECT_EQ(QApplication::activeModalWidget(), &w);
    }
    TqmWindows::GetWindows().SetMainWindow(nullptr, nullptr);
    EXPECT_TRUE(misfits.isEmpty()) << misfits.join('\n').toStdString();
}

// The caption font dialog's colour boxes and the caption group's "字体颜色:"
// give the page their colours.
TEST_P(TabletMenuTest, TheCaptionFontsAndTheCaptionGroupTakeTheColoursChosen)
{
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    chooseFreeKind(w);
    addFreePage(w);
    WhenShown<TfmMenuTitleFont>([](TfmMenuTitleFont* d) {
        // A dialog on a dialog: the colour dialog opens and closes within this handler, before the
        // sample is looked at.
        chooseColour(d->clrPrice, "#ff0000");
        EXPECT_EQ(d->clrPrice->text(), "#FF0000");
        EXPECT_TRUE(d->lblSample->text().contains("#ff0000"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnFont, Qt::LeftButton);
    const TqmPageLayout* page = w.preview->PageLayout();
    // Colours are ARGB with full alpha in front, so #ff0000 becomes 0xFFFF0000. The caption keeps
    // its dark grey, as the price box was the one changed.
    EXPECT_EQ(page->PriceFont.Color, 0xFFFF0000u);
    EXPECT_EQ(page->CaptionFont.Color, 0xFF2C2C2Cu);

    // The template's caption group starts at 480,400 of an 874 x 768 page.
    const QRect bounds = w.preview->PageBoundsDip();
    // 20 to the right of and below the group's corner, scaled like the template's other
    // coordinates.
    clickPage(w.preview, 500.0 * bounds.width() / 874, 420.0 * bounds.height() / 768);
    ASSERT_TRUE(w.preview->GetSelectedView());
    ASSERT_EQ(w.preview->GetSelectedView()->ViewType(), TViewType::vtCaptionGroup);
    bool labelled = false;
    WhenShown<TfmCaptionGroup>([&](TfmCaptionGroup* d) {
        for (QLabel* l : d->findChildren<QLabel*>())
            labelled = labelled || l->text() == "字体颜色:";
        EXPECT_TRUE(d->clrFont->isEnabled());
        chooseColour(d->clrFont, "#00aa00");
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnCaptionGroup, Qt::LeftButton);
    EXPECT_TRUE(labelled);
    ASSERT_EQ(page->CaptionGroupLayouts.size(), 1);
    EXPECT_EQ(page->CaptionGroupLayouts.front()->GroupCaptionFont.Color, 0xFF00AA00u);
    EXPECT_TRUE(w.IsModified());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_P(TabletMenuTest, ThePreviewPagesThroughEveryDishOfTheCategoryAndItsSubCategories)
{
    // 17 dishes on the root category itself, and 17 on a sub-category of
    // another root: the preview pages through both alike.
    addDishes("C1", 17);
    // The copies get the IDs SD01 to SD17 and codes 90001 to 90017, so nothing clashes with the
    // first seventeen.
    s().Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                " RetailPrice, IsDelete) SELECT 'S' || ProductID, '9' || Code, Name,"
                " ProductType, 'C3', RetailPrice, 0 FROM Product WHERE CategoryID = 'C1'");
    for (const QString category : {"C1", "C2"}) {
        SCOPED_TRACE(category.toStdString());
        // The page goes on C2 while its dishes lie in C3, which is what makes the second round
        // test sub-categories.
        saveEightPlacePage(category);
        QStringList counters;
        QStringList lastPage;
        WhenShown<TfmTabletDemo>([&](TfmTabletDemo* d) {
            counters << d->lblPage->text();
            QTest::mouseClick(d->btnNext, Qt::LeftButton);
            counters << d->lblPage->text();
            QTest::mouseClick(d->btnNext, Qt::LeftButton);
            counters << d->lblPage->text();
            QTest::mouseClick(d->btnNext, Qt::LeftButton); // on the last page: nothing
            counters << d->lblPage->text();
            lastPage = d->PlacedDishes();
            if (category == "C1") {
                EXPECT_TRUE(SaveScreenshot(*d, "TabletDemo.png"));
            }
            QTest::mouseClick(d->btnExit, Qt::LeftButton);
        });
        // Returns when the handler has pressed exit, so the lists are filled by the next line. -1
        // asks for the whole-category page.
        TfmTabletDemo::LoadDemo(category, -1);
        // 17 dishes on 8 places make 8 + 8 + 1: three pages, with one dish on the last and seven
        // empty places.
        EXPECT_EQ(counters, (QStringList{"1/3", "2/3", "3/3", "3/3"}));
        const QString last = category == "C1" ? "D17" : "SD17";
        EXPECT_EQ(lastPage, (QStringList{last, "", "", "", "", "", "", ""}));
    }
}

TEST_P(TabletMenuTest, TheDialogsCheckSizesWidthsAndScreenInches)
{
    // Font sizes typed into the caption font dialog: what stays, what is told.
    struct FontCase {
        QString typed;
        QString kept;
        QString message;
    };
    // Both limits, 6 and 90, are taken, and the nearest sizes outside are refused. A refused entry
    // falls back to 12, not to the 22 the caption comes with.
    const FontCase fontCases[] = {
        {"5", "12", "字体大小在应 6 ~ 90 磅！"},
        {"91", "12", "字体大小在应 6 ~ 90 磅！"},
        {"abc", "12", "字体大小请输入数字！"},
        {"6", "6", ""},
        {"90", "90", ""},
    };
    for (const FontCase& c : fontCases) {
        messages.clear();
        QString kept;
        WhenShown<TfmMenuTitleFont>([&](TfmMenuTitleFont* d) {
            d->cbxCaptionSize->lineEdit()->selectAll();
            QTest::keyClicks(d->cbxCaptionSize->lineEdit(), c.typed);
            // Return makes the box check what was typed; the value left in it is read before
            // cancel closes the dialog.
            QTest::keyClick(d->cbxCaptionSize->lineEdit(), Qt::Key_Return);
            kept = d->cbxCaptionSize->currentText();
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        TCaptionFont caption{0xFF2C2C2C, 22}, price, desc;
        bool isDisplayDesc = true, applyAll = false;
        TfmMenuTitleFont::LoadForm(caption, price, desc, isDisplayDesc, applyAll);
        EXPECT_EQ(kept, c.kept) << c.typed.toStdString();
        // value(0) gives an empty string for an empty list, which stands for the cases without a
        // message.
        EXPECT_EQ(messages.value(0), c.message) << c.typed.toStdString();
    }

    // Fixed caption group widths and the group's font size.
    struct GroupCase {
        int width;
        QString size;
        QStringList failures;
    };
    // A width of 50 passes and 49 does not; size 2 passes and 1 does not; 2.5 fails as a number,
    // since whole sizes are wanted.
    const GroupCase groupCases[] = {
        {50, "22", {}}, {49, "22", {"固定宽度必须大于50！"}},  {60, "1", {"菜品字体必须大于1！"}},
        {60, "2", {}},  {60, "2.5", {"字体大小请输入数字！"}},
    };
    for (const GroupCase& c : groupCases) {
        TqmCaptionGroupLayout group;
        group.SetDefaultValue();
        group.IsDisplayCaption = true;
        group.GroupCaption = "酒水";
        group.IsGroupWidth = true;
        // Shown without a loop of its own, so the test can press OK directly and look at the
        // dialog afterwards.
        TfmCaptionGroup d(true);
        d.Fill(group);
        d.show();
        d.spnGroupWidth->setValue(c.width);
        d.cbxFontSize->setEditText(c.size);
        // Emptied after the values are set, so that what remains comes from OK.
        messages.clear();
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        EXPECT_EQ(messages,
                  c.failures.isEmpty() ? QStringList{} : QStringList{c.failures.join('\n')})
            << c.width << ' ' << c.size.toStdString();
        // A refused OK leaves the dialog open; its result is then still Rejected, the value a
        // QDialog has before it is accepted.
        EXPECT_EQ(d.result(), c.failures.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(d.isVisible(), !c.failures.isEmpty());
    }

    // Screen sizes in inches: typed into the screen dialog and saved.
    struct InchCase {
        QString typed;
        QString shown;
        bool accepted;
    };
    // 101 stops at 10 because the box refuses the third digit as it is typed; keys are used so
    // that this filter takes part, which setting the text would pass by.
    const InchCase inchCases[] = {
        {"7.9", "7.9", true},
        {"10.15", "10.15", true},
        {"101", "10", false},
    };
    for (const InchCase& c : inchCases) {
        EXPECT_EQ(TabletMenuChecks::IsScreenInchText(c.typed), c.accepted) << c.typed.toStdString();
        TfmTabletScreenSize d;
        d.show();
        d.edtInch->clear();
        QTest::keyClicks(d.edtInch, c.typed);
        EXPECT_EQ(d.edtInch->text(), c.shown);
    }
    TTabletScreen screen;
    WhenShown<TfmTabletScreenSize>([](TfmTabletScreenSize* d) {
        d->edtInch->clear();
        QTest::keyClicks(d->edtInch, "10.15");
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(TfmTabletScreenSize::LoadForm(screen));
    EXPECT_EQ(screen.Inch, 10.15);
    // The size entered is also kept as a choice: one row whose key joins the inches with the
    // resolution.
    EXPECT_EQ(scale("SELECT COUNT(*) FROM Enum WHERE EnumType = 'TABLET_SCREEN'"
                    " AND EnumKey = '10.15,1024x768'"),
              "1");
}

TEST_P(TabletMenuTest, TheDesignerDrawsAndTurnsASplitLineAndTheSavedPageLoadsBackEqual)
{
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QString before = pageJson(w.preview);
    // A category without a page of its own gets a split-line page, which the cast relies on; null
    // would fail the assert.
    auto* split = dynamic_cast<TqmSplitPageLayout*>(w.preview->PageLayout());
    ASSERT_TRUE(split);
    const qsizetype lines = split->SplitSegments.size();

    // Cancelled: the typesetting window's page stays as it was.
    WhenShown<TfmMenuDesign>([](TfmMenuDesign* d) {
        // Leaves the designer with the line button pressed, so cancel is also tried in the middle
        // of drawing.
        d->btnAddSegment->click();
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnDesign, Qt::LeftButton);
    EXPECT_EQ(pageJson(w.preview), before);
    EXPECT_FALSE(w.IsModified());

    // Set at the end of the handler. An ASSERT inside it leaves only the handler, so the test
    // needs this to know that its steps ran through.
    int angleSeen = 0;
    WhenShown<TfmMenuDesign>([&](TfmMenuDesign* d) {
        EXPECT_EQ(d->windowTitle(), "平板菜谱布局设计");
        EXPECT_EQ(d->lblHeading->text(), "设计[01-热菜]-的统一布局方式");
        EXPECT_TRUE(d->btnAddSegment->isVisible());
        EXPECT_FALSE(d->btnAddImage->isVisible());
        EXPECT_FALSE(d->boxAlign->isVisible());
        EXPECT_FALSE(d->btnBind->isVisible());
        QTest::mouseClick(d->btnFitWindow, Qt::LeftButton);
        // No split line selected: nothing is deleted or turned.
        QTest::mouseClick(d->btnDelete, Qt::LeftButton);
        // The two refusals are checked after the designer has closed, in this order: delete, then
        // turn.
        QTest::mouseClick(d->btnRotateVertical, Qt::LeftButton);
        auto* page = static_cast<TqmSplitPageLayout*>(d->preview->PageLayout());
        const QRect bounds = d->preview->PageBoundsDip();
        // Low on the page, 93% down, where the line runs from 10% to 60% of the width.
        const double y = bounds.height() * 0.93;
        // A tap without a drag draws no line and releases the button.
        QTest::mouseClick(d->btnAddSegment, Qt::LeftButton);
        EXPECT_TRUE(d->btnAddSegment->isChecked());
        clickPage(d->preview, bounds.width() * 0.1, y);
        EXPECT_FALSE(d->btnAddSegment->isChecked());
        EXPECT_EQ(page->SplitSegments.size(), lines);
        // A new line drawn across the page with the mouse.
        QTest::mouseClick(d->btnAddSegment, Qt::LeftButton);
        EXPECT_TRUE(d->btnAddSegment->isChecked());
        dragPage(d->preview, {bounds.width() * 0.1, y}, {bounds.width() * 0.6, y});
        EXPECT_FALSE(d->btnAddSegment->isChecked());
        EXPECT_EQ(page->SplitSegments.size(), lines + 1);
        ASSERT_NE(d->preview->GetSelectedSegment(), -1);
        // A turn by 0 changes nothing; to vertical sets the angle.
        const TSegment2D drawn = page->SplitSegments.at(d->preview->GetSelectedSegment());
        WhenShown<TfmSegmentRotate>([](TfmSegmentRotate* r) {
            EXPECT_EQ(r->spnAngle->value(), 30);
            // The dialog offers 30; zero is put in instead to see that confirming it leaves both
            // ends alone.
            r->spnAngle->setValue(0);
            QTest::mouseClick(r->btnOK, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnRotateFree, Qt::LeftButton);
        // drawn is a copy taken before the turn; a reference would follow the segment and the
        // comparison could not fail.
        EXPECT_EQ(page->SplitSegments.at(d->preview->GetSelectedSegment()), drawn);
        QTest::mouseClick(d->btnRotateHorizontal, Qt::LeftButton);
        const TSegment2D flat = page->SplitSegments.at(d->preview->GetSelectedSegment());
        EXPECT_NEAR(flat.p1.y, flat.p2.y, 1e-6);
        angleSeen = 1;
        EXPECT_TRUE(SaveScreenshot(*d, "MenuDesign.png"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnDesign, Qt::LeftButton);
    ASSERT_EQ(angleSeen, 1);
    EXPECT_EQ(messages,
              (QStringList{"请先选择要删除的魔术分割线！", "请先选择要旋转的魔术分割线！"}));
    EXPECT_TRUE(w.IsModified());
    // Asked for again, since confirming may put a different page object into the window.
    split = dynamic_cast<TqmSplitPageLayout*>(w.preview->PageLayout());
    ASSERT_TRUE(split);
    EXPECT_EQ(split->SplitSegments.size(), lines + 1);

    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    EXPECT_FALSE(w.IsModified());
    const QString designed = pageJson(w.preview);
    EXPECT_NE(designed, before);
    // A second window loads the page from the book, so equal JSON shows that the save lost
    // nothing.
    TfmMenuTypeset again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(pageJson(again.preview), designed);
}

TEST_P(TabletMenuTest, TheDesignerAddsAlignsAndPlacesPictureBlocksOnAFreePage)
{
    // Stored before the window opens, so that it finds a page of pictures and not a split-line
    // one; the designer then offers blocks and alignment in place of lines and turning.
    saveEightPlacePage("C1");
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.PageLayoutCaptionSize() > 0, true);
    bool done = false;
    WhenShown<TfmMenuDesign>([&](TfmMenuDesign* d) {
        EXPECT_FALSE(d->btnAddSegment->isVisible());
        EXPECT_FALSE(d->boxRotate->isVisible());
        EXPECT_TRUE(d->btnAddImage->isVisible());
        EXPECT_TRUE(d->boxAlign->isVisible());
        QTest::mouseClick(d->btnFitWindow, Qt::LeftButton);
        TqmPageLayout* page = d->preview->PageLayout();
        ASSERT_EQ(page->ImageLayouts.size(), 6u);
        // Aligning without a multiple selection is refused.
        QTest::mouseClick(d->alignButtons.at(0), Qt::LeftButton);
        // Button 0 aligns left edges and button 8 makes sizes equal; each tells the user in its
        // own words to select several objects first.
        QTest::mouseClick(d->alignButtons.at(8), Qt::LeftButton);
        // A tap without a drag draws no block and releases the button.
        QTest::mouseClick(d->btnAddImage, Qt::LeftButton);
        EXPECT_TRUE(d->btnAddImage->isChecked());
        // This spot lies below the pictures, which end at 300, and is used again as the corner of
        // the drag.
        clickPage(d->preview, 40, 500);
        EXPECT_FALSE(d->btnAddImage->isChecked());
        EXPECT_EQ(page->ImageLayouts.size(), 6u);
        // A new picture block drawn below the others.
        QTest::mouseClick(d->btnAddCaption, Qt::LeftButton);
        QTest::mouseClick(d->btnAddImage, Qt::LeftButton);
        // Picking the picture tool must release the caption tool: one kind of block is drawn at a
        // time.
        EXPECT_FALSE(d->btnAddCaption->isChecked());
        EXPECT_TRUE(d->btnAddImage->isChecked());
        dragPage(d->preview, {40, 500}, {200, 640});
        EXPECT_FALSE(d->btnAddImage->isChecked());
        ASSERT_EQ(page->ImageLayouts.size(), 7u);
        // The first block and the new one, left aligned.
        clickPage(d->preview, 800, 700);
        // The click before, on an empty place, drops the selection. These two, with Shift, hit the
        // new block (40 to 200, 500 to 640) and the first picture (10 to 140, 20 to 300).
        clickPage(d->preview, 60, 520, Qt::ShiftModifier);
        clickPage(d->preview, 20, 30, Qt::ShiftModifier);
        ASSERT_EQ(d->preview->GetMutilSelectedViews().size(), 2);
        QTest::mouseClick(d->alignButtons.at(0), Qt::LeftButton);
        // The new block was added last, so it is number 6 after the six stored ones.
        EXPECT_EQ(page->ImageLayouts.at(6)->GetLayoutBounds().p1.x,
                  page->ImageLayouts.at(0)->GetLayoutBounds().p1.x);
        // The caption of every block below its picture.
        clickPage(d->preview, 300, 100);
        WhenShown<TfmMenuTitleLocation>([](TfmMenuTitleLocation* t) {
            EXPECT_FALSE(t->rbBottom->isVisible());
            EXPECT_TRUE(t->rbOutBottom->isVisible());
            QTest::mouseClick(t->rbOutBottom, Qt::LeftButton);
            // Only the third picture is selected, as the click at (300, 100) falls in its span of
            // 290 to 420; this box is what carries the choice to the other six blocks.
            QTest::mouseClick(t->chkWholePage, Qt::LeftButton);
            QTest::mouseClick(t->btnOK, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnTitleLocation, Qt::LeftButton);
        for (const auto& image : page->ImageLayouts)
            EXPECT_EQ(image->GetCaptionLocationStyle(), TCaptionLocationStyle::clsOutBottom);
        // Reaching this line is checked after the click, as a failed ASSERT above would only leave
        // the handler.
        done = true;
        EXPECT_TRUE(SaveScreenshot(*d, "MenuDesignFree.png"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnDesign, Qt::LeftButton);
    ASSERT_TRUE(done);
    EXPECT_EQ(
        messages,
        (QStringList{"请先选择需要互相对齐的对象。按住 Shift 键点击对象，可选择多个！",
                     "请先选择需要设置为大小相同的对象。按住 Shift 键点击对象，可选择多个！"}));
    ASSERT_EQ(w.preview->PageLayout()->ImageLayouts.size(), 7u);
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    const QString designed = pageJson(w.preview);
    TfmMenuTypeset again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(pageJson(again.preview), designed);
}

TEST_P(TabletMenuTest, BindingADishToAPictureReplacesTheOldOneAndDishesBoundElsewhereAreGrey)
{
    addDishes("C1", 3);
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    chooseFreeKind(w);
    // The page added is a single-cell split page.
    WhenShown<TfmLayoutTemplate>(
        [](TfmLayoutTemplate* d) { QTest::mouseClick(d->btnCancel, Qt::LeftButton); });
    QTest::mouseClick(w.btnNewPage, Qt::LeftButton);
    // Cancelling the template choice must add no page, so the count is still one.
    ASSERT_EQ(w.tabPages->count(), 1);
    addPage(w);
    ASSERT_EQ(w.PageNo(), 1);
    ASSERT_TRUE(w.btnBind->isVisible());
    // Nothing selected: the user is told.
    QTest::mouseClick(w.btnBind, Qt::LeftButton);
    // The full list so far; its size of 1 at the end shows that no later step told the user
    // anything.
    EXPECT_EQ(messages, QStringList{"请先选择需要绑定菜品的图片或标题对象！"});

    // Arms the dialog's handler and no more: the caller clicks the button after it. With a pointer
    // for states it also notes column 1 of the rows.
    auto bindRow = [&](int row, QStringList* states) {
        WhenShown<TfmBindingProduct>([row, states](TfmBindingProduct* d) {
            QTableWidget* g = d->grdProducts;
            if (states)
                for (int r = 0; r < g->rowCount(); ++r)
                    *states << g->item(r, 1)->text();
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                              g->visualItemRect(g->item(row, 0)).center());
            QTest::mouseClick(d->btnChoose, Qt::LeftButton);
            // One dish is chosen even when another was bound before, so choosing replaces and does
            // not add.
            EXPECT_EQ(d->grdChosen->rowCount(), 1);
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        });
    };
    const QRect bounds = w.preview->PageBoundsDip();
    const QPointF middle(bounds.width() / 2.0, bounds.height() / 2.0);
    // A cell of the template's page (four cells, lines through the middle).
    clickPage(w.preview, bounds.width() / 4.0, bounds.height() / 4.0);
    // A quarter in from both edges is the middle of the upper left cell of the four.
    ASSERT_TRUE(w.preview->GetSelectedView());
    ASSERT_EQ(w.preview->GetSelectedView()->ViewType(), TViewType::vtImageCaption);
    // Points into the window's page, so the two binds below can be read from the same cell.
    TqmImageLayout* cell = static_cast<TqmImageView*>(w.preview->GetSelectedView())->GetLayout();
    bindRow(0, nullptr);
    QTest::mouseClick(w.btnBind, Qt::LeftButton);
    EXPECT_EQ(cell->ID, "D01");
    // A second dish takes the place of the first.
    bindRow(1, nullptr);
    QTest::mouseClick(w.btnBind, Qt::LeftButton);
    EXPECT_EQ(cell->ID, "D02");
    EXPECT_TRUE(w.IsModified());
    QTest::mouseClick(w.btnSave, Qt::LeftButton);

    // On the first page the dish of the second is listed with its page and
    // cannot be chosen.
    clickTab(w.tabPages, 0);
    ASSERT_EQ(w.PageNo(), 0);
    clickPage(w.preview, middle.x(), middle.y());
    QStringList states;
    WhenShown<TfmBindingProduct>([&](TfmBindingProduct* d) {
        QTableWidget* g = d->grdProducts;
        for (int r = 0; r < g->rowCount(); ++r)
            states << g->item(r, 1)->text();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                          g->visualItemRect(g->item(1, 0)).center());
        QTest::mouseClick(d->btnChoose, Qt::LeftButton);
        EXPECT_EQ(d->grdChosen->rowCount(), 0);
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnBind, Qt::LeftButton);
    // D01 is free again although it was bound first, because D02 took its place.
    EXPECT_EQ(states, (QStringList{"<可选>", "第2页已绑定", "<可选>"}));
    EXPECT_EQ(messages.size(), 1);
}

TEST_P(TabletMenuTest, TemplatesThatCannotBeReadAreLeftOutAndApplyingOneAsksFirst)
{
    // The shipped templates and one that is no JSON, in a program folder of
    // the test's own.
    const QDir shipped(QDir(TqmAppPaths::SettingDir()).filePath("Layout"));
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    QDir root(program.path());
    ASSERT_TRUE(root.mkpath("bin") && root.mkpath("Setting/Layout"));
    const QStringList files = shipped.entryList({"*.json"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    // The split templates are the ones the list shows for their kind.
    qsizetype splitTemplates = 0;
    for (const QString& f : files) {
        // Read through the service while the program folder is still the real one; the copies go
        // to the folder that is switched in later.
        ASSERT_TRUE(QFile::copy(shipped.filePath(f), root.filePath("Setting/Layout/" + f)));
        const auto t = TMenuLayoutService::GetLayoutTemplate(f);
        ASSERT_TRUE(t) << f.toStdString();
        // A comparison adds 1 or 0, so this counts the split templates.
        splitTemplates += t->LayoutType == TMenuLayoutService::LayoutStyleSplit;
    }
    QFile bad(root.filePath("Setting/Layout/0.broken.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Cut off after the colon, so it cannot be parsed. It must not show in the list nor stop the
    // others from loading.
    bad.write("{ \"Name\": ");
    bad.close();
    // A page with pictures and a caption group: one a template would clear.
    saveEightPlacePage("C1");
    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The templates are read from the program folder when they are chosen.
    TqmAppPaths::SetOverride({root.filePath("bin"), QString(), false});
    // Ends the override however the test leaves, a failed ASSERT included. Declared after the
    // window and the temporary folder, it is destroyed before them.
    struct Restore {
        ~Restore() { TqmAppPaths::ClearOverride(); }
    } restore;
    const QString before = pageJson(w.preview);
    QStringList listed;
    bool stayed = false;
    WhenShown<TfmLayoutTemplate>([&](TfmLayoutTemplate* d) {
        // Esc leaves the choice open.
        QTest::keyClick(d, Qt::Key_Escape);
        stayed = d->isVisible();
        // The list is read after the kind has been chosen, since it shows the templates of that
        // kind.
        chooseTemplate(d, 0);
        for (int i = 0; i < d->lstTemplates->count(); ++i)
            listed << d->lstTemplates->item(i)->text();
        QTest::mouseClick(d->btnSelect, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnTemplate, Qt::LeftButton);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(listed.size(), splitTemplates);
    // The hook's OK confirms, so the pictures and captions give way to the template's four cells.
    EXPECT_EQ(questions, QStringList{"当前布局有内容，应用模版将清除布局，确认要应用？"});
    EXPECT_TRUE(w.IsModified());
    EXPECT_NE(pageJson(w.preview), before);
    EXPECT_EQ(w.preview->PageLayout()->ImageLayouts.size(), 4u);
}

TEST_P(TabletMenuTest, APageBackgroundIsStoredWithThePageAndClearedAgain)
{
    saveEightPlacePage("C1");
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath("bg.png");
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path, "PNG"));

    TfmMenuTypeset w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.btnBackground->isVisible());
    QString info;
    WhenShown<TfmBackgroundImage>([&](TfmBackgroundImage* d) {
        EXPECT_FALSE(d->btnClear->isEnabled());
        WhenShown<QFileDialog>([path](QFileDialog* f) {
            auto* name = f->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        QTest::mouseClick(d->btnUpload, Qt::LeftButton);
        info = d->lblInfo->text();
        EXPECT_TRUE(d->btnClear->isEnabled());
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnBackground, Qt::LeftButton);
    EXPECT_TRUE(info.startsWith("大小:200 x 100; 类型:.png")) << info.toStdString();
    const QString imageID = w.preview->PageLayout()->BGImageID;
    ASSERT_FALSE(imageID.isEmpty());
    EXPECT_FALSE(w.preview->PageLayout()->BGImage.isNull());
    const std::unique_ptr<TImageData> stored = TProductService::GetImageData(imageID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ImageType, "PAGE_BKG");
    // No save button has been pressed: confirming the dialog wrote both the picture and its ID in
    // the page's row.
    EXPECT_EQ(scale("SELECT LayoutBGImageID FROM MenuLayout WHERE CategoryID = 'C1'"
                    " AND PageNo = -1"),
              imageID);

    // Cleared: the picture row goes and the page names none.
    WhenShown<TfmBackgroundImage>([](TfmBackgroundImage* d) {
        EXPECT_TRUE(d->btnClear->isEnabled());
        QTest::mouseClick(d->btnClear, Qt::LeftButton);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnBackground, Qt::LeftButton);
    EXPECT_TRUE(w.preview->PageLayout()->BGImageID.isEmpty());
    EXPECT_FALSE(TProductService::GetImageData(imageID));
    EXPECT_EQ(scale("SELECT LayoutBGImageID FROM MenuLayout WHERE CategoryID = 'C1'"
                    " AND PageNo = -1"),
              "");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(TabletMenuTest);

namespace {

// A PNG of 2560 x 2048 (five times four, like the shrinking limits) padded
// after its end to exactly size bytes; readers stop at the picture's end.
QByteArray paddedPicture(qint64 size)
{
    // One flat colour encodes to little, which leaves room for padding up to size. A size under
    // the encoded length would give a negative count, which adds nothing.
    QImage image(2560, 2048, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Records every tip the window's toast shows.
class TipRecorder : public QObject {
public:
    explicit TipRecorder(TfmToast* toast)
        : m_toast(toast)
    {
        // An event filter sees the toast's texts as they come, in order; asking the toast at the
        // end would tell just the last of several tips.
        toast->installEventFilter(this);
    }
    QStringList tips;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A tip counts when it is shown or painted. The same text twice running is kept once, so
        // saving the taste twice below yields one tip; a text replaced before it was painted is
        // missed.
        if ((event->type() == QEvent::Paint || event->type() == QEvent::Show) &&
            (tips.isEmpty() || tips.last() != m_toast->Text()) && !m_toast->Text().isEmpty())
            tips << m_toast->Text();
        // The event goes on to the toast, which still has to paint itself.
        return false;
    }

private:
    TfmToast* m_toast;
};

// The tablet menu book with an administrator logged in, three dishes in C1 and the report windows
// registered, so that a test can open the dish window by name.
class DishPictureTest : public TabletMenuTest {
protected:
    void SetUp() override
    {
        TabletMenuTest::SetUp();
        if (IsSkipped())
            return;
        s().Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin) "
                    "VALUES ('A1', 'boss', '李老板', 1)");
        // The user was written with plain SQL, so the cache is loaded again before the login.
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin("A1");
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        RegisterReportsWindows();
        addDishes("C1", 3);
    }
    void TearDown() override
    {
        // Logged out and permissions reloaded before the base TearDown, as both may need the book.
        TUserLoginService::SetCurrentUserLogin(QString());
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        TabletMenuTest::TearDown();
    }

    static void clickRow(TfmDiningMenu* w, int row)
    {
        // Clicked in column 1 on the grid's viewport; the row is what matters, as the upload goes
        // to the selected dish.
        QTableView* grid = w->qmListProduct->ListGrid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 1)).center());
    }
    QByteArray storedPicture(const QString& productID)
    {
        const std::unique_ptr<TImageData> image = TProductService::GetProductImage(productID);
        return image ? image->GraphicImage().Data : QByteArray();
    }

    QTemporaryDir files;
};

} // namespace

TEST_P(DishPictureTest, LargePicturesAreShrunkSmallOnesStoredAsTheyAreAndNewTastesRemembered)
{
    const QString small = files.filePath("small.png");
    const QString large = files.filePath("large.png");
    // 500 x 1024 = 512000 is the limit: one byte less is stored as it is, the limit itself is
    // already shrunk.
    for (const auto& [path, size] : {std::pair{small, qint64(511999)}, {large, qint64(512000)}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(paddedPicture(size));
    }
    QStringList tips;
    QStringList rowTexts;
    bool secondRowGreen = false;
    bool firstRowGreen = true;
    QString taste;
    QStringList subCategoryRows;
    // S3 is marked deleted and must be missing from the list of the root category C2.
    s().Execute(
        "INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
        " RetailPrice, IsDelete) VALUES ('S1', '0201', '拌黄瓜', 'DISH_PRODUCT', 'C3', 8, 0),"
        " ('S2', '0202', '拌木耳', 'DISH_PRODUCT', 'C3', 9, 0),"
        " ('S3', '0203', '旧菜', 'DISH_PRODUCT', 'C3', 9, 1)");
    WhenShown<TfmDiningMenu>([&](TfmDiningMenu* w) {
        auto* toast = new TfmToast(w);
        TipRecorder recorder(toast);
        clickRow(w, 0);
        EXPECT_EQ(w->SelectedProductID(), "D01");
        upload(w->btnDishUpload, small);
        clickRow(w, 1);
        EXPECT_EQ(w->SelectedProductID(), "D02");
        upload(w->btnDishUpload, large);
        EXPECT_TRUE(SaveScreenshot(*w, "DiningMenu.png"));
        QAbstractItemModel* model = w->qmListProduct->ListGrid()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            rowTexts << model->index(r, 2).data().toString() + '|' +
                            model->index(r, model->columnCount() - 1).data().toString();
        secondRowGreen = w->IsRowGreen(1);
        // Row 2 is the third dish, D03, which got no picture; it must not be green.
        firstRowGreen = w->IsRowGreen(2);

        // A new taste, saved twice.
        for (int i = 0; i < 2; ++i) {
            // The second round must not add the taste a second time; the memo count at the end is
            // 1.
            w->cbxTaste->lineEdit()->selectAll();
            TypeText(w->cbxTaste->lineEdit(), "麻辣");
            QTest::mouseClick(w->btnSaveProperty, Qt::LeftButton);
        }
        // The box offers the new taste at its top without the window being opened again.
        taste = w->cbxTaste->itemText(0);
        // Copied out, as the recorder ends with this handler.
        tips = recorder.tips;

        // A root category lists the dishes of its sub-categories too.
        QListWidget* categories = w->lstCategory;
        // Item 1 is C2, whose dishes lie in C3 below it.
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {},
                          categories->visualItemRect(categories->item(1)).center());
        QAbstractItemModel* list = w->qmListProduct->ListGrid()->model();
        for (int r = 0; r < list->rowCount(); ++r)
            subCategoryRows << list->index(r, 2).data().toString();
        // Escape closes the window, which lets LoadEntity return and the checks below run.
        QTest::keyClick(w, Qt::Key_Escape);
    });
    TqmEntityForm::LoadEntity("TfmDiningMenu", QString());
    EXPECT_EQ(messages, QStringList{});

    QFile smallFile(small);
    ASSERT_TRUE(smallFile.open(QIODevice::ReadOnly));
    // Byte for byte the file, padding included: nothing was encoded anew.
    EXPECT_EQ(storedPicture("D01"), smallFile.readAll());
    const std::unique_ptr<TImageData> shrunk = TProductService::GetProductImage("D02");
    ASSERT_TRUE(shrunk);
    // 2560 x 2048 halved; both sides shrink alike, so the shape of five to four stays.
    EXPECT_EQ(shrunk->GraphicImage().Image.size(), QSize(1280, 1024));
    EXPECT_EQ(shrunk->ImageType, "PRODUCT");
    // The size stored is that of the shrunk data, not of the file uploaded.
    EXPECT_EQ(shrunk->FileSize, shrunk->GraphicImage().Data.size());
    // The large picture announces the shrinking in place of the plain start.
    EXPECT_EQ(tips, (QStringList{"开始上传图片...", "上传图片成功！",
                                 "上传图片尺寸(0.49M)大于500K，将进行自动压缩后上传...",
                                 "上传图片成功！", "保存菜品属性成功！"}));
    EXPECT_EQ(rowTexts, (QStringList{"菜1|[已上传]", "菜2|[已上传]", "菜3|"}));
    EXPECT_TRUE(secondRowGreen);
    EXPECT_FALSE(firstRowGreen);
    EXPECT_EQ(taste, "麻辣");
    EXPECT_EQ(subCategoryRows, (QStringList{"拌黄瓜", "拌木耳"}));
    EXPECT_EQ(scale("SELECT COUNT(*) FROM Memo WHERE MemoType = 'MENU_TASTE_MEMO'"), "1");
    EXPECT_EQ(scale("SELECT ShortCode FROM Memo WHERE MemoType = 'MENU_TASTE_MEMO'"), "ML");
    // Row 1 was the last one clicked before the save, so the taste goes to D02.
    EXPECT_EQ(scale("SELECT PropertyValue FROM ProductProperty WHERE ProductID = 'D02'"
                    " AND PropertyKey = 'PROD_TASTE'"),
              "麻辣");
}

TEST(DishPictureFileTest, TheShrinkingTipGivesTheSizeInMebibytesToTheHundredth)
{
    // 512000 / 1048576 = 0.488 gives 0.49; 1572864 / 1048576 = 1.5 exactly and is shown without a
    // trailing zero.
    EXPECT_EQ(DishPictureFile::DishCompressToast(512000),
              "上传图片尺寸(0.49M)大于500K，将进行自动压缩后上传...");
    EXPECT_EQ(DishPictureFile::DishCompressToast(1572864),
              "上传图片尺寸(1.5M)大于500K，将进行自动压缩后上传...");
}

QM_INSTANTIATE_BOOK_TESTS(DishPictureTest);

TEST(DishPictureFileTest, OnlyPicturesUpToFifteenMebibytesAreTaken)
{
    QTemporaryDir dir;
    struct Case {
        QString name;
        QByteArray bytes;
        QString refusal; // empty: taken
    };
    const QString tooLarge =
        QStringLiteral("上传的图片文件不能大于15M。\r请用图片编辑软件(如ACDSee)缩小图片尺寸!");
    // 15 x 1024 x 1024 = 15728640 is still taken and one byte more is not. The last case is a real
    // PNG under a .jpg name: content and extension have to agree.
    const Case cases[] = {
        {"limit.png", paddedPicture(15728640), ""},
        {"over.png", paddedPicture(15728641), tooLarge},
        {"text.png", QByteArray("not a picture at all"), ProductService::NotAPictureMessage()},
        {"named.jpg", paddedPicture(1000), ProductService::NotAPictureMessage()},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closed first, so that the whole content is on disk before Read opens the file.
        f.close();
        QString toast;
        QString refusal;
        // A refusal comes as an exception with the text for the user; without one the refusal
        // stays empty, as the taken case expects.
        try {
            const auto image = DishPictureFile::Read(path, DishPictureFile::DishRule(), toast);
            EXPECT_FALSE(image->GraphicImage().IsNull());
        } catch (const TqmException& e) {
            refusal = e.message();
        }
        EXPECT_EQ(refusal, c.refusal) << c.name.toStdString();
    }
}

TEST(DishPictureFileTest, APageBackgroundIsStoredAsItIsBelow800KAndShrunkFromThere)
{
    QTemporaryDir dir;
    struct Case {
        qint64 size;
        QString toast;
        bool keptBytes;
    };
    // 800 x 1024 = 819200 is the first size that is shrunk; 819199 keeps its bytes. The tip names
    // no size here, unlike that for dishes.
    const Case cases[] = {
        {819199, "开始上传图片...", true},
        {819200, "上传图片尺寸大于800K，将进行自动压缩后上传...", false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("bg%1.png").arg(c.size));
        const QByteArray bytes = paddedPicture(c.size);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QString toast;
        const auto image = DishPictureFile::Read(path, DishPictureFile::BackgroundRule(), toast);
        EXPECT_EQ(toast, c.toast) << c.size;
        EXPECT_EQ(image->ImageType, "PAGE_BKG");
        // Comparing the bytes tells the two ways apart: the padded file is kept whole or encoded
        // anew.
        EXPECT_EQ(image->GraphicImage().Data == bytes, c.keptBytes) << c.size;
    }
}
