// The print template designer on a copy of the shipped templates, pressed as
// a user presses it: saves with their two backups, the factory and backup
// restores, the borders menu and the totals, and a changed title read back
// from the receipt the print engine makes of the saved template.
#include "PrintTplMain.h"
#include "LocalPrograms.h"
#include "PrivateProgramTree.h"
#include "ReportScreenshots.h"
#include "SheetFormat.h"
#include "SheetModify.h"
#include "SpreadsheetProgram.h"
#include "qmAppPaths.h"
#include "qmPrintTask.h"
#include "qmPrintTaskClient.h"
#include "qmSheetPrinter.h"
#include "qmSheetView.h"
#include "qmTemplatePrinter.h"
#include "qmWindows.h"
#include "qmXlsxFile.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

const QString kTpl = QStringLiteral("DiningTpl_58.xlsx");

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& info :
         QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(info.fileName());
        if (info.isDir() ? !copyTree(info.filePath(), target)
                         : !QFile::copy(info.filePath(), target))
            return false;
    }
    return true;
}

QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The spreadsheet program converts a saved workbook; the path of the file it
// wrote, empty when it wrote none.
QString convertWithOffice(const QString& file, const QString& format, const QTemporaryDir& out)
{
    return ConvertWithSpreadsheetProgram(file, format, out.path()).file;
}

// What the spreadsheet program made of one sheet of a workbook (the first
// unless told), read from its flat document: sizes in millimetres, cell
// texts as it shows them and formulas as it stores them.
struct OfficeSheet {
    std::map<int, double> ColumnMm;
    std::set<int> HiddenColumns;
    std::map<int, double> RowMm;
    std::set<int> HiddenRows;
    std::map<std::pair<int, int>, QString> Texts;
    std::map<std::pair<int, int>, QString> Formulas;

    QString Text(int row, int col) const
    {
        const auto it = Texts.find({row, col});
        return it == Texts.end() ? QString() : it->second;
    }
    QString Formula(int row, int col) const
    {
        const auto it = Formulas.find({row, col});
        return it == Formulas.end() ? QString() : it->second;
    }
};

double lengthMm(const QString& value)
{
    static const QList<std::pair<QString, double>> units = {{QStringLiteral("mm"), 1},
                                                            {QStringLiteral("cm"), 10},
                                                            {QStringLiteral("in"), 25.4},
                                                            {QStringLiteral("pt"), 25.4 / 72}};
    for (const auto& [unit, mm] : units)
        if (value.endsWith(unit))
            return value.chopped(unit.size()).toDouble() * mm;
    return -1;
}

OfficeSheet readFlatSheet(const QString& fods, int wanted = 0)
{
    OfficeSheet sheet;
    QFile file(fods);
    if (!file.open(QIODevice::ReadOnly))
        return sheet;
    QXmlStreamReader xml(&file);
    std::map<QString, double> widths, heights;
    QString style;
    int tables = 0, row = -1, col = 0, column = 0;
    const auto repeat = [&](const char* name) {
        const int n = xml.attributes().value(QLatin1String(name)).toInt();
        return n > 0 ? n : 1;
    };
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        const QStringView name = xml.name();
        if (name == QLatin1String("style")) {
            style = a.value(QLatin1String("style:name")).toString();
        } else if (name == QLatin1String("table-column-properties")) {
            widths[style] = lengthMm(a.value(QLatin1String("style:column-width")).toString());
        } else if (name == QLatin1String("table-row-properties")) {
            heights[style] = lengthMm(a.value(QLatin1String("style:row-height")).toString());
        } else if (name == QLatin1String("table")) {
            const int index = tables++;
            if (index > wanted)
                break;
            if (index < wanted)
                xml.skipCurrentElement();
        } else if (name == QLatin1String("table-column")) {
            const QString s = a.value(QLatin1String("table:style-name")).toString();
            const bool hidden =
                a.value(QLatin1String("table:visibility")) != QLatin1String("visible") &&
                a.hasAttribute(QLatin1String("table:visibility"));
            for (int n = qMin(repeat("table:number-columns-repeated"), 64); n > 0; --n) {
                sheet.ColumnMm[column] = widths[s];
                if (hidden)
                    sheet.HiddenColumns.insert(column);
                ++column;
            }
        } else if (name == QLatin1String("table-row")) {
            ++row;
            col = 0;
            sheet.RowMm[row] = heights[a.value(QLatin1String("table:style-name")).toString()];
            if (a.hasAttribute(QLatin1String("table:visibility")) &&
                a.value(QLatin1String("table:visibility")) != QLatin1String("visible"))
                sheet.HiddenRows.insert(row);
            row += qMin(repeat("table:number-rows-repeated"), 1000) - 1;
        } else if (name == QLatin1String("table-cell") ||
                   name == QLatin1String("covered-table-cell")) {
            const int span = repeat("table:number-columns-repeated");
            const QString formula = a.value(QLatin1String("table:formula")).toString();
            QStringList paragraphs;
            int depth = 1;
            int inParagraph = 0;
            while (depth > 0 && !xml.atEnd()) {
                const auto token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    ++depth;
                    if (xml.name() == QLatin1String("p")) {
                        paragraphs << QString();
                        inParagraph = depth;
                    }
                } else if (token == QXmlStreamReader::EndElement) {
                    if (depth == inParagraph)
                        inParagraph = 0;
                    --depth;
                } else if (token == QXmlStreamReader::Characters && inParagraph) {
                    paragraphs.last() += xml.text();
                }
            }
            if (!formula.isEmpty())
                sheet.Formulas[{row, col}] = formula;
            if (!paragraphs.isEmpty())
                sheet.Texts[{row, col}] = paragraphs.join(QLatin1Char('\n'));
            col += span;
        }
    }
    return sheet;
}

// The names of the sheets of a flat document, in their order, and one of
// the document's settings ("ShowGrid", "HasColumnRowHeaders").
QStringList flatSheetNames(const QString& fods)
{
    QStringList names;
    QFile file(fods);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("table"))
            names << xml.attributes().value(QLatin1String("table:name")).toString();
    return names;
}

QString flatSetting(const QString& fods, const QString& setting)
{
    QFile file(fods);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("config-item") &&
            xml.attributes().value(QLatin1String("config:name")) == setting)
            return xml.readElementText();
    return {};
}

// The print program, started as the stations start it, on the working
// templates and a spool of its own; every ticket is a PDF.
class TPrintProgram {
public:
    bool Start()
    {
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_program.start(TestProgram(QStringLiteral("DvPrint")),
                        {QStringLiteral("-silent"), QStringLiteral("-spool"), m_spool.path(),
                         QStringLiteral("-templates"), TqmAppPaths::WorkingPrintTemplateDir()});
        return m_program.waitForStarted(30000) &&
               QTest::qWaitFor([] { return IsRunPrintProcess(); }, 60000);
    }
    ~TPrintProgram()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        ClosePrintProcess();
        m_program.waitForFinished(60000);
    }
    // A receipt of the 58 mm template; the PDF it became, once written.
    QString Print(const TtpReportData& data)
    {
        TtpPrinterInfo printer;
        printer.PrintWidth = 58;
        printer.Printer = QStringLiteral("PDF:收银");
        if (!SendPrintTask(data, TtpTemplateType::tplPosDining, printer))
            return {};
        const QDir pdfDir(m_spool.filePath(QStringLiteral("Pdf")));
        const int wanted = ++m_printed;
        if (!QTest::qWaitFor(
                [&] {
                    return pdfDir.entryList({QStringLiteral("*.pdf")}, QDir::Files).size() >=
                           wanted;
                },
                120000))
            return {};
        // Named by task number, so the newest sorts last.
        QStringList files = pdfDir.entryList({QStringLiteral("*.pdf")}, QDir::Files);
        std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
            return a.section(QLatin1Char('_'), 0, 0).toLongLong() <
                   b.section(QLatin1Char('_'), 0, 0).toLongLong();
        });
        return pdfDir.filePath(files.last());
    }

private:
    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_spool;
    QProcess m_program;
    int m_printed = 0;
};

QString pdfText(const QString& pdf, bool boxes = false)
{
    QProcess text;
    QStringList args{pdf, QStringLiteral("-")};
    if (boxes)
        args.prepend(QStringLiteral("-bbox"));
    text.start(QStringLiteral("pdftotext"), args);
    return text.waitForFinished(60000) ? QString::fromUtf8(text.readAllStandardOutput())
                                       : QString();
}

// The left edge (points) of a word on the PDF's page; -1 when absent.
double wordLeft(const QString& pdf, const QString& word)
{
    static const QRegularExpression re(
        QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (const auto& m : re.globalMatch(pdfText(pdf, true)))
        if (m.captured(2) == word)
            return m.captured(1).toDouble();
    return -1;
}

// The text of a receipt of table A01 that the print program, started
// afresh, prints from the working templates; empty when none came.
QString printedReceipt()
{
    TPrintProgram program;
    if (!program.Start())
        return {};
    TtpReportData data;
    data.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("A01"));
    const QString pdf = program.Print(data);
    return pdf.isEmpty() ? QString() : pdfText(pdf);
}

class PrintTplMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        const QString shipped = QCoreApplication::applicationDirPath() + "/../Setting/PrintTpl";
        ASSERT_TRUE(copyTree(shipped, m_root.filePath("Setting/PrintTpl")));
        ASSERT_TRUE(QDir().mkpath(m_root.filePath("bin")));
        TqmAppPathsOverride paths;
        paths.programDir = m_root.filePath("bin");
        paths.userDataDir = m_root.filePath("user");
        TqmAppPaths::SetOverride(paths);
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook([this](QWidget*, const QString& text) { messages << text; });
        w.SetShowQuestionHook([this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            questions << text;
            return answer;
        });
        form = new TPrintTplMainForm;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    void TearDown() override
    {
        delete form;
        TqmWindows::GetWindows().SetShowMessageHook({});
        TqmWindows::GetWindows().SetShowQuestionHook({});
        TqmAppPaths::ClearOverride();
    }

    // The programs installed read-only: what they write goes to the user's
    // data folder.
    void installReadOnly()
    {
        TqmAppPathsOverride paths;
        paths.programDir = m_root.filePath("bin");
        paths.userDataDir = m_root.filePath("user");
        paths.programDirReadOnly = true;
        TqmAppPaths::SetOverride(paths);
    }
    QString working(const QString& name = kTpl) const
    {
        return m_root.filePath("Setting/PrintTpl/" + name);
    }
    QString backup(const QString& name) const { return m_root.filePath("PrintTplBack/" + name); }

    void clickCell(int row, int col)
    {
        QTest::mouseClick(form->sheetView->viewport(), Qt::LeftButton, {},
                          form->sheetView->CellRect(row, col).center());
    }
    void selectRange(const QString& name)
    {
        form->edtCellRect->setFocus();
        form->edtCellRect->selectAll();
        QTest::keyClicks(form->edtCellRect, name);
        QTest::keyClick(form->edtCellRect, Qt::Key_Return);
    }
    // Types the text of the selected cell, Chinese as the input method
    // commits it, and presses Enter unless told not to.
    void typeCellText(const QString& text, bool enter = true)
    {
        QLineEdit* edit = form->edtCellText;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(edit, &commit);
        if (enter)
            QTest::keyClick(edit, Qt::Key_Return);
    }
    void chooseMenu(QToolButton* button, QMenu* menu, const QString& action)
    {
        // The menu's entry as the finger reaches it.
        QTimer::singleShot(0, menu, [menu, action] {
            QAction* a = menu->findChild<QAction*>(action);
            ASSERT_TRUE(a);
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
        QTest::qWait(50);
    }
    QTreeWidgetItem* itemOf(const QString& file) const
    {
        for (QTreeWidgetItemIterator it(form->navTpl); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == file)
                return *it;
        return nullptr;
    }
    void clickItem(QTreeWidgetItem* item)
    {
        QTreeWidget* tree = form->navTpl;
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
    }

    // Opens a menu of the menu bar with a click on its title, then the
    // submenus on the way, and clicks the entry. A dialog the entry opens
    // is handed to inDialog while it runs.
    void chooseFromMenuBar(const QList<QMenu*>& path, QAction* action,
                           const std::function<void()>& inDialog = {})
    {
        QMenuBar* bar = form->menuBar;
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(path.first()->menuAction()).center());
        clickThrough(path, action, inDialog);
    }
    // The sheet's own menu, opened by a right click on a cell.
    void chooseFromContextMenu(int row, int col, QAction* action,
                               const std::function<void()>& inDialog = {})
    {
        QWidget* viewport = form->sheetView->viewport();
        const QPoint at = form->sheetView->CellRect(row, col).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
        clickThrough({form->mnuContext}, action, inDialog);
    }
    void clickThrough(const QList<QMenu*>& path, QAction* action,
                      const std::function<void()>& inDialog)
    {
        for (int i = 0; i < path.size(); ++i) {
            QMenu* menu = path[i];
            ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000))
                << menu->objectName().toStdString();
            QAction* next = i + 1 < path.size() ? path[i + 1]->menuAction() : action;
            ASSERT_TRUE(menu->actions().contains(next)) << next->text().toStdString();
            if (i + 1 == path.size() && inDialog)
                QTimer::singleShot(0, form, inDialog);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(next).center());
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QMenu* m : path)
                    if (m->isVisible())
                        return false;
                return true;
            },
            10000));
    }
    // Types a size into the width or height dialog and confirms it.
    static std::function<void()> typeSize(const QString& mm)
    {
        return [mm] {
            auto* dialog = qobject_cast<TSheetSizeForm*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            QTest::keyClick(dialog->spSize, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog->spSize, mm);
            QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
        };
    }

    QTemporaryDir m_root;
    QPointer<TPrintTplMainForm> form;
    QStringList messages;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};

TEST_F(PrintTplMainTest, ThreeSavesKeepTheLastTwoAsBackups)
{
    EXPECT_EQ(form->OpenTemplateName(), kTpl);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("打印模版设计工具-[消费收银小票(48mm,58mm)]"));
    for (const char* text : {"第一版", "第二版", "第三版"}) {
        clickCell(1, 0);
        typeCellText(QString::fromUtf8(text));
        EXPECT_TRUE(form->IsModified());
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        EXPECT_FALSE(form->IsModified());
    }
    EXPECT_EQ(messages, QStringList(3, QStringLiteral("打印模版已保存成功！")));
    EXPECT_EQ(TqmXlsxFile::Load(working()).Text(1, 0), QStringLiteral("第三版"));
    EXPECT_EQ(TqmXlsxFile::Load(backup(kTpl)).Text(1, 0), QStringLiteral("第三版"));
    EXPECT_EQ(TqmXlsxFile::Load(backup(kTpl + ".1")).Text(1, 0), QStringLiteral("第二版"));
    EXPECT_EQ(QDir(m_root.filePath("PrintTplBack")).entryList(QDir::Files).size(), 2);
    ASSERT_EQ(form->navGroupBackup->childCount(), 2);
    EXPECT_EQ(form->navGroupBackup->child(1)->toolTip(0), kTpl + ".1");

    // The older backup opens under the template's own name and, put back,
    // becomes the working template again.
    clickItem(form->navGroupBackup->child(1));
    EXPECT_TRUE(form->IsBackupShown());
    EXPECT_EQ(form->OpenTemplateName(), kTpl);
    EXPECT_TRUE(form->btnRestoreBack->isVisible());
    EXPECT_FALSE(form->btnSave->isVisible());
    EXPECT_FALSE(form->btnPreview->isVisible());
    saveScreenshot(form, QStringLiteral("PrintTplMain"));
    QTest::mouseClick(form->btnRestoreBack, Qt::LeftButton);
    EXPECT_EQ(questions.last(), QStringLiteral("你确定要使用这个自动备份的模版覆盖当前模版吗？"));
    EXPECT_FALSE(form->IsBackupShown());
    EXPECT_EQ(form->navTpl->currentItem(), itemOf(kTpl));
    EXPECT_EQ(TqmXlsxFile::Load(working()).Text(1, 0), QStringLiteral("第二版"));
    EXPECT_EQ(form->Sheet().Text(1, 0), QStringLiteral("第二版"));

    // The factory copy comes back byte for byte.
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    EXPECT_EQ(questions.last(), QStringLiteral("确认要将本小票模版恢复成默认的打印模版吗？"));
    EXPECT_EQ(bytesOf(working()), bytesOf(working("Default/" + kTpl)));
    EXPECT_EQ(form->Sheet().Text(1, 0), QStringLiteral("{店名}"));
}

TEST_F(PrintTplMainTest, CancelKeepsAModifiedTemplateOpenAndABackupAsksNothing)
{
    clickCell(1, 0);
    typeCellText(QStringLiteral("改过"));
    answer = QMessageBox::Cancel;
    clickItem(itemOf(QStringLiteral("DiningTpl_76.xlsx")));
    EXPECT_EQ(questions, QStringList{QStringLiteral("你已经修改了模版，关闭前要保存吗？")});
    EXPECT_EQ(form->OpenTemplateName(), kTpl);
    EXPECT_EQ(form->navTpl->currentItem(), itemOf(kTpl));
    EXPECT_TRUE(form->IsModified());

    // Undo and redo walk the edit; with nothing to undo nothing is asked.
    QTest::mouseClick(form->btnUndo, Qt::LeftButton);
    EXPECT_EQ(form->Sheet().Text(1, 0), QStringLiteral("{店名}"));
    EXPECT_FALSE(form->IsModified());
    QTest::mouseClick(form->btnRedo, Qt::LeftButton);
    EXPECT_EQ(form->Sheet().Text(1, 0), QStringLiteral("改过"));

    answer = QMessageBox::No;
    clickItem(itemOf(QStringLiteral("DiningTpl_76.xlsx")));
    EXPECT_EQ(form->OpenTemplateName(), QStringLiteral("DiningTpl_76.xlsx"));
    EXPECT_EQ(TqmXlsxFile::Load(working()).Text(1, 0), QStringLiteral("{店名}"));
}

// The borders menu shows what each entry draws: a picture and a name, no
// bare entry numbers; two entries never look alike.
TEST_F(PrintTplMainTest, TheBordersMenuShowsEachEntrysLines)
{
    const QList<QAction*> entries = form->mnuBorders->actions();
    ASSERT_EQ(entries.size(), 12);
    QStringList names;
    QSet<size_t> pictures;
    for (QAction* a : entries) {
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        bool number = false;
        a->text().toInt(&number);
        EXPECT_FALSE(number) << a->text().toStdString();
        names << a->text();
        const QImage picture = a->icon().pixmap(16, 16).toImage();
        pictures.insert(qHash(
            QByteArray(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes())));
    }
    EXPECT_EQ(names.first(), QStringLiteral("无框线"));
    EXPECT_EQ(names.at(5), QStringLiteral("所有框线"));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 12);
    EXPECT_EQ(pictures.size(), 12);
}

TEST_F(PrintTplMainTest, BorderEntryZeroClearsEveryLineAndSumWritesBelowTheSelection)
{
    selectRange(QStringLiteral("B2:C4"));
    EXPECT_EQ(form->Selection(), (TqmCellRange{1, 1, 3, 2}));
    chooseMenu(form->btnBorders, form->mnuBorders, QStringLiteral("actBorder5"));
    EXPECT_EQ(form->Sheet().Style(2, 1).Right.Style, TqmBorderStyle::Thin);
    EXPECT_EQ(form->Sheet().Style(2, 2).Top.Style, TqmBorderStyle::Thin);
    chooseMenu(form->btnBorders, form->mnuBorders, QStringLiteral("actBorder0"));
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c) {
            const TqmCellStyle s = form->Sheet().Style(r, c);
            for (const TqmCellBorder& b : {s.Left, s.Top, s.Right, s.Bottom})
                EXPECT_EQ(b.Style, TqmBorderStyle::None) << r << "," << c;
        }

    // A fresh sheet of numbers: B2:B4 (tapped, then tapped with Shift)
    // summed into B5.
    for (int r = 1; r <= 3; ++r) {
        clickCell(r, 1);
        typeCellText(QString::number(r * 10));
    }
    clickCell(1, 1);
    QTest::mouseClick(form->sheetView->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      form->sheetView->CellRect(3, 1).center());
    EXPECT_EQ(form->edtCellRect->text(), QStringLiteral("B2:B4"));
    saveScreenshot(form, QStringLiteral("PrintTplMainSelection"));
    QTest::mouseClick(form->btnTotals, Qt::LeftButton, {}, QPoint(6, 6));
    clickCell(4, 1);
    EXPECT_EQ(form->edtCellText->text(), QStringLiteral("=SUM(B2:B4)"));
    QTest::mouseClick(form->btnSave, Qt::LeftButton);

    // The spreadsheet program computes the total from the saved file.
    QTemporaryDir out;
    const TSpreadsheetConversion converted =
        ConvertWithSpreadsheetProgram(working(), QStringLiteral("csv"), out.path());
    ASSERT_FALSE(converted.file.isEmpty()) << converted.log.toStdString();
    const QString csv = QString::fromUtf8(bytesOf(converted.file));
    const QStringList rows = csv.split(QLatin1Char('\n'));
    ASSERT_GT(rows.size(), 4) << csv.toStdString();
    EXPECT_EQ(rows.at(4).split(QLatin1Char(',')).value(1), QStringLiteral("60"))
        << csv.toStdString();
}

TEST_F(PrintTplMainTest, AChangedTitleShowsOnTheNextReceiptOfThePrintProgram)
{
    clickCell(1, 0);
    typeCellText(QStringLiteral("好味道酒家"));
    QTest::mouseClick(form->btnSave, Qt::LeftButton);

    const QString shown = printedReceipt();
    EXPECT_TRUE(shown.contains(QStringLiteral("好味道酒家"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("A01"))) << shown.toStdString();
}

// Programs installed read-only: the designer edits a copy of the template
// folder in the user's data folder, and the stations print from that copy.
TEST_F(PrintTplMainTest, AReadOnlyInstallSavesACopyTheStationsPrintWith)
{
    installReadOnly();
    const QByteArray shipped = bytesOf(working());
    clickCell(1, 0);
    typeCellText(QStringLiteral("只读安装"));
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_EQ(bytesOf(working()), shipped);
    const QString copy = QDir(m_root.filePath("user/bin/../Setting/PrintTpl")).absolutePath();
    EXPECT_EQ(QDir::cleanPath(TqmAppPaths::WorkingPrintTemplateDir()), QDir::cleanPath(copy));
    EXPECT_EQ(TqmXlsxFile::Load(QDir(copy).filePath(kTpl)).Text(1, 0), QStringLiteral("只读安装"));
    // Every other template is there too.
    EXPECT_TRUE(QFileInfo::exists(QDir(copy).filePath(QStringLiteral("PurchaseReceive.xlsx"))));
    EXPECT_TRUE(TfmTemplatePrinter::GetPrintTemplate(TtpTemplateType::tplPosDining, 58)
                    .startsWith(QDir::cleanPath(copy)));
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("user/PrintTplBack/") + kTpl));
}

// "恢复默认模版" before any save of a read-only install makes the same whole
// copy a save makes: every other template still opens and prints from it.
TEST_F(PrintTplMainTest, ARestoreBeforeTheFirstSaveOfAReadOnlyInstallCopiesEveryTemplate)
{
    installReadOnly();
    QTest::mouseClick(form->btnRestore, Qt::LeftButton);
    EXPECT_EQ(questions, QStringList{QStringLiteral("确认要将本小票模版恢复成默认的打印模版吗？")});
    const QDir copy(QDir(m_root.filePath("user/Setting/PrintTpl")).absolutePath());
    EXPECT_EQ(QDir::cleanPath(TqmAppPaths::WorkingPrintTemplateDir()), copy.path());
    EXPECT_EQ(bytesOf(copy.filePath(kTpl)), bytesOf(working("Default/" + kTpl)));
    // Every shipped template is in the copy, and each opens in the designer.
    const QStringList shipped =
        QDir(m_root.filePath("Setting/PrintTpl")).entryList({"*.xlsx"}, QDir::Files);
    ASSERT_GT(shipped.size(), 5);
    for (const QString& name : shipped) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFileInfo::exists(copy.filePath(name)));
        if (QTreeWidgetItem* item = itemOf(name))
            clickItem(item);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(copy.path() + QStringLiteral(".new")));
    EXPECT_TRUE(TfmTemplatePrinter::GetPrintTemplate(TtpTemplateType::tplPosDining, 80)
                    .startsWith(copy.path()));
}

// A font name typed into the font box and taken with Enter is one step of
// the history, however many keys it took.
TEST_F(PrintTplMainTest, ATypedFontNameIsOneStepOfTheHistory)
{
    clickCell(1, 0);
    const QString before = form->Sheet().Style(1, 0).FontName;
    QString typed;
    for (int i = 0; i < form->cbFontName->count() && typed.isEmpty(); ++i) {
        const QString name = form->cbFontName->itemText(i);
        if (name.size() >= 6 && name != before && !name.contains(QLatin1Char(' ')))
            typed = name;
    }
    ASSERT_FALSE(typed.isEmpty());
    ASSERT_FALSE(form->IsModified());
    QLineEdit* edit = form->cbFontName->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->Sheet().Style(1, 0).FontName, typed);
    ASSERT_TRUE(form->IsModified());
    QTest::mouseClick(form->btnUndo, Qt::LeftButton);
    EXPECT_EQ(form->Sheet().Style(1, 0).FontName, before);
    EXPECT_FALSE(form->IsModified());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// The insert dialog's whole rows push the title down; undo takes them back.
TEST_F(PrintTplMainTest, InsertedRowsAndAlignmentAreStepsOfTheHistory)
{
    clickCell(1, 0);
    QString insertCaption;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TSheetModifyForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        insertCaption = dialog->rbSideways->text();
        QTest::mouseClick(dialog->rbRows, Qt::LeftButton, {},
                          QPoint(8, dialog->rbRows->height() / 2));
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnInsert, Qt::LeftButton);
    EXPECT_EQ(insertCaption, QStringLiteral("单元格右移"));
    EXPECT_EQ(form->Sheet().Text(2, 0), QStringLiteral("{店名}"));
    EXPECT_EQ(form->Sheet().Text(1, 0), QString());

    clickCell(3, 0);
    QTest::mouseClick(form->btnAlignRight, Qt::LeftButton);
    EXPECT_EQ(form->Sheet().Style(3, 0).HAlign, TqmHAlign::Right);
    QTest::mouseClick(form->btnUndo, Qt::LeftButton);
    QTest::mouseClick(form->btnUndo, Qt::LeftButton);
    EXPECT_EQ(form->Sheet().Text(1, 0), QStringLiteral("{店名}"));
    EXPECT_FALSE(form->IsModified());
}

// Closing a modified template asks first: Cancel keeps the window, Yes saves
// without the success message.
TEST_F(PrintTplMainTest, ClosingAModifiedTemplateAsksToSaveIt)
{
    clickCell(1, 0);
    typeCellText(QStringLiteral("关前保存"));
    answer = QMessageBox::Cancel;
    QTest::mouseClick(form->btnExit, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(questions, QStringList{QStringLiteral("你已经修改了模版，关闭前要保存吗？")});
    answer = QMessageBox::Yes;
    QTest::mouseClick(form->btnExit, Qt::LeftButton);
    EXPECT_TRUE(form.isNull() || !form->isVisible());
    EXPECT_EQ(TqmXlsxFile::Load(working()).Text(1, 0), QStringLiteral("关前保存"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PrintTplMainTest, ThePreviewShowsTheOpenTemplate)
{
    QString title;
    TqmSheetPrinter::SetPreviewHook([&](QWidget* dialog) { title = dialog->windowTitle(); });
    QTest::mouseClick(form->btnPreview, Qt::LeftButton);
    TqmSheetPrinter::SetPreviewHook({});
    EXPECT_EQ(title, QStringLiteral("消费收银小票(48mm,58mm)"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A template that cannot be read is reported and replaces nothing.
TEST_F(PrintTplMainTest, AnUnreadableTemplateIsReported)
{
    QFile broken(working(QStringLiteral("DiningTpl_80.xlsx")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a workbook");
    broken.close();
    clickItem(itemOf(QStringLiteral("DiningTpl_80.xlsx")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Invalid data in file DiningTpl_80.xlsx")});
    EXPECT_FALSE(form->IsModified());
}

} // namespace

namespace {

// The format dialog with a number format typed into it.
std::function<void()> typeNumberFormat(const QString& format)
{
    return [format] {
        auto* dialog = qobject_cast<TSheetFormatForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        QLineEdit* edit = dialog->cbNumberFormat->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, format);
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    };
}

// Widths and heights (the fit of a template to its roll), number formats,
// hidden rows and columns and formulas, set through the designer's menus,
// are saved as the spreadsheet program reads them.
TEST_F(PrintTplMainTest, SizesFormatsAndFormulasReachTheSpreadsheetProgram)
{
    clickCell(1, 0);
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatColumns}, form->actColumnWidth,
                      typeSize(QStringLiteral("40")));
    const int width = TSheetSizeForm::PixelsOfMm(40);
    EXPECT_EQ(form->Sheet().ColumnWidth(0), width);
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatRows}, form->actRowHeight,
                      typeSize(QStringLiteral("12")));
    EXPECT_EQ(form->Sheet().RowHeight(1), TSheetSizeForm::PixelsOfMm(12));
    // The sheet's own menu acts on the cell under the mouse.
    chooseFromContextMenu(2, 1, form->actColumnWidth, typeSize(QStringLiteral("9")));
    EXPECT_EQ(form->Selection(), (TqmCellRange{2, 1, 2, 1}));
    EXPECT_EQ(form->Sheet().ColumnWidth(1), TSheetSizeForm::PixelsOfMm(9));

    // E24 and E25, their sum below, all three with two decimals.
    clickCell(23, 4);
    typeCellText(QStringLiteral("3.14159"));
    clickCell(24, 4);
    typeCellText(QStringLiteral("2"));
    selectRange(QStringLiteral("E24:E25"));
    QTest::mouseClick(form->btnTotals, Qt::LeftButton, {}, QPoint(6, 6));
    selectRange(QStringLiteral("E24:E26"));
    chooseFromMenuBar({form->mnuFormat}, form->actFormatCells,
                      typeNumberFormat(QStringLiteral("0.00")));
    for (int r = 23; r <= 25; ++r)
        EXPECT_EQ(form->Sheet().Style(r, 4).NumberFormat, QStringLiteral("0.00"));
    EXPECT_EQ(form->DisplayedSheet().Text(25, 4), QStringLiteral("5.14"));
    // Column D and row 27 hidden.
    chooseFromContextMenu(26, 3, form->actHideColumns);
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatRows}, form->actHideRows);
    EXPECT_TRUE(form->Sheet().IsColumnHidden(3));
    EXPECT_TRUE(form->Sheet().IsRowHidden(26));
    chooseFromMenuBar({form->mnuFile}, form->actSave);
    EXPECT_EQ(messages, QStringList{QStringLiteral("打印模版已保存成功！")});

    const TqmSheet saved = TqmXlsxFile::Load(working());
    EXPECT_EQ(saved.ColumnWidth(0), width);
    EXPECT_EQ(saved.ColumnWidth(1), TSheetSizeForm::PixelsOfMm(9));
    EXPECT_EQ(saved.RowHeight(1), TSheetSizeForm::PixelsOfMm(12));
    EXPECT_EQ(saved.Style(24, 4).NumberFormat, QStringLiteral("0.00"));
    ASSERT_TRUE(saved.Cell(25, 4));
    EXPECT_EQ(saved.Cell(25, 4)->Formula, QStringLiteral("SUM(E24:E25)"));
    EXPECT_TRUE(saved.IsColumnHidden(3));
    EXPECT_TRUE(saved.IsRowHidden(26));

    QTemporaryDir out;
    OfficeSheet office = readFlatSheet(convertWithOffice(working(), QStringLiteral("fods"), out));
    EXPECT_NEAR(office.ColumnMm[0], 40, 0.5);
    EXPECT_NEAR(office.ColumnMm[1], 9, 0.5);
    EXPECT_NEAR(office.RowMm[1], 12, 0.5);
    EXPECT_TRUE(office.HiddenColumns.count(3));
    EXPECT_TRUE(office.HiddenRows.count(26));
    EXPECT_EQ(office.Text(23, 4), QStringLiteral("3.14"));
    EXPECT_EQ(office.Text(24, 4), QStringLiteral("2.00"));
    EXPECT_EQ(office.Formula(25, 4), QStringLiteral("of:=SUM([.E24:.E25])"));
    EXPECT_EQ(office.Text(25, 4), QStringLiteral("5.14"));
    EXPECT_EQ(office.Text(1, 0), QStringLiteral("{店名}"));
}

// Cut, copy and paste, whole rows and columns inserted, and the undo and
// redo lists, each from the designer's menus.
TEST_F(PrintTplMainTest, ClipboardInsertsAndTheHistoryListsGoThroughTheMenus)
{
    const QList<std::pair<QString, QString>> typed = {
        {QStringLiteral("E24"), QStringLiteral("1")},
        {QStringLiteral("E25"), QStringLiteral("2")},
        {QStringLiteral("F24"), QStringLiteral("10")},
        {QStringLiteral("F25"), QStringLiteral("20")},
        {QStringLiteral("E26"), QStringLiteral("=SUM(E24:E25)")}};
    for (const auto& [cell, text] : typed) {
        selectRange(cell);
        typeCellText(text);
    }
    // A formula copied one column to the right sums its own column.
    chooseFromMenuBar({form->mnuEdit}, form->actCopy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("=SUM(E24:E25)"));
    chooseFromContextMenu(25, 5, form->actPaste);
    ASSERT_TRUE(form->Sheet().Cell(25, 5));
    EXPECT_EQ(form->Sheet().Cell(25, 5)->Formula, QStringLiteral("SUM(F24:F25)"));
    EXPECT_EQ(form->DisplayedSheet().Text(25, 5), QStringLiteral("30"));

    // The merged title cut and pasted lower keeps its style and its merge.
    const TqmCellStyle title = form->Sheet().Style(1, 0);
    selectRange(QStringLiteral("A2:C2"));
    chooseFromMenuBar({form->mnuEdit}, form->actCut);
    EXPECT_EQ(form->Sheet().Text(1, 0), QString());
    EXPECT_FALSE(form->Sheet().MergedRangeAt(1, 0));
    selectRange(QStringLiteral("A30"));
    chooseFromMenuBar({form->mnuEdit}, form->actPaste);
    EXPECT_EQ(form->Sheet().Text(29, 0), QStringLiteral("{店名}"));
    EXPECT_EQ(form->Sheet().Style(29, 0), title);
    ASSERT_TRUE(form->Sheet().MergedRangeAt(29, 1));
    EXPECT_EQ(*form->Sheet().MergedRangeAt(29, 1), (TqmCellRange{29, 0, 29, 2}));

    // Text of another program: a cell for every field.
    QGuiApplication::clipboard()->setText(QStringLiteral("甲\t乙\n3\t4\n"));
    selectRange(QStringLiteral("A32"));
    chooseFromMenuBar({form->mnuEdit}, form->actPaste);
    EXPECT_EQ(form->Sheet().Text(31, 1), QStringLiteral("乙"));
    EXPECT_EQ(form->Sheet().Text(32, 1), QStringLiteral("4"));
    EXPECT_EQ(form->Sheet().Cell(32, 1)->Kind, TqmCellKind::Number);

    // Two rows above the table's heading, then a column before its B.
    selectRange(QStringLiteral("A11:A12"));
    chooseFromMenuBar({form->mnuInsert}, form->actInsertRows);
    EXPECT_EQ(form->Sheet().Text(12, 0), QStringLiteral("菜品"));
    chooseFromContextMenu(12, 1, form->actInsertColumns);
    EXPECT_EQ(form->Sheet().Text(12, 2), QStringLiteral("数量"));

    // The undo list, newest first: the mouse on the third entry marks three
    // steps, a click takes them back.
    // The list runs while it is open: what it showed is kept for the checks.
    QMenu* undo = form->mnuUndo;
    QStringList entries;
    QString footer;
    bool marked = false;
    QTimer::singleShot(0, undo, [&] {
        const QList<QAction*> steps = undo->actions();
        for (QAction* a : steps)
            entries << a->text();
        if (steps.size() < 4) {
            undo->close();
            return;
        }
        QTest::mouseMove(undo, undo->actionGeometry(steps[2]).center());
        auto* summary = undo->findChild<QAction*>(QStringLiteral("actUndoSummary"));
        // The footer is checked below, whatever the wait saw.
        (void)QTest::qWaitFor(
            [summary] { return summary->text() == QStringLiteral("Undo 3 Actions"); }, 10000);
        footer = summary->text();
        marked = steps[0]->isChecked() && steps[1]->isChecked() && steps[2]->isChecked() &&
                 !steps[3]->isChecked();
        QTest::mouseClick(undo, Qt::LeftButton, {}, undo->actionGeometry(steps[2]).center());
    });
    QTest::mouseClick(form->btnUndoList, Qt::LeftButton);
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries.mid(0, 3), (QStringList{QStringLiteral("插入列"), QStringLiteral("插入行"),
                                              QStringLiteral("粘贴")}));
    EXPECT_EQ(footer, QStringLiteral("Undo 3 Actions"));
    EXPECT_TRUE(marked);
    EXPECT_EQ(form->Sheet().Text(10, 0), QStringLiteral("菜品"));
    EXPECT_EQ(form->Sheet().Text(31, 1), QString());
    EXPECT_EQ(form->Sheet().Text(29, 0), QStringLiteral("{店名}"));

    // The redo list gives back the paste only.
    QMenu* redo = form->mnuRedo;
    QString first;
    QTimer::singleShot(0, redo, [&] {
        QAction* a = redo->actions().first();
        first = a->text();
        QTest::mouseClick(redo, Qt::LeftButton, {}, redo->actionGeometry(a).center());
    });
    QTest::mouseClick(form->btnRedoList, Qt::LeftButton);
    EXPECT_EQ(first, QStringLiteral("粘贴"));
    EXPECT_EQ(form->Sheet().Text(31, 1), QStringLiteral("乙"));
    EXPECT_EQ(form->Sheet().Text(10, 0), QStringLiteral("菜品"));

    chooseFromMenuBar({form->mnuFile}, form->actSave);
    const TqmSheet saved = TqmXlsxFile::Load(working());
    EXPECT_EQ(saved.Text(29, 0), QStringLiteral("{店名}"));
    ASSERT_TRUE(saved.MergedRangeAt(29, 2));
    EXPECT_EQ(saved.Cell(25, 5)->Formula, QStringLiteral("SUM(F24:F25)"));
    EXPECT_EQ(saved.Text(31, 0), QStringLiteral("甲"));
}

// Sorting, hiding, calculation by hand and the view commands.
TEST_F(PrintTplMainTest, SortHideRecalculationAndTheViewCommands)
{
    const QList<std::pair<QString, QString>> typed = {
        {QStringLiteral("B24"), QStringLiteral("30")},
        {QStringLiteral("C24"), QStringLiteral("丙")},
        {QStringLiteral("B25"), QStringLiteral("10")},
        {QStringLiteral("C25"), QStringLiteral("甲")},
        {QStringLiteral("B26"), QStringLiteral("20")},
        {QStringLiteral("C26"), QStringLiteral("乙")}};
    for (const auto& [cell, text] : typed) {
        selectRange(cell);
        typeCellText(text);
    }
    const auto column = [this](int col) {
        QStringList texts;
        for (int r = 23; r <= 25; ++r)
            texts << form->Sheet().Text(r, col);
        return texts.join(QLatin1Char(','));
    };
    selectRange(QStringLiteral("B24:C26"));
    chooseFromMenuBar({form->mnuData}, form->actSortAscending);
    EXPECT_EQ(column(1), QStringLiteral("10,20,30"));
    EXPECT_EQ(column(2), QStringLiteral("甲,乙,丙"));
    chooseFromContextMenu(24, 1, form->actSortDescending);
    EXPECT_EQ(column(1), QStringLiteral("30,20,10"));
    EXPECT_EQ(column(2), QStringLiteral("丙,乙,甲"));

    // Without automatic calculation a total waits for the recalculation.
    selectRange(QStringLiteral("B27"));
    typeCellText(QStringLiteral("=SUM(B24:B26)"));
    EXPECT_EQ(form->DisplayedSheet().Text(26, 1), QStringLiteral("60"));
    chooseFromMenuBar({form->mnuData}, form->actAutoCalc);
    EXPECT_FALSE(form->actAutoCalc->isChecked());
    selectRange(QStringLiteral("B24"));
    typeCellText(QStringLiteral("40"));
    EXPECT_EQ(form->DisplayedSheet().Text(26, 1), QStringLiteral("60"));
    chooseFromMenuBar({form->mnuData}, form->actRecalc);
    EXPECT_EQ(form->DisplayedSheet().Text(26, 1), QStringLiteral("70"));
    typeCellText(QStringLiteral("50"));
    EXPECT_EQ(form->DisplayedSheet().Text(26, 1), QStringLiteral("70"));
    chooseFromMenuBar({form->mnuData}, form->actAutoCalc);
    EXPECT_EQ(form->DisplayedSheet().Text(26, 1), QStringLiteral("80"));
    chooseFromMenuBar({form->mnuView}, form->actShowFormulas);
    EXPECT_EQ(form->DisplayedSheet().Text(26, 1), QStringLiteral("=SUM(B24:B26)"));
    chooseFromMenuBar({form->mnuView}, form->actShowFormulas);
    EXPECT_EQ(form->DisplayedSheet().Text(26, 1), QStringLiteral("80"));

    // Rows hidden and shown again; a cell's content hidden.
    selectRange(QStringLiteral("B24:B25"));
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatRows}, form->actHideRows);
    EXPECT_TRUE(form->Sheet().IsRowHidden(23) && form->Sheet().IsRowHidden(24));
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatRows}, form->actShowRows);
    EXPECT_FALSE(form->Sheet().IsRowHidden(23) || form->Sheet().IsRowHidden(24));
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatColumns}, form->actHideColumns);
    EXPECT_TRUE(form->Sheet().IsColumnHidden(1));
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatColumns}, form->actShowColumns);
    EXPECT_FALSE(form->Sheet().IsColumnHidden(1));
    selectRange(QStringLiteral("C26"));
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatCells}, form->actHideCells);
    EXPECT_EQ(form->Sheet().Style(25, 2).NumberFormat, HiddenCellFormat);
    chooseFromMenuBar({form->mnuFile}, form->actSave);
    EXPECT_EQ(TqmXlsxFile::Load(working()).Style(25, 2).NumberFormat, HiddenCellFormat);
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatCells}, form->actShowCells);
    EXPECT_EQ(form->Sheet().Style(25, 2).NumberFormat, QString());

    // The view commands.
    chooseFromMenuBar({form->mnuView}, form->actShowGrid);
    EXPECT_FALSE(form->sheetView->ShowGrid());
    chooseFromMenuBar({form->mnuView}, form->actShowHeaders);
    EXPECT_FALSE(form->sheetView->ShowHeadings());
    chooseFromMenuBar({form->mnuView}, form->actShowCaption);
    EXPECT_FALSE(form->lblCaption->isVisible());
    chooseFromMenuBar({form->mnuView}, form->actBeveled);
    EXPECT_TRUE(form->sheetView->HeadingPainter());
    chooseFromMenuBar({form->mnuView}, form->actBuffered);
    EXPECT_FALSE(form->actBuffered->isChecked());
    chooseFromMenuBar({form->mnuView}, form->actR1C1);
    EXPECT_EQ(form->edtCellRect->text(), QStringLiteral("R26C3"));
    selectRange(QStringLiteral("R2C1:R3C2"));
    EXPECT_EQ(form->Selection(), (TqmCellRange{1, 0, 2, 1}));
    EXPECT_EQ(form->edtCellRect->text(), QStringLiteral("R2C1:R3C2"));
}

// Sheets added through the Insert menu are steps of the history and tabs of
// the window, saved with the template; the print program keeps printing the
// template's own sheet whichever tab was shown at the save.
TEST_F(PrintTplMainTest, AddedSheetsAreStepsAndTabsAndTheReceiptKeepsItsSheet)
{
    const TqmSheet printed = TqmXlsxFile::Load(working());
    const auto clickTab = [this](int index) {
        QTest::mouseClick(form->tabSheets, Qt::LeftButton, {},
                          form->tabSheets->tabRect(index).center());
    };
    ASSERT_EQ(form->tabSheets->count(), 1);
    chooseFromMenuBar({form->mnuInsert}, form->actInsertSheet);
    ASSERT_EQ(form->tabSheets->count(), 2);
    EXPECT_EQ(form->tabSheets->tabText(1), QStringLiteral("Sheet2"));
    EXPECT_EQ(form->tabSheets->currentIndex(), 1);
    EXPECT_EQ(form->CurrentSheet(), 1);
    EXPECT_TRUE(form->IsModified());
    selectRange(QStringLiteral("B2"));
    typeCellText(QStringLiteral("草稿"));
    EXPECT_EQ(form->Sheet().Text(1, 1), QStringLiteral("草稿"));

    // The template's own sheet is a tap away, as it was.
    clickTab(0);
    EXPECT_EQ(form->CurrentSheet(), 0);
    EXPECT_TRUE(form->Sheet() == printed);
    EXPECT_EQ(form->DisplayedSheet().Text(1, 0), printed.Text(1, 0));

    // Undo goes back on the sheet it changes: first the typed text, then
    // the added sheet; redo brings both again.
    QTest::mouseClick(form->btnUndo, Qt::LeftButton);
    EXPECT_EQ(form->CurrentSheet(), 1);
    EXPECT_EQ(form->tabSheets->currentIndex(), 1);
    EXPECT_EQ(form->Sheet().Text(1, 1), QString());
    QTest::mouseClick(form->btnUndo, Qt::LeftButton);
    EXPECT_EQ(form->tabSheets->count(), 1);
    EXPECT_EQ(form->CurrentSheet(), 0);
    EXPECT_FALSE(form->IsModified());
    QTest::mouseClick(form->btnRedo, Qt::LeftButton);
    QTest::mouseClick(form->btnRedo, Qt::LeftButton);
    ASSERT_EQ(form->tabSheets->count(), 2);
    EXPECT_EQ(form->Sheet().Text(1, 1), QStringLiteral("草稿"));

    // A third, left shown while the template is saved.
    chooseFromMenuBar({form->mnuInsert}, form->actInsertSheet);
    EXPECT_EQ(form->tabSheets->tabText(2), QStringLiteral("Sheet3"));
    EXPECT_EQ(form->CurrentSheet(), 2);
    chooseFromMenuBar({form->mnuFile}, form->actSave);
    EXPECT_FALSE(form->IsModified());

    const TqmWorkbook saved = TqmXlsxFile::LoadBook(working());
    ASSERT_EQ(saved.Sheets.size(), 3);
    EXPECT_EQ(saved.ActiveSheet, 0);
    EXPECT_TRUE(saved.Sheets[0] == printed);
    EXPECT_EQ(saved.Sheets[1].Name, QStringLiteral("Sheet2"));
    EXPECT_EQ(saved.Sheets[1].Text(1, 1), QStringLiteral("草稿"));
    EXPECT_EQ(saved.Sheets[2].Name, QStringLiteral("Sheet3"));
    EXPECT_EQ(TqmXlsxFile::LoadBook(backup(kTpl)).Sheets.size(), 3);
    // What the printing reads of it is the template as it was.
    EXPECT_TRUE(TqmXlsxFile::Load(working()) == printed);

    QTemporaryDir out;
    const QString fods = convertWithOffice(working(), QStringLiteral("fods"), out);
    EXPECT_EQ(flatSheetNames(fods),
              (QStringList{printed.Name, QStringLiteral("Sheet2"), QStringLiteral("Sheet3")}));
    EXPECT_EQ(readFlatSheet(fods, 1).Text(1, 1), QStringLiteral("草稿"));
    EXPECT_EQ(readFlatSheet(fods, 0).Text(1, 0), printed.Text(1, 0));

    // Opened again it shows its three tabs, on the sheet that prints.
    clickItem(itemOf(QStringLiteral("DiningTpl_76.xlsx")));
    clickItem(itemOf(kTpl));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(form->tabSheets->count(), 3);
    EXPECT_EQ(form->CurrentSheet(), 0);
    EXPECT_TRUE(form->Sheet() == printed);

    const QString shown = printedReceipt();
    EXPECT_TRUE(shown.contains(QStringLiteral("A01"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("草稿"))) << shown.toStdString();
}

// The view commands are saved into the workbook where spreadsheet programs
// keep them, and a template opens with them as saved.
TEST_F(PrintTplMainTest, TheViewCommandsAreSavedWithTheTemplate)
{
    chooseFromMenuBar({form->mnuInsert}, form->actInsertSheet);
    for (QAction* toggle :
         {form->actShowGrid, form->actShowHeaders, form->actShowFormulas, form->actR1C1})
        chooseFromMenuBar({form->mnuView}, toggle);
    chooseFromMenuBar({form->mnuFile}, form->actSave);

    const TqmWorkbook saved = TqmXlsxFile::LoadBook(working());
    ASSERT_EQ(saved.Sheets.size(), 2);
    for (const TqmSheet& sheet : saved.Sheets) {
        EXPECT_FALSE(sheet.View.ShowGridLines) << sheet.Name.toStdString();
        EXPECT_FALSE(sheet.View.ShowHeadings) << sheet.Name.toStdString();
        EXPECT_TRUE(sheet.View.ShowFormulas) << sheet.Name.toStdString();
    }
    EXPECT_TRUE(saved.R1C1);
    QTemporaryDir out;
    const QString fods = convertWithOffice(working(), QStringLiteral("fods"), out);
    EXPECT_EQ(flatSetting(fods, QStringLiteral("ShowGrid")), QStringLiteral("false"));
    EXPECT_EQ(flatSetting(fods, QStringLiteral("HasColumnRowHeaders")), QStringLiteral("false"));

    // A fresh window opens the template with the settings it was saved with.
    delete form;
    form = new TPrintTplMainForm;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_FALSE(form->actShowGrid->isChecked());
    EXPECT_FALSE(form->sheetView->ShowGrid());
    EXPECT_FALSE(form->actShowHeaders->isChecked());
    EXPECT_FALSE(form->sheetView->ShowHeadings());
    EXPECT_TRUE(form->actShowFormulas->isChecked());
    EXPECT_TRUE(form->actR1C1->isChecked());
    EXPECT_EQ(form->edtCellRect->text(), QStringLiteral("R1C1"));
    EXPECT_FALSE(form->IsModified());

    // Turned back on, they are saved so too.
    for (QAction* toggle :
         {form->actShowGrid, form->actShowHeaders, form->actShowFormulas, form->actR1C1})
        chooseFromMenuBar({form->mnuView}, toggle);
    chooseFromMenuBar({form->mnuFile}, form->actSave);
    const TqmWorkbook again = TqmXlsxFile::LoadBook(working());
    EXPECT_TRUE(again.Sheets[0].View == TqmSheetViewSettings{});
    EXPECT_FALSE(again.R1C1);
}

// A cell typed without Enter is taken when the box is left; opening the
// open template again asks before its edits go.
TEST_F(PrintTplMainTest, ATypedCellIsTakenOnLeavingTheBoxAndReopeningAsksFirst)
{
    clickCell(1, 0);
    typeCellText(QStringLiteral("未按回车"), false);
    clickCell(3, 1);
    EXPECT_EQ(form->Sheet().Text(1, 0), QStringLiteral("未按回车"));
    EXPECT_EQ(form->Selection(), (TqmCellRange{3, 1, 3, 1}));

    answer = QMessageBox::Cancel;
    clickItem(itemOf(kTpl));
    EXPECT_EQ(questions, QStringList{QStringLiteral("你已经修改了模版，关闭前要保存吗？")});
    EXPECT_TRUE(form->IsModified());
    EXPECT_EQ(form->Sheet().Text(1, 0), QStringLiteral("未按回车"));
    answer = QMessageBox::No;
    clickItem(itemOf(kTpl));
    EXPECT_FALSE(form->IsModified());
    EXPECT_EQ(form->Sheet().Text(1, 0), QStringLiteral("{店名}"));
}

} // namespace

namespace {

// A narrower first column draws the columns after it further left on the
// next receipt of the print program.
TEST_F(PrintTplMainTest, ANarrowerColumnShowsOnTheNextReceipt)
{
    TPrintProgram program;
    ASSERT_TRUE(program.Start());
    TtpReportData data;
    data.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("A01"));
    const QString before = program.Print(data);
    ASSERT_FALSE(before.isEmpty());

    const int oldWidth = form->Sheet().ColumnWidth(0);
    clickCell(9, 0);
    chooseFromMenuBar({form->mnuFormat, form->mnuFormatColumns}, form->actColumnWidth,
                      typeSize(QStringLiteral("15")));
    const int newWidth = form->Sheet().ColumnWidth(0);
    ASSERT_LT(newWidth, oldWidth - 20);
    chooseFromMenuBar({form->mnuFile}, form->actSave);
    const QString after = program.Print(data);
    ASSERT_FALSE(after.isEmpty());

    // "数量" is centred in column B, "菜品" starts column A: the gap
    // between them is column A's width plus what column B leaves.
    const auto gap = [](const QString& pdf) {
        return wordLeft(pdf, QStringLiteral("数量")) - wordLeft(pdf, QStringLiteral("菜品"));
    };
    const double shrunkBy = gap(before) - gap(after);
    const double columnPoints = (oldWidth - newWidth) * 0.75;
    // At most the column's change; less only when the wider receipt was
    // scaled to the paper.
    EXPECT_GT(shrunkBy, columnPoints * 0.6) << gap(before) << " " << gap(after);
    EXPECT_LT(shrunkBy, columnPoints + 1) << gap(before) << " " << gap(after);
}

} // namespace
