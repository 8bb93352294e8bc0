// The station's printer settings on a book of each engine, driven as the
// back office drives them: a PDF kitchen printer saved per site with its
// shared title, the refusals that save nothing, and the stall tab's rules.
#include "PrintSetting.h"
#include "ClickCheckBox.h"
#include "ConsoleListener.h"
#include "MasterDataBook.h"
#include "Screenshots.h"
#include "WhenShown.h"
#include "qmAppEnv.h"
#include "qmPrintTaskClient.h"
#include "qmSettingService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// Picks an entry of a drop-down with the keyboard, as a finger on its list
// would.
void chooseText(QComboBox* box, const QString& text)
{
    // Home puts the box on its first entry, so the walk down reaches an entry that lies above the
    // one now selected too.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    // The walk ends at the last entry, so a text the box does not offer ends the loop instead of
    // spinning. An empty box has index -1 and count 0, and -1 < -1 is false, so no key is sent.
    while (box->currentText() != text && box->currentIndex() < box->count() - 1)
        QTest::keyClick(box, Qt::Key_Down);
    // A fatal assertion returns from this helper only. The calling test is marked failed but goes
    // on with whatever entry the box then shows.
    ASSERT_EQ(box->currentText(), text);
}

// A tap on the round button itself: a wide radio button takes taps only on
// its mark and caption.
void clickRadio(QRadioButton* button)
{
    // The point is 8 pixels in from the left edge at half the height: for a button 24 pixels high,
    // (8, 12). The default point, the centre of the widget, can fall past the caption on a wide
    // button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Each test starts as station S1, with one site and two dish categories that print in the kitchen.
// No SysSetting row is added here, which is why some tests can expect the whole table to be empty
// after a refused save.
class PrintSettingTest : public MasterDataBookFixture {
protected:
    void SetUp() override
    {
        // The base goes first because it opens the book and may skip the test. A skip there only
        // leaves the base method, so it has to be asked for again before the book is used.
        MasterDataBookFixture::SetUp();
        if (IsSkipped())
            return;
        // The application environment is not owned by the fixture, so the site found there is kept
        // and TearDown puts it back. Tests may therefore change the site freely.
        m_oldSite = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        TqmAppEnv::getAppEnv()->LocalPosSiteID = QStringLiteral("S1");
        session().Execute(
            "INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S1', '01', '前台')");
        // Both categories start as PRINT, which the stall tab shows as the default kitchen
        // printer. The stall test relies on this start value, and on 01 being listed before 02.
        session().Execute(
            "INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID, ProductType,"
            " BackPrintType) VALUES ('C1', '01', '热菜', '', 'DISH_PRODUCT', 'PRINT'),"
            " ('C2', '02', '凉菜', '', 'DISH_PRODUCT', 'PRINT')");
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a skip. In that case m_oldSite was never filled, and
        // writing it back would blank the station's site.
        if (!IsSkipped())
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_oldSite;
        MasterDataBookFixture::TearDown();
    }
    // Reads one stored setting. The site is either a real id such as S1 or the text _NULL, under
    // which the values shared by all sites are kept.
    QString setting(const char* key, const char* site)
    {
        return value("SELECT SysValue FROM SysSetting WHERE SysKey = :K AND PosSiteID = :S",
                     TqmParameters().Add("K", QString(key)).Add("S", QString(site)));
    }

private:
    QString m_oldSite;
};

// The printer and its width are stored under S1, while the title and the two switches are stored
// under _NULL. The test checks both sides of that split, then opens the window as another site.
TEST_P(PrintSettingTest, AKitchenPdfPrinterIsSavedForThisSiteAndItsTitleForAll)
{
    // The listener has to exist before the save, or the message that drops the caches would go by
    // uncounted.
    TConsoleListener console;
    ASSERT_TRUE(console.Listening());
    // This only arms the steps; they run when LoadEntity below opens the window. Arming must
    // therefore come first, and the steps must end by closing the window so that LoadEntity can
    // return.
    WhenShown<TfmPrintSetting>([&](TfmPrintSetting* w) {
        EXPECT_EQ(w->lblSite->text(), QStringLiteral("本机所属站点:01-前台"));
        w->tabs->setCurrentIndex(1);
        ClickCheckBox(w->back.chkEnabled);
        chooseText(w->back.cbPrinter, QStringLiteral("PDF:厨房"));
        chooseText(w->back.cbWidth, QStringLiteral("80mm及以上"));
        // The box is emptied first, so the typed title stands alone and is not added to one
        // already there.
        ReplaceText(w->back.edtTitle, QString());
        TypeText(w->back.edtTitle, QStringLiteral("厨房单"));
        ClickCheckBox(w->back.chkTotal);
        // Ticking the total ticket fills in one copy by itself; nothing was typed into the number.
        EXPECT_EQ(w->back.edtTotalNumber->text(), QStringLiteral("1"));
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("PrintSetting.png")));
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmPrintSetting>(QString()))
        << messages.join('|').toStdString();
    EXPECT_EQ(setting("BACK_PRINTER", "S1"), QStringLiteral("PDF:厨房"));
    EXPECT_EQ(setting("BACK_PRINT_WIDTH", "S1"), QStringLiteral("80"));
    EXPECT_EQ(setting("BACK_PRINT_TITLE", "_NULL"), QStringLiteral("厨房单"));
    EXPECT_EQ(setting("IS_BACK_PRINTER", "_NULL"), QStringLiteral("Y"));
    EXPECT_EQ(setting("IS_BACK_PRINT_TOTAL", "_NULL"), QStringLiteral("Y"));
    // This count and the next look at the opposite scope of each key: a printer stored for all
    // sites, or a title stored for S1 alone, would pass the checks above but fail here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SysSetting WHERE SysKey = 'BACK_PRINTER'"
                    " AND PosSiteID = '_NULL'"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SysSetting WHERE SysKey = 'BACK_PRINT_TITLE'"
                    " AND PosSiteID = 'S1'"),
              0);
    // The caches are dropped once, after the commit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.Clears() == 1; }, 60000));
    EXPECT_EQ(console.Clears(), 1);

    // A second site sees the title but not this site's printer.
    session().Execute("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S2', '02', '吧台')");
    // From here the window loads as site S2, which has no settings of its own. The enabled switch
    // is expected ticked there because IS_BACK_PRINTER is one of the shared rows.
    TqmAppEnv::getAppEnv()->LocalPosSiteID = QStringLiteral("S2");
    WhenShown<TfmPrintSetting>([&](TfmPrintSetting* w) {
        EXPECT_EQ(w->back.edtTitle->text(), QStringLiteral("厨房单"));
        EXPECT_TRUE(w->back.chkEnabled->isChecked());
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity<TfmPrintSetting>(QString());
}

// The PDF printers offered are one set, the one the sample restaurant's
// printers are named from: a station set up as the sample is sees each
// of them once in every printer box.
TEST_P(PrintSettingTest, ThePdfPrintersOfferedAreTheSamplesOnesEachOnce)
{
    QStringList sample;
    // The path starts from the test program's own folder, so the working directory of the run does
    // not matter.
    const QDir scripts(QCoreApplication::applicationDirPath() + "/../Data/Sample");
    // Takes whole quoted SQL texts that begin with PDF: and captures them without the quotes, so
    // 'PDF:厨房' gives PDF:厨房.
    const QRegularExpression named(QStringLiteral("'(PDF:[^']*)'"));
    for (const QString& name : scripts.entryList({"*.sql"}, QDir::Files)) {
        QFile file(scripts.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        for (const QRegularExpressionMatch& m :
             named.globalMatch(QString::fromUtf8(file.readAll())))
            if (!sample.contains(m.captured(1)))
                sample << m.captured(1);
    }
    // If the folder were missing, the file list would be empty and so would the sample. The fixed
    // count stops the test there, before empty lists could be compared as equal.
    ASSERT_EQ(sample.size(), 3) << sample.join('|').toStdString();
    // Both sides are sorted, so the order in the scripts and in the boxes is left out of the
    // comparison. Repeats within a box are kept, so a printer offered twice makes its list longer
    // and fails.
    sample.sort();
    // Gives S1 one sample printer each for receipts, kitchen and dish passing, so the boxes open
    // with stored values that are also among the offered ones.
    for (const auto& [group, key, printer] :
         {std::tuple{"POS_PRINT", "POS_PRINTER", "PDF:收银"},
          std::tuple{"BACK_PRINT", "BACK_PRINTER", "PDF:厨房"},
          std::tuple{"TRANS_PRINT", "TRANS_PRINTER", "PDF:传菜"}})
        session().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                          " VALUES (:G, :K, :V, 'S1')",
                          TqmParameters().Add("G", group).Add("K", key).Add("V", printer));
    // Lists are kept by the object name of their box. A shared name would overwrite an entry, so
    // the later check for four entries also proves that every box was looked at.
    QMap<QString, QStringList> offered;
    WhenShown<TfmPrintSetting>([&](TfmPrintSetting* w) {
        for (QComboBox* box :
             {w->cbPosPrinter, w->back.cbPrinter, w->cate.cbPrinter, w->trans.cbPrinter}) {
            QStringList pdf;
            for (int i = 0; i < box->count(); ++i)
                if (box->itemText(i).startsWith("PDF:"))
                    pdf << box->itemText(i);
            pdf.sort();
            offered.insert(box->objectName(), pdf);
        }
        EXPECT_EQ(w->back.cbPrinter->currentText(), QStringLiteral("PDF:厨房"));
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity<TfmPrintSetting>(QString());
    ASSERT_EQ(offered.size(), 4);
    for (auto it = offered.cbegin(); it != offered.cend(); ++it)
        EXPECT_EQ(it.value(), sample) << it.key().toStdString();
}

// A kitchen printer name that was wrong, corrected here: the print program
// of this machine is told, so the tickets it holds for the old name follow
// the new one.
TEST_P(PrintSettingTest, ACorrectedPrinterTakesTheTicketsQueuedForTheOldName)
{
    // The test listens under the print program's window name and so receives what the window sends
    // to that program. It must be listening before the save.
    TWindowListener printProgram(PrintTaskWindowName);
    ASSERT_TRUE(printProgram.Listening());
    // These rows form a complete kitchen setup, with switch, width and ticket kind, so the printer
    // is the only thing to change. The first tuple spells out its type, from which the bare braces
    // after it take theirs.
    for (const auto& [key, value, site] :
         {std::tuple<QString, QString, QString>{"IS_BACK_PRINTER", "Y", "_NULL"},
          {"BACK_PRINTER", "厨房打印机2", "S1"},
          {"BACK_PRINT_WIDTH", "80", "S1"},
          {"IS_BACK_PRINT_TOTAL", "Y", "_NULL"},
          {"BACK_PRINT_TOTAL_NUMBER", "1", "_NULL"}})
        session().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                          " VALUES ('BACK_PRINT', :K, :V, :S)",
                          TqmParameters().Add("K", key).Add("V", value).Add("S", site));
    // The rows were written straight into the table, so the cache is cleared to keep an earlier
    // printer from being taken for the old one.
    TSettingService::ClearBackPrinterCache();
    WhenShown<TfmPrintSetting>([&](TfmPrintSetting* w) {
        w->tabs->setCurrentIndex(1);
        EXPECT_EQ(w->back.cbPrinter->currentText(), QStringLiteral("厨房打印机2"));
        chooseText(w->back.cbPrinter, QStringLiteral("PDF:厨房"));
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmPrintSetting>(QString()))
        << messages.join('|').toStdString();
    EXPECT_EQ(setting("BACK_PRINTER", "S1"), QStringLiteral("PDF:厨房"));
    // The message is the old name, a line break and the new name, in UTF-8. Comparing the whole
    // list also shows that it was sent exactly once.
    EXPECT_EQ(printProgram.Heard(WM_PRINTREDIRECT),
              QList<QByteArray>{QStringLiteral("厨房打印机2\nPDF:厨房").toUtf8()});
}

// Printer and width are valid here, so the missing choice between total and part tickets is the
// only ground for the refusal.
TEST_P(PrintSettingTest, KitchenPrintingWithoutATicketKindIsRefusedOnBothBoxes)
{
    TConsoleListener console;
    ASSERT_TRUE(console.Listening());
    QString totalHint, partHint;
    int tab = -1;
    WhenShown<TfmPrintSetting>([&](TfmPrintSetting* w) {
        w->tabs->setCurrentIndex(1);
        ClickCheckBox(w->back.chkEnabled);
        chooseText(w->back.cbPrinter, QStringLiteral("PDF:厨房"));
        chooseText(w->back.cbWidth, QStringLiteral("58mm(48mm)"));
        // OK is pressed from the first tab. Finding tab 1 in front afterwards then shows that the
        // refusal itself turned to the page with the faulty boxes.
        w->tabs->setCurrentIndex(0);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        totalHint = HintOf(w, w->back.chkTotal);
        partHint = HintOf(w, w->back.chkPart);
        tab = w->tabs->currentIndex();
        // A refused save leaves the window open, so it has to be closed here for LoadEntity to
        // return, which it then does with false.
        CloseUnsaved(w);
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmPrintSetting>(QString()));
    EXPECT_EQ(totalHint, QStringLiteral("需要选择总单或分单打印!"));
    EXPECT_EQ(partHint, QStringLiteral("需要选择总单或分单打印!"));
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SysSetting WHERE SysType = 'BACK_PRINT'"), 0);
    // That no message comes cannot be waited for as a condition. The short wait lets a late one
    // arrive before zero is checked.
    QTest::qWait(200);
    EXPECT_EQ(console.Clears(), 0);
}

// The site is blanked after SetUp has run. OK must give the one message that points to the till
// settings, and must write no setting, not even a shared one.
TEST_P(PrintSettingTest, AStationWithoutAPosSiteCannotSave)
{
    TqmAppEnv::getAppEnv()->LocalPosSiteID = QString();
    WhenShown<TfmPrintSetting>([&](TfmPrintSetting* w) {
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        CloseUnsaved(w);
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmPrintSetting>(QString()));
    EXPECT_EQ(messages,
              QStringList{QStringLiteral(
                  "没指定本机所属的\"收银站点\"，请到\"收银设置\"中指定本机对应的\"收银站点\"!")});
    EXPECT_EQ(count("SELECT COUNT(*) FROM SysSetting"), 0);
}

// Follows one category from the default kitchen printer to its own. The list must not let go of it
// until its printer is chosen, and the save must store the type with the category and the printer
// with the site.
TEST_P(PrintSettingTest, TheStallTabKeepsACategoryWithoutItsPrinterAndSavesItsOwnPrinter)
{
    WhenShown<TfmPrintSetting>([&](TfmPrintSetting* w) {
        w->tabs->setCurrentIndex(1);
        ClickCheckBox(w->back.chkEnabled);
        chooseText(w->back.cbPrinter, QStringLiteral("PDF:厨房"));
        chooseText(w->back.cbWidth, QStringLiteral("58mm(48mm)"));
        ClickCheckBox(w->back.chkPart);
        // Unticking the category grouping unticks the split by category.
        ClickCheckBox(w->back.chkCatePart);
        EXPECT_TRUE(w->back.chkCatePart->isChecked());
        // The grouping box is ticked when the window opens, so this click clears it. The split
        // that depends on it is then cleared and disabled, and is stored as N at the end.
        ClickCheckBox(w->back.chkCategory);
        EXPECT_FALSE(w->back.chkCatePart->isChecked());
        EXPECT_FALSE(w->back.chkCatePart->isEnabled());

        w->tabs->setCurrentIndex(2);
        EXPECT_EQ(w->lstCategory->item(0)->text(), QStringLiteral("01-热菜 [默认后厨]"));
        clickRadio(w->rbCateNot);
        // The text in brackets follows the radio button at once, before anything is saved.
        EXPECT_EQ(w->lstCategory->item(0)->text(), QStringLiteral("01-热菜 [不打印]"));
        clickRadio(w->rbCatePrintSpec);
        EXPECT_TRUE(w->grpCatePrinter->isVisible());
        // Without a printer the category cannot be left.
        QTest::mouseClick(w->lstCategory->viewport(), Qt::LeftButton, {},
                          w->lstCategory->visualItemRect(w->lstCategory->item(1)).center());
        // The click on the second row is turned down: the selection stays on row 0 and the hint
        // appears on the printer box.
        EXPECT_EQ(w->lstCategory->currentRow(), 0);
        EXPECT_EQ(HintOf(w, w->cate.cbPrinter),
                  QStringLiteral("选择的打印机不正确,请选择菜品分类后厨打印机!"));
        chooseText(w->cate.cbPrinter, QStringLiteral("PDF:传菜"));
        chooseText(w->cate.cbWidth, QStringLiteral("80mm及以上"));
        ClickCheckBox(w->cate.chkTotal);
        // The same click as before now goes through, since printer, width and ticket kind are all
        // set.
        QTest::mouseClick(w->lstCategory->viewport(), Qt::LeftButton, {},
                          w->lstCategory->visualItemRect(w->lstCategory->item(1)).center());
        EXPECT_EQ(w->lstCategory->currentRow(), 1);
        // The radio buttons now show the second category, which is still PRINT, and not the choice
        // just made for the first.
        EXPECT_TRUE(w->rbCatePrint->isChecked());
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmPrintSetting>(QString()))
        << messages.join('|').toStdString();
    EXPECT_EQ(value("SELECT BackPrintType FROM ProductCategory WHERE CategoryID = 'C1'"),
              QStringLiteral("PRINT_SPEC"));
    EXPECT_EQ(value("SELECT BackPrinter FROM CategoryPrinter WHERE CategoryID = 'C1'"
                    " AND PosSiteID = 'S1'"),
              QStringLiteral("PDF:传菜"));
    EXPECT_EQ(value("SELECT PrintWidth FROM CategoryPrinter WHERE CategoryID = 'C1'"),
              QStringLiteral("80"));
    // The count helper is used here to read a number: IsPrintTotal of C1 is 1 because its total
    // box was ticked.
    EXPECT_EQ(count("SELECT IsPrintTotal FROM ProductCategory WHERE CategoryID = 'C1'"), 1);
    EXPECT_EQ(setting("IS_PRINT_TOTAL_CATE_PART", "_NULL"), QStringLiteral("N"));
}

// The stall printers are written after the receipt and kitchen settings: when
// the book refuses them, none of the four parts is kept and the caches stay.
TEST_P(PrintSettingTest, ASaveRefusedPartWayKeepsNothing)
{
    if (engine() == TestEngine::SQLite) {
        session().Execute("CREATE TRIGGER NoStall BEFORE INSERT ON CategoryPrinter "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        // The function has to exist before the trigger that names it. SQLite needs no such step,
        // as its trigger carries its own body.
        session().Execute("CREATE FUNCTION no_stall() RETURNS trigger LANGUAGE plpgsql "
                          "AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$");
        session().Execute("CREATE TRIGGER NoStall BEFORE INSERT ON CategoryPrinter "
                          "FOR EACH ROW EXECUTE FUNCTION no_stall()");
    }
    TConsoleListener console;
    ASSERT_TRUE(console.Listening());
    bool open = false;
    WhenShown<TfmPrintSetting>([&](TfmPrintSetting* w) {
        // Only the receipt part is filled in. The stall tab is left alone, yet the save still
        // inserts into CategoryPrinter, and that is what fires the trigger.
        ClickCheckBox(w->chkPosPrinter);
        chooseText(w->cbPosPrinter, QStringLiteral("PDF:收银"));
        chooseText(w->cbPosWidth, QStringLiteral("58mm(48mm)"));
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // Read before the window is closed, to show that the failed save left it open with the
        // entries still in it.
        open = w->isVisible();
        CloseUnsaved(w);
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmPrintSetting>(QString()));
    EXPECT_TRUE(open);
    EXPECT_EQ(messages.size(), 1) << messages.join('|').toStdString();
    // The receipt settings were written before the refusal, so an empty table means that they were
    // rolled back with the rest.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SysSetting"), 0);
    QTest::qWait(200);
    EXPECT_EQ(console.Clears(), 0);
}

} // namespace

// TEST_P only defines the tests. This line supplies the engines they run on.
QM_INSTANTIATE_BOOK_TESTS(PrintSettingTest);
