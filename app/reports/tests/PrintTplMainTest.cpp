// The print template designer on a copy of the shipped templates, pressed as
// a user presses it: saves with their two backups, the factory and backup
// restores, the borders menu and the totals, and a changed title read back
// from the receipt the print engine makes of the saved template.
#include "PrintTplMain.h"
#include "LocalPrograms.h"
#include "PrivateProgramTree.h"
#include "ReportScreenshots.h"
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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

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
    // commits it.
    void typeCellText(const QString& text)
    {
        QLineEdit* edit = form->edtCellText;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(edit, &commit);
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

    // The print program, started as the stations start it, on the working
    // templates and a spool of its own.
    TPrivateRuntimeDir runtime;
    QTemporaryDir spool;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(TestProgram(QStringLiteral("DvPrint")),
                  {QStringLiteral("-silent"), QStringLiteral("-spool"), spool.path(),
                   QStringLiteral("-templates"), TqmAppPaths::WorkingPrintTemplateDir()});
    ASSERT_TRUE(program.waitForStarted(30000));
    ASSERT_TRUE(QTest::qWaitFor([] { return IsRunPrintProcess(); }, 60000));

    TtpReportData data;
    data.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("A01"));
    TtpPrinterInfo printer;
    printer.PrintWidth = 58;
    printer.Printer = QStringLiteral("PDF:收银");
    ASSERT_TRUE(SendPrintTask(data, TtpTemplateType::tplPosDining, printer));
    const QDir pdfDir(spool.filePath(QStringLiteral("Pdf")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !pdfDir.entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty(); },
        120000));
    ClosePrintProcess();
    EXPECT_TRUE(program.waitForFinished(60000));

    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {pdfDir.filePath(pdfDir.entryList({QStringLiteral("*.pdf")}).first()),
                QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString shown = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(shown.contains(QStringLiteral("好味道酒家"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("A01"))) << shown.toStdString();
}

// Programs installed read-only: the designer edits a copy of the template
// folder in the user's data folder, and the stations print from that copy.
TEST_F(PrintTplMainTest, AReadOnlyInstallSavesACopyTheStationsPrintWith)
{
    TqmAppPathsOverride paths;
    paths.programDir = m_root.filePath("bin");
    paths.userDataDir = m_root.filePath("user");
    paths.programDirReadOnly = true;
    TqmAppPaths::SetOverride(paths);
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
