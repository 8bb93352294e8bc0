// The shipped print templates and in-process printing: every template is
// what its builder makes, opens as a sound workbook, and prints filled with
// ticket data as one page of the paper's width, as tall as its content.
#include "../../components/tests/XlsxCheck.h"
#include "PrivateCupsServer.h"
#include "TestFixtures.h"
#include "qmAppPaths.h"
#include "qmException.h"
#include "qmPrintTemplateBuilder.h"
#include "qmTemplatePrinter.h"
#include "qmXlsxFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The folder both compared with the builder's output and handed to PrintToPdf as its template
// folder, so the prints below use the shipped files themselves.
const QString ShippedDir = TestFixture(QStringLiteral("../../../setting/PrintTpl"));

// Gives a program's standard output as text. A program that is missing, takes over 60 seconds or
// exits with an error fails the test through EXPECT, which does not stop it: the caller still gets
// whatever was written, perhaps nothing.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One filled ticket of each kind: every static value and row of its
// template, each value a text that can be found in the printed page.
struct Fixture {
    TtpReportData Data;
    QStringList Shown; // values that must print
};

// Numbers the values with two digits, so tag RC gives RC01, RC02 and so on. The padding matters
// for the search in the printed text: a plain RC1 would also be found inside RC10.
void addStatics(Fixture& f, const QStringList& names, const QString& tag)
{
    int n = 0;
    for (const QString& name : names) {
        const QString value = QStringLiteral("%1%2").arg(tag).arg(++n, 2, 10, QLatin1Char('0'));
        f.Data.AddStaticCell(name, value);
        f.Shown << value;
    }
}

// A value is the tag, the row from 0 and the column from 1: with tag D the first row holds D01,
// D02, D03 and the second D11, D12, D13. Up to ten rows the values differ in full; from row 10 on
// D11 is also the start of D111, so larger fixtures suit measuring the page, not searching its
// text.
void addRows(Fixture& f, const QString& set, const QStringList& names, int rows, const QString& tag)
{
    TtpRowSetData& rowSet = f.Data.AddRowSet(set);
    for (int r = 0; r < rows; ++r) {
        TtpRowData& row = rowSet.AddRow();
        int n = 0;
        for (const QString& name : names) {
            const QString value = QStringLiteral("%1%2%3").arg(tag).arg(r).arg(++n);
            row.AddCell(name, value);
            f.Shown << value;
        }
    }
}

// Fills the data for one template type. The number of dish rows also sets the goods rows of a
// receipt, while payment and income rows are fixed and the top-up slip has no rows at all. The
// title is not put in Shown, so no test looks for it. A new template type needs its own case here,
// since an unlisted one comes back with no data and nothing to look for.
Fixture fixture(TtpTemplateType type, int dishRows = 3)
{
    Fixture f;
    switch (type) {
    case TtpTemplateType::tplPosDining:
        f.Data.PrintTitle = QStringLiteral("消费单XF01");
        addStatics(f,
                   {"小票头第一行", "店名", "桌台号", "消费单号", "人数", "消费时间", "收银员",
                    "会员", "会员地址", "下单备注", "消费合计", "退单金额", "折扣", "整单折扣",
                    "应付金额", "实付金额", "找零金额", "小票尾第一行", "小票尾第二行"},
                   QStringLiteral("RC"));
        addRows(f, QStringLiteral("菜品行"), {"菜品", "数量", "金额"}, dishRows,
                QStringLiteral("D"));
        addRows(f, QStringLiteral("支付行"), {"支付方式", "支付金额"}, 2, QStringLiteral("P"));
        break;
    case TtpTemplateType::tplBackDining:
        f.Data.PrintTitle = QStringLiteral("后厨单");
        addStatics(f,
                   {"点菜总单名", "副标题", "消费备注", "桌台号", "消费单号", "消费时间", "收银员"},
                   QStringLiteral("KT"));
        addRows(f, QStringLiteral("菜品行"), {"括号", "菜品", "数量"}, dishRows,
                QStringLiteral("D"));
        break;
    case TtpTemplateType::tplBackPartDining:
        // A per-dish ticket has no order name; the order's note goes with it.
        f.Data.PrintTitle = QStringLiteral("打印后厨分单");
        addStatics(f, {"副标题", "消费备注", "桌台号", "消费单号", "消费时间", "收银员"},
                   QStringLiteral("KT"));
        addRows(f, QStringLiteral("菜品行"), {"括号", "菜品", "数量"}, dishRows,
                QStringLiteral("D"));
        break;
    case TtpTemplateType::tplWorkShift:
        f.Data.PrintTitle = QStringLiteral("交班表");
        addStatics(f,
                   {"交班日期", "店名", "当班时间", "交班人", "营业款总额", "前班余款", "本班收入",
                    "钱箱现金", "充值卡收款", "整单优惠", "菜品折扣", "挂账金额", "退单金额",
                    "上交营业款", "下发营业款", "营业款余额", "菜品消费总金额"},
                   QStringLiteral("WS"));
        addRows(f, QStringLiteral("收入行"), {"收入类型", "收入金额"}, 2, QStringLiteral("I"));
        addRows(f, QStringLiteral("充值支付方式行"), {"充值支付方式", "支付金额"}, 1,
                QStringLiteral("C"));
        addRows(f, QStringLiteral("菜品行"), {"消费类名", "消费金额"}, dishRows,
                QStringLiteral("D"));
        break;
    case TtpTemplateType::tplICCardCashSave:
        f.Data.PrintTitle = QStringLiteral("充值小票CZ01");
        addStatics(f,
                   {"店名", "会员号", "会员名", "会员等级", "支付方式", "卡号", "充值日期",
                    "充前余额", "收款金额", "充值金额", "当前余额"},
                   QStringLiteral("IC"));
        break;
    case TtpTemplateType::tplPurchaseReceive:
    case TtpTemplateType::tplPurchaseReceiveReturn: {
        f.Data.PrintTitle = QStringLiteral("入库单RK01");
        addStatics(f,
                   {"店名", "单号", "入库日期", "仓库", "采购部门", "采购人员", "供应商",
                    "供应商电话", "供应商地址", "备注", "制单人", "审核人", "合计金额", "数量合计"},
                   QStringLiteral("PR"));
        // These rows are built by hand because price and quantity are plain numbers here: 1.5
        // throughout, and 10, 20, 30 for three rows. Such numbers could be found elsewhere on the
        // page, so just the product and amount texts, different in each row, go into Shown.
        TtpRowSetData& goods = f.Data.AddRowSet(QStringLiteral("货品行"));
        for (int r = 0; r < dishRows; ++r) {
            TtpRowData& row = goods.AddRow();
            row.AddCell(QStringLiteral("货品"), QStringLiteral("G%1").arg(r));
            row.AddCell(QStringLiteral("单位"), QStringLiteral("U%1").arg(r));
            row.AddCell(QStringLiteral("单价"), QStringLiteral("1.5"));
            row.AddCell(QStringLiteral("数量"), QString::number(10 * (r + 1)));
            row.AddCell(QStringLiteral("金额"), QStringLiteral("A%1").arg(r));
            f.Shown << QStringLiteral("G%1").arg(r) << QStringLiteral("A%1").arg(r);
        }
        break;
    }
    }
    return f;
}

struct PdfPage {
    int Pages = 0;
    double WidthMm = 0;
    double HeightMm = 0;
    double LastTextBottomMm = 0; // the lowest text on the page
    QString Text;
};

// Measures a printed file with the pdfinfo and pdftotext tools. Where a pattern finds nothing the
// captured text is empty and converts to 0, so unreadable output shows up as zero pages or zero
// width in the caller's checks.
PdfPage readPdf(const QString& file)
{
    PdfPage page;
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    page.Pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    // pdfinfo gives the size of the first page, which stands for all copies of a ticket. It is in
    // points, 72 to the inch of 25.4 mm: a width of 226.77 pts becomes 226.77 / 72 * 25.4, or 80
    // mm.
    const auto size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    page.WidthMm = size.captured(1).toDouble() / 72 * 25.4;
    page.HeightMm = size.captured(2).toDouble() / 72 * 25.4;
    page.Text = run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    // With -bbox pdftotext writes a box for each word, its y counted in points from the top of the
    // page down, so the greatest yMax belongs to the lowest text.
    const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, "-"});
    auto it = QRegularExpression(QStringLiteral("yMax=\"([0-9.]+)\"")).globalMatch(boxes);
    while (it.hasNext())
        page.LastTextBottomMm =
            qMax(page.LastTextBottomMm, it.next().captured(1).toDouble() / 72 * 25.4);
    return page;
}

// The names the builder has to produce, for each type at width 0 and the three roll widths. The
// loop casts 0 to TemplateTypeCount - 1 to the enum, so its values must run on from zero without
// gaps. Being a set, it counts a name once even if several widths share it.
QSet<QString> shippedNames()
{
    QSet<QString> names;
    for (int type = 0; type < TemplateTypeCount; ++type)
        for (int width : {0, 58, 76, 80})
            names.insert(PrintTemplateFileName(static_cast<TtpTemplateType>(type), width));
    return names;
}

} // namespace

// First the file names must match both ways, so a template the builder lacks or has too many
// fails, then the contents are compared file by file.
TEST(TemplatePrinterTest, ShippedTemplatesAreTheBuildersAndOpenInSpreadsheets)
{
    const QList<TPrintTemplateFile> built = BuildPrintTemplates();
    QSet<QString> builtNames;
    for (const TPrintTemplateFile& file : built)
        builtNames.insert(file.FileName);
    EXPECT_EQ(builtNames, shippedNames());

    for (const TPrintTemplateFile& file : built) {
        // The same file is expected in the folder and in its Default subfolder, so a change to the
        // builder means renewing both copies.
        for (const QString& dir : {ShippedDir, ShippedDir + QStringLiteral("/Default")}) {
            const QString path = dir + QLatin1Char('/') + file.FileName;
            SCOPED_TRACE(path.toStdString());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly))
                << "run MakePrintTemplates setting/PrintTpl after changing the builder";
            const QByteArray bytes = f.readAll();
            EXPECT_EQ(CheckWorkbookStructure(bytes), QStringList());
            // The loaded sheets are compared, not the bytes: a difference in how the zip container
            // was packed does not count, a difference in the sheet does.
            EXPECT_TRUE(TqmXlsxFile::LoadFromData(bytes, path) == file.Sheet)
                << "the shipped file differs from what the builder makes: run "
                   "MakePrintTemplates setting/PrintTpl";
        }
    }
}

// Takes each type at each width through the whole path: fixture data into the shipped template,
// out as a PDF, and back through readPdf to compare size and text with what went in.
TEST(TemplatePrinterTest, EveryTemplatePrintsFilledOnOnePageAtEveryRollWidth)
{
    // The prints stay beside the test program, for looking at them.
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/TemplatePrints"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    for (int t = 0; t < TemplateTypeCount; ++t) {
        const auto type = static_cast<TtpTemplateType>(t);
        for (int width : {58, 76, 80}) {
            const Fixture f = fixture(type);
            TtpPrinterInfo printer;
            printer.PrintWidth = width;
            printer.Printer = QStringLiteral("PDF:test");
            // Chopping five characters drops ".xlsx", so DiningTpl_58.xlsx prints to
            // DiningTpl_58_at58mm.pdf. The width at the end keeps the prints apart even where
            // widths share a template.
            const QString pdf = dir.filePath(PrintTemplateFileName(type, width).chopped(5) +
                                             QStringLiteral("_at%1mm.pdf").arg(width));
            SCOPED_TRACE(PrintTemplateFileName(type, width).toStdString() + " at " +
                         std::to_string(width));
            // PrintToPdf returns its error text, and an empty one means the file was written. This
            // must stop the test on failure, as the next step reads that file.
            ASSERT_EQ(TfmTemplatePrinter::PrintToPdf(f.Data, type, printer, pdf, ShippedDir),
                      QString());

            const PdfPage page = readPdf(pdf);
            EXPECT_EQ(page.Pages, 1);
            // The page size is kept in points of about 0.35 mm, 58 mm being some 164.4 of them, so
            // the tolerance leaves room for rounding to a whole point.
            EXPECT_NEAR(page.WidthMm, width, 0.5);
            // The page ends below its last text, and not far below.
            EXPECT_GT(page.HeightMm, page.LastTextBottomMm);
            // An upper bound as well, or a fixed long page such as A4 would pass: the blank paper
            // after the last line stays under 15 mm.
            EXPECT_LT(page.HeightMm - page.LastTextBottomMm, 15) << page.HeightMm;
            // A narrow column may wrap a value over two lines, and pdftotext then puts a break
            // inside it. With all white space removed the value is whole again; the fixture's
            // values contain none themselves.
            const QString text =
                QString(page.Text).remove(QRegularExpression(QStringLiteral("\\s")));
            for (const QString& value : f.Shown)
                EXPECT_TRUE(text.contains(value)) << value.toStdString();
            EXPECT_FALSE(text.contains(QLatin1Char('{'))) << "a marker was left unfilled";
        }
    }
}

// Prints the same ticket with 1 and with 21 dish rows, the long one in two copies, and compares
// the heights of their first pages.
TEST(TemplatePrinterTest, PageGrowsWithTheRowsAndCopiesArePages)
{
    QTemporaryDir dir;
    TtpPrinterInfo printer;
    printer.PrintWidth = 80;
    // Sets the copies on the shared printer info before each print and names the file after both
    // numbers, as r21_2.pdf, so the second print does not overwrite the first. The PDF is measured
    // before the temporary folder goes at the end of the test.
    auto print = [&](int rows, int copies) {
        printer.PrintNumber = copies;
        const QString pdf = dir.filePath(QStringLiteral("r%1_%2.pdf").arg(rows).arg(copies));
        EXPECT_EQ(TfmTemplatePrinter::PrintToPdf(fixture(TtpTemplateType::tplPosDining, rows).Data,
                                                 TtpTemplateType::tplPosDining, printer, pdf,
                                                 ShippedDir),
                  QString());
        return readPdf(pdf);
    };
    // The trailing underscores are there because short and long are keywords.
    const PdfPage short_ = print(1, 1);
    const PdfPage long_ = print(21, 2);
    EXPECT_EQ(long_.Pages, 2);
    // Twenty more dish lines of about 4 mm each.
    EXPECT_GT(long_.HeightMm - short_.HeightMm, 20 * 3.0);
    // Together the bounds ask for 60 to 160 mm more paper for the twenty rows, 3 to 8 mm a row,
    // which leaves room for fonts that differ between machines.
    EXPECT_LT(long_.HeightMm - short_.HeightMm, 20 * 8.0);
}

TEST(TemplatePrinterTest, TemplateChoiceAndFailures)
{
    // The template is the widest one that still fits the paper: 79 mm takes the 76 template rather
    // than the 80, and 71 mm below takes the 58 rather than the 76.
    EXPECT_EQ(TfmTemplatePrinter::GetPrintTemplate(TtpTemplateType::tplBackDining, 79, "/t"),
              QStringLiteral("/t/DiningBackTotalTpl_76.xlsx"));
    // Without a folder the program's own template folder is used. Where that lies depends on the
    // machine, so just the end of the path is compared.
    EXPECT_TRUE(TfmTemplatePrinter::GetPrintTemplate(TtpTemplateType::tplPosDining, 71)
                    .endsWith(QStringLiteral("/Setting/PrintTpl/DiningTpl_58.xlsx")));

    // A template that is not there is the caller's error.
    QTemporaryDir empty;
    TtpPrinterInfo printer;
    printer.PrintWidth = 58;
    // The two ways of printing report a missing template differently: PrintToPdf returns a text
    // with this beginning and leaves no file, while Print, further down, throws.
    EXPECT_TRUE(TfmTemplatePrinter::PrintToPdf(fixture(TtpTemplateType::tplPosDining).Data,
                                               TtpTemplateType::tplPosDining, printer,
                                               empty.filePath("x.pdf"), empty.path())
                    .startsWith(QStringLiteral("打印发生错误:")));
    EXPECT_FALSE(QFile::exists(empty.filePath("x.pdf")));
    // Print takes no template folder, so the program's folder is moved to a place inside the empty
    // directory where no templates exist.
    TqmAppPathsOverride paths;
    paths.programDir = empty.filePath(QStringLiteral("bin"));
    TqmAppPaths::SetOverride(paths);
    EXPECT_THROW(TfmTemplatePrinter::Print(fixture(TtpTemplateType::tplPosDining).Data,
                                           TtpTemplateType::tplPosDining, printer, false),
                 TqmException);
    // The override holds for the whole process, and the tests after this one print with the
    // program's real templates, so it has to be lifted here.
    TqmAppPaths::ClearOverride();
}

TEST(TemplatePrinterTest, PrinterProblemsAreShownAndNothingPrints)
{
    // The first message expected below is the one for no printer set, which needs a machine that
    // has no default printer to fall back on.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer";
    QStringList shown;
    // The hook collects the messages meant for the user, in order. It refers to the local list, so
    // it must be replaced before the list goes out of scope.
    TfmTemplatePrinter::SetMessageHook([&](const QString& text) { shown << text; });
    // The templates of the build tree, beside the test program.
    TtpPrinterInfo printer;
    printer.PrintWidth = 76;
    const TtpReportData data = fixture(TtpTemplateType::tplICCardCashSave).Data;
    EXPECT_FALSE(
        TfmTemplatePrinter::Print(data, TtpTemplateType::tplICCardCashSave, printer, false));
    printer.Printer = QStringLiteral("后厨打印机");
    EXPECT_FALSE(
        TfmTemplatePrinter::Print(data, TtpTemplateType::tplICCardCashSave, printer, true));
    // One message per refused print, in the order of the calls: no printer set, then a named one
    // not found. The second name already ends in 打印机, so the text does not say the word twice. The
    // outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(shown, (QStringList{
                         "未设置前台收银打印机，请到系统设置->打印设置中设置!",
                         "设置的后厨打印机未找到，请到系统设置->打印设置中设置!",
                     }));
    // A name without the word gets it once.
    EXPECT_EQ(TfmTemplatePrinter::NoPrinterText(QStringLiteral("吧台")),
              "设置的吧台打印机未找到，请到系统设置->打印设置中设置!");
    TfmTemplatePrinter::SetMessageHook({});
}

// Printing in the program itself (top-up and hand-over slips) goes to a CUPS
// queue through libcups, so CUPS's answer counts: a slip CUPS took printed
// (one job, the slip's own text); a queue that refuses jobs or a print server
// that is down says why and prints nothing; a stopped queue, or one that
// holds its jobs until released, takes the slip and the user learns why it
// waits.
TEST(TemplatePrinterTest, InProcessPrintsCountOnlyWhatCupsTook)
{
    // One queue goes through its states in turn, and each step starts from what the step before
    // left: the number of slips printed and the messages shown both add up to the end.
    const QString queue = QStringLiteral("收银打印机");
    TPrivateCupsServer cups;
    ASSERT_TRUE(cups.StartWith({queue})) << cups.Error().toStdString();
    QStringList shown;
    TfmTemplatePrinter::SetMessageHook([&](const QString& text) { shown << text; });
    const Fixture slip = fixture(TtpTemplateType::tplICCardCashSave);
    TtpPrinterInfo printer;
    printer.PrintWidth = 58;
    printer.Printer = queue;
    const auto print = [&] {
        return TfmTemplatePrinter::Print(slip.Data, TtpTemplateType::tplICCardCashSave, printer,
                                         false);
    };

    EXPECT_TRUE(print());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    // Print returns once CUPS has taken the job, while the output file appears later, so the test
    // waits for it. It must stop here if none comes, as the first file is read next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Printed(queue).size() == 1; }, 60000));
    const QString text = run(QStringLiteral("pdftotext"), {cups.Printed(queue)[0], "-"});
    for (const QString& value : slip.Shown)
        EXPECT_TRUE(text.contains(value)) << value.toStdString();

    // A reason given, and none (CUPS's own words, said in the cashier's).
    ASSERT_TRUE(cups.Reject(queue, QStringLiteral("纸卷用完"))) << cups.Error().toStdString();
    EXPECT_FALSE(print());
    // Refusing again without a reason makes CUPS fall back on its own default words, which the
    // second message below expects as 已停止接受作业.
    ASSERT_TRUE(cups.Reject(queue, {})) << cups.Error().toStdString();
    EXPECT_FALSE(print());
    // The queue has to accept jobs again before the next steps, which are about jobs that were
    // taken but wait.
    ASSERT_TRUE(cups.Accept(queue)) << cups.Error().toStdString();
    // Held until somebody releases it, the printer running: said so, and
    // out once released.
    ASSERT_TRUE(cups.HoldJobs(queue)) << cups.Error().toStdString();
    EXPECT_TRUE(print()) << "taken, it waits to be released";
    EXPECT_EQ(cups.Printed(queue).size(), 1);
    ASSERT_TRUE(cups.ReleaseJobs(queue)) << cups.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Printed(queue).size() == 2; }, 60000));
    // A disabled queue still accepts jobs and just stops printing them, unlike the rejecting one
    // above, so Print succeeds here.
    ASSERT_TRUE(cups.Disable(queue, QStringLiteral("缺纸"))) << cups.Error().toStdString();
    EXPECT_TRUE(print()) << "taken, it waits in the stopped queue";
    cups.Stop();
    EXPECT_FALSE(print());
    // Five prints followed the first, and each left one message, in this order. The third and
    // fourth returned true all the same: the return value says whether CUPS took the slip, the
    // message why it is not out yet.
    EXPECT_EQ(shown,
              (QStringList{
                  TfmTemplatePrinter::NotAcceptingText(queue, QStringLiteral("纸卷用完")),
                  TfmTemplatePrinter::NotAcceptingText(queue, QStringLiteral("已停止接受作业")),
                  TfmTemplatePrinter::JobHeldText(queue, QStringLiteral("设定了暂缓打印")),
                  TfmTemplatePrinter::HeldText(queue, QStringLiteral("缺纸")),
                  TfmTemplatePrinter::SpoolerErrorText(),
              }));
    EXPECT_EQ(cups.Printed(queue).size(), 2);
    // Back, the held slip comes out: the only print of the refused ones.
    ASSERT_TRUE(cups.Start()) << cups.Error().toStdString();
    // Starting the server is not enough, since the queue was disabled before the stop; enabling it
    // lets the waiting slip go.
    ASSERT_TRUE(cups.Enable(queue)) << cups.Error().toStdString();
    // The three are the first slip, the released one and the one that waited in the stopped queue;
    // the two rejected and the one sent while the server was down add nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Printed(queue).size() == 3; }, 60000));
    TfmTemplatePrinter::SetMessageHook({});
}
