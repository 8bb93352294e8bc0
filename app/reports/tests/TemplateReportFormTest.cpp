// The template report window on a book with two busy days, on both engines:
// opened as a user opens it, its buttons pressed.
#include "TemplateReportForm.h"
#include "ReportOutput.h"
#include "ReportScreenshots.h"
#include "ReportsWindows.h"
#include "SpreadsheetProgram.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmQuickFilterItem.h"
#include "qmReportPainter.h"
#include "qmSession.h"
#include "qmSheetPalette.h"
#include "qmSheetPrinter.h"
#include "qmSheetView.h"
#include "qmSqlDialect.h"
#include "qmTemplatePrinter.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QDateEdit>
#include <QDir>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using namespace qmSheetPalette;

// Drives the template report window through its real buttons and checks what reaches the screen,
// the printed PDF, the preview and the exported spreadsheet. The fixture loads the book, logs a
// user in and replaces the printer setup, the save dialog and the message box with hooks that read
// or fill its own members. A test therefore steers the window by setting those members before a
// click and reads the collected messages afterwards. Page size arithmetic is also checked alone,
// without a book. Report definitions come from the application's setting directory.
QString shipped(const char* file)
{
    return QDir(TqmAppPaths::SettingDir())
        .filePath(QStringLiteral("Report/TemplateReport/") + QLatin1String(file));
}

// Returns an empty string when the program cannot be started or outlasts the timeout, so the
// caller's text checks fail instead of the test hanging. The exit code and standard error are not
// looked at.
QString run(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

class TemplateReportFormTest : public TestBookFixture {
protected:
    // The order matters: rows go in before the login that reloads permissions, and the clock is
    // fixed before a test opens a form, because the report's default day depends on it. When the
    // base fixture skips, nothing below is set up, and TearDown makes the same check.
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        loadSharedFixture();
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin) VALUES"
             " ('U1', 'cash', '收银员', 0), ('U2', 'waiter', '服务员', 0)");
        // U1 gets the dining report right and U2 gets no row here. Neither is an administrator,
        // which is what the permission test builds on.
        exec("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
             " EditPermission) VALUES ('U1', '_DINING_REPORT', 1, 1)");
        login("U1");
        // "Today" of the definitions is the quiet day.
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 3, 11), QTime(22, 0)));
        RegisterReportsWindows();
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
        // The hook looks at m_pdf at the moment of printing, so a test can set the path after
        // SetUp. An empty path returns false and plays the part of a machine without a printer.
        TqmReportOutput::SetPrinterSetup([this](QPrinter& printer) {
            if (m_pdf.isEmpty())
                return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_pdf);
            return true;
        });
        TqmReportOutput::SetSaveFileAsk([this](QWidget*) { return m_saveAs; });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The form goes while the book and the hooks still exist. A form that a test has
            // already closed and destroyed leaves the pointer null, and nothing is deleted twice.
            if (m_form)
                delete m_form.data();
            // The hooks capture this fixture, so they must be gone before it is destroyed;
            // otherwise the next test would call into a dead object.
            TqmReportOutput::SetPrinterSetup({});
            TqmReportOutput::SetSaveFileAsk({});
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
        }
        // Done for skipped tests too, so a fixed time cannot leak into a later test.
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static void exec(const QString& sql) { TqmSession::GetSession()->Execute(sql); }
    // The two busy days the data sources' own tests read.
    static void loadSharedFixture()
    {
        QFile file(QDir::cleanPath(TestFixturesDir() +
                                   QStringLiteral("/../../../../services/tests/fixtures/"
                                                  "TemplateReports.sql")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        TqmSession& session = *TqmSession::GetSession();
        QString error;
        ASSERT_TRUE(session.Dialect().ExecScript(session.Database(),
                                                 QString::fromUtf8(file.readAll()), &error))
            << error.toStdString();
    }
    static void login(const QString& user)
    {
        TUserLoginService::SetCurrentUserLogin(user);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    }

    // Returns null when the window is refused, which is the expected result in the permission
    // test. Otherwise it waits until the window is exposed, since screenshots and mouse clicks
    // need it on screen.
    TfmTemplateReportForm* open(const char* file)
    {
        m_form =
            TfmTemplateReportForm::OpenReport(shipped(file), QStringLiteral("ZhongheTongji_80"));
        if (m_form) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.data()));
        }
        return m_form.data();
    }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // The screen sheet's texts from a row, joined.
    static QString rowText(const TqmSheet& sheet, int row)
    {
        // Empty cells keep their place between the bars, so a failure message shows which column a
        // text stands in.
        QStringList texts;
        for (int col = 0; col < sheet.ColumnCount(); ++col)
            texts << sheet.Text(row, col);
        return texts.join(u'|');
    }

    // Matches part of a cell's text, so "80.00" would also be found in "180.00". Choose a text
    // that is distinctive for the day under test.
    static bool sheetHolds(const TqmSheet& sheet, const QString& text)
    {
        for (const auto& entry : sheet.Cells())
            if (entry.second.Text.contains(text))
                return true;
        return false;
    }

    // Clears itself when the form is destroyed, which lets TearDown and the closing check look at
    // it without touching a dead window.
    QPointer<TfmTemplateReportForm> m_form;
    // Collects messages over the whole test. Tests compare the complete list, so it has to be
    // cleared between two steps that each expect a message.
    QStringList m_messages;
    QString m_pdf;
    QString m_saveAs;
    QTemporaryDir m_dir;
};

} // namespace

TEST_P(TemplateReportFormTest, TheDailySummaryShowsAsAFramedPageAndPrintsAsOneStrip)
{
    TfmTemplateReportForm* form = open("ZhongHeTongjiRpt.xml");
    ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("营业综合统计报表(小票)"));
    saveScreenshot(form, QStringLiteral("TfmTemplateReportForm"));

    // Filled to row 22, column 3: on screen rows 1 to 23 under A to D.
    ASSERT_EQ(form->LastRow(), 22);
    ASSERT_EQ(form->LastCol(), 3);
    const TqmSheet& screen = form->ScreenSheet();
    // Row 24 and column 5 are background, as the sheet's default is.
    EXPECT_EQ(screen.RowCount(), 24);
    EXPECT_EQ(screen.ColumnCount(), 5);
    const auto* painter =
        dynamic_cast<const TqmReportPainter*>(form->SheetView()->HeadingPainter());
    // The cast gives null if another kind of painter draws the headings, and the letter checks
    // below need a real one.
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(painter->Letter(0), QString());
    EXPECT_EQ(painter->Letter(1), QStringLiteral("A"));
    EXPECT_EQ(painter->Letter(4), QStringLiteral("D"));
    EXPECT_EQ(painter->Letter(5), QString());
    const QColor line = Color(PageLine);
    EXPECT_EQ(screen.Style(1, 2).Top, (TqmCellBorder{TqmBorderStyle::Thin, line}));
    EXPECT_EQ(screen.Style(23, 2).Bottom, (TqmCellBorder{TqmBorderStyle::Thin, line}));
    EXPECT_EQ(screen.Style(10, 1).Left, (TqmCellBorder{TqmBorderStyle::Thin, line}));
    EXPECT_EQ(screen.Style(10, 4).Right, (TqmCellBorder{TqmBorderStyle::Thin, line}));
    // Column 0 lies left of the page but inside the sheet, while row 24 is past the last of the 24
    // rows (0 to 23) and shows the default style.
    EXPECT_EQ(screen.Style(10, 0).FillColor, Color(PageBackground));
    EXPECT_EQ(screen.Style(24, 2).FillColor, Color(PageBackground));
    EXPECT_EQ(screen.Style(10, 2).FillColor, Color(White));
    EXPECT_TRUE(sheetHolds(screen, QStringLiteral("熟客")));
    // 95.00 paid, 15.00 given back that day.
    EXPECT_TRUE(sheetHolds(screen, QStringLiteral("80.00"))) << rowText(screen, 11).toStdString();

    // A click outside the page picks nothing; inside it picks the cell.
    TqmSheetView* view = form->SheetView();
    // The clicks outside come first, while nothing is picked yet, so -1 means that they left the
    // selection empty.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->CellRect(24, 2).center());
    EXPECT_EQ(view->CurrentRow(), -1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->CellRect(3, 5).center());
    EXPECT_EQ(view->CurrentRow(), -1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->CellRect(3, 2).center());
    EXPECT_EQ(view->CurrentRow(), 3);
    EXPECT_EQ(view->CurrentCol(), 2);

    // Printed to a PDF: one page, as tall as its rows make the strip.
    m_pdf = m_dir.filePath(QStringLiteral("strip.pdf"));
    click(form->PrintButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    const QString info = run(QStringLiteral("pdfinfo"), {m_pdf});
    // The word boundary keeps "10" or "12" pages from passing as 1.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))))
        << info.toStdString();
    int pixels = 0;
    // Runs through row 23, one past LastRow() of 22, so 24 row heights are summed.
    for (int row = 0; row <= form->LastRow() + 1; ++row)
        pixels += form->PrintSheet().RowHeight(row);
    const TfmTemplateReportForm::PosPage pos = TfmTemplateReportForm::PosPageFor(pixels, 0, 0);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // Page heights are in thousandths of a millimetre and pdfinfo reports points: 145927 would be
    // 145.927 mm, or about 413.65 points. One point of tolerance absorbs rounding.
    EXPECT_NEAR(size.captured(2).toDouble(), pos.PageHeight / 1000.0 / 25.4 * 72, 1.0);
    // The final "-" sends the text to standard output, where run() picks it up.
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), m_pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("营业综合统计报表"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("XS202603110001"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("80.00"))) << text.toStdString();
    // The print left the screen as it was.
    EXPECT_EQ(form->ScreenSheet().RowCount(), 24);

    // The preview shows the same strip.
    int previews = 0;
    TqmSheetPrinter::SetPreviewHook([&](QWidget* dialog) {
        // Counted because the checks in this hook would pass unnoticed if it were never called;
        // the count is compared after the click.
        ++previews;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("营业综合统计报表(小票)"));
        // As wide as its whole toolbar: the print button at its end is in
        // sight, not behind the toolbar's extension arrow.
        dialog->show();
        // Delivers pending layout events, so the toolbar has its final width before the arrow is
        // looked for.
        QCoreApplication::sendPostedEvents();
        const auto* arrow =
            dialog->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        EXPECT_TRUE(dialog->isVisible());
        // A toolbar without an arrow button passes as well as one whose arrow is hidden.
        EXPECT_FALSE(arrow && arrow->isVisible())
            << "the toolbar's last buttons are behind its arrow";
        // The page shows in a preview of its own, not in a strip.
        const auto* page = dialog->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(page, nullptr);
        EXPECT_GE(page->height(), dialog->screen()->availableGeometry().height() / 2);
        dialog->close();
    });
    click(form->PreviewButton());
    // The hook holds a reference to the local counter, so it is removed before the test returns.
    TqmSheetPrinter::SetPreviewHook({});
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

TEST_P(TemplateReportFormTest, AQueryForAnotherDayRefreshesTheScreen)
{
    TfmTemplateReportForm* form = open("ZhongHeTongjiRpt.xml");
    ASSERT_NE(form, nullptr);
    TqmQuickFilterItem* date =
        form->QuickFilter()->GetQuickFilterItemByID(QStringLiteral("DocDate"));
    ASSERT_NE(date, nullptr);
    // Both ends get the same date, which narrows the range to that single day.
    date->DateRange()->DateEditStartControl()->setDate(QDate(2026, 3, 10));
    date->DateRange()->DateEditEndControl()->setDate(QDate(2026, 3, 10));
    click(form->QueryButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    // 1000.00 paid, 45.00 given back that day.
    EXPECT_TRUE(sheetHolds(form->ScreenSheet(), QStringLiteral("1,055.00")));
    EXPECT_TRUE(sheetHolds(form->ScreenSheet(), QStringLiteral("老客")));

    // Without a printer nothing prints, the user is told, the screen stays.
    const TqmSheet before = form->ScreenSheet();
    click(form->PrintButton());
    // m_pdf is still empty here, so the printer hook refuses. Comparing the whole list also proves
    // that the user is told exactly once.
    EXPECT_EQ(m_messages, QStringList{TfmTemplatePrinter::NoPrinterText(QString())});
    EXPECT_TRUE(form->ScreenSheet() == before);

    // The export still writes the filled sheet, and a spreadsheet program
    // reads it.
    m_messages.clear();
    // Given without a suffix on purpose: the message and the file must both carry the ".xlsx" that
    // the export adds.
    m_saveAs = m_dir.filePath(QStringLiteral("综合"));
    click(form->ExportButton());
    const QString file = m_saveAs + QStringLiteral(".xlsx");
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("你已成功将数据导出到Excel文件:") + file});
    ASSERT_TRUE(QFile::exists(file));
    const TSpreadsheetConversion converted = ConvertWithSpreadsheetProgram(
        // UTF-8, cells as they show.
        file, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true"),
        m_dir.path());
    QFile csv(converted.file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly))
        << "LibreOffice did not convert the export: " << converted.log.toStdString();
    const QString rows = QString::fromUtf8(csv.readAll());
    // The thousands comma is found because cells are exported as shown, and the search runs over
    // the raw text, so quotes around a field do no harm.
    EXPECT_TRUE(rows.contains(QStringLiteral("1,055.00"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("XS202603100001"))) << rows.toStdString();

    click(form->CloseButton());
    // Asks through m_form rather than the local pointer, because closing may destroy the window as
    // well as hide it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_form.isNull() || !m_form->isVisible(); }));
}

TEST_P(TemplateReportFormTest, TheReportsPermissionsDecideWhoOpensThem)
{
    // Replaces the U1 login made in SetUp.
    login("U2");
    EXPECT_EQ(open("ZhongHeTongjiRpt.xml"), nullptr);
    EXPECT_EQ(m_messages, QStringList{TqmWindows::NoPermissionText()});
    // Another template report is for administrators only.
    m_messages.clear();
    login("U1");
    // An unknown report has an empty permission name. The next check shows that neither the
    // directory nor upper and lower case matter when the file name is matched.
    EXPECT_EQ(TfmTemplateReportForm::PermissionOf(QStringLiteral("/x/Other.xml")), QString());
    EXPECT_EQ(TfmTemplateReportForm::PermissionOf(QStringLiteral("/x/diningproductrpt.XML")),
              QStringLiteral("_DINING_REPORT"));
    // U1 holds the dining report right but is no administrator, so that right does not open this
    // report.
    EXPECT_EQ(TfmTemplateReportForm::OpenReport(QStringLiteral("/x/Other.xml")), nullptr);
    EXPECT_EQ(m_messages, QStringList{TqmWindows::NoPermissionText()});
}

// A plain test outside the fixture: the calculation needs neither a book nor a window.
TEST(TemplateReportStripTest, ThePageHeightFollowsThePrintEngine)
{
    // 480 pixels of rows: 547 printed pixels, 14473 tenths of a micrometre.
    const TfmTemplateReportForm::PosPage page = TfmTemplateReportForm::PosPageFor(480, 3, 2);
    EXPECT_EQ(page.ContentHeight, 144727 + 400);
    EXPECT_EQ(page.TopMargin, 400);
    EXPECT_EQ(page.BottomMargin, 400);
    EXPECT_EQ(page.HeaderDistance, 300);
    EXPECT_EQ(page.SideMargin, 400);
    // The page is its content plus the top and bottom margins: 145127 + 400 + 400 = 145927.
    EXPECT_EQ(page.PageHeight, 144727 + 400 + 800);
}

// Parameterised tests run only once they are instantiated; this supplies the engines for the
// fixture's tests.
QM_INSTANTIATE_BOOK_TESTS(TemplateReportFormTest);
