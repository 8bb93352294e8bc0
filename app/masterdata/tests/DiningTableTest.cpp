// The table types and tables on both engines: the master-detail window, the
// seats a table keeps, its QR picture and its download, and the deletes and
// type changes that would take a table with an open bill off the map.
#include "DiningTable.h"
#include "ClickCheckBox.h"
#include "DiningTableMasterList.h"
#include "DiningTableType.h"
#include "MasterDataBook.h"
#include "Screenshots.h"
#include "WhenShown.h"
#include "qmDeletePrompt.h"
#include "qmList.h"
#include "qmLookupComboBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>
#include <qrencode.h>

namespace {

// Each test starts from two table types and works on the real windows. The two things a download
// asks of the desktop, a file name and a folder to open, are answered by hooks that note what they
// were given, so no system dialog can block a test. The hooks are set through static calls and
// capture this fixture, so SetUp and TearDown must stay a pair.
class DiningTableTest : public MasterDataBookFixture {
protected:
    void SetUp() override
    {
        MasterDataBookFixture::SetUp();
        // A skip in the base SetUp leaves only that function, so this one has to return by itself
        // before it touches the session.
        if (IsSkipped())
            return;
        // The tests count on these figures: a table of T2 shows 10 seats unless it has its own,
        // and with codes 01 and 02 taken a new type is offered 03.
        session().Execute("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
                          " VALUES ('T1', '01', '大厅', 4), ('T2', '02', '包房', 10)");
        // The proposed name is kept for the test to compare, and the answer puts the file into the
        // temporary folder.
        TfmDiningTable::SetSaveFileNameHook([this](QWidget*, const QString& proposed) {
            proposedFile = proposed;
            return QDir(downloads.path()).filePath(proposed);
        });
        TfmDiningTable::SetOpenFolderHook([this](const QString& folder) { opened = folder; });
    }
    void TearDown() override
    {
        // The hooks outlive the fixture object while their lambdas point into it. Left in place,
        // the next download would write through a dangling this.
        TfmDiningTable::SetSaveFileNameHook({});
        TfmDiningTable::SetOpenFolderHook({});
        MasterDataBookFixture::TearDown();
    }

    // Opens the master-detail window filled and on screen. The caller owns the form and deletes it
    // at the end of its test.
    TfmDiningTableMasterList* openList()
    {
        TfmDiningTableMasterList* form = nullptr;
        EXPECT_TRUE(TqmWindows::GetWindows().CreateForm(form));
        form->LoadMasterDetail();
        form->resize(900, 600);
        form->show();
        // The clicks that follow aim at item rectangles, which can be relied on only once the
        // window is laid out and exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        return form;
    }
    // Clicks a row where it is painted. The event goes to the viewport because visualItemRect
    // gives viewport coordinates.
    static void clickItem(QListWidget* nav, int row)
    {
        QTest::mouseClick(nav->viewport(), Qt::LeftButton, {},
                          nav->visualItemRect(nav->item(row)).center());
    }

    QTemporaryDir downloads;
    QString proposedFile;
    QString opened;
};

// Whether the picture's top square holds the QR code of the text: every
// module read at its centre, after the two-module quiet zone.
bool holdsQrCode(const QImage& picture, const QString& text)
{
    // Version 0 lets the library take the smallest code that fits. The picture must have been
    // encoded with the same level, mode and case setting, or the modules would differ although the
    // text is the same. The library returns null on failure, which counts as no match.
    QRcode* code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        return false;
    // Two quiet modules on each side make four. The nine characters of "table:A01" fit a code 21
    // modules wide, so side is 25 and a module is 180 / 25 = 7.2 pixels.
    const int side = code->width + 4;
    const double module = 180.0 / side;
    bool same = true;
    for (int y = 0; y < code->width && same; ++y)
        for (int x = 0; x < code->width && same; ++x) {
            // Adding 2 skips the quiet zone and 0.5 goes to the middle of the module: the first
            // one is read at pixel 2.5 * 7.2 = 18. Reading centres keeps rounded module edges out
            // of the comparison.
            const QPoint centre(int((x + 2.5) * module), int((y + 2.5) * module));
            // Only the lowest bit of a data byte tells black from white. The others carry the
            // library's own flags and have to be masked off.
            const bool dark = qGray(picture.pixel(centre)) < 128;
            same = dark == bool(code->data[y * code->width + x] & 1);
        }
    // The quiet zone is white.
    same = same && qGray(picture.pixel(int(module), int(module))) > 128;
    // The code belongs to the caller. The loops end through their condition instead of returning,
    // so a mismatch comes past this line too.
    QRcode_free(code);
    return same;
}

} // namespace

TEST_P(DiningTableTest, ATableTakesItsTypesSeatsUnlessItHasItsOwn)
{
    TfmDiningTableMasterList* form = openList();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("餐台"));
    // The type selected here is the one the new table starts with.
    clickItem(form->navMaster, 1); // 02-包房
    // The driver is set up before the click, because the click opens the dialog and comes back
    // only after it has closed.
    WhenShown<TfmDiningTable>([&](TfmDiningTable* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增餐台"));
        EXPECT_EQ(VarToString(w->qmLookupType->EditValue()), QStringLiteral("T2"));
        // Without seats of its own the table shows its type's 10, locked against editing.
        EXPECT_FALSE(w->cxCapability->isEnabled());
        EXPECT_EQ(w->cxCapability->value(), 10);
        ReplaceText(w->cxTextCode, "A01");
        TypeText(w->cxTextName, "一号台");
        TypeText(w->cxTextArea, "一楼");
        // This stores A01 and keeps the window open for the next table, which is still one of T2.
        QTest::mouseClick(w->btnSaveNew, Qt::LeftButton);
        // The second table has seats of its own.
        ReplaceText(w->cxTextCode, "A02");
        TypeText(w->cxTextName, "二号台");
        ClickCheckBox(w->chkCapability);
        EXPECT_TRUE(w->cxCapability->isEnabled());
        // The old number is selected first so that 12 replaces it; otherwise the digits would join
        // those already there.
        w->cxCapability->selectAll();
        QTest::keyClicks(w->cxCapability, "12");
        SaveScreenshot(*w, QStringLiteral("DiningTable.png"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnNewDetail, Qt::LeftButton);
    // The window showed 10, but the row holds -1, the mark for seats taken from the type. Code
    // that reads this column must resolve the mark before it shows or adds up seats.
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTable WHERE Code = 'A01' AND Capability = -1"
                    " AND TableTypeID = 'T2' AND Area = '一楼'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTable WHERE Code = 'A02' AND Capability = 12"), 1);
    clickItem(form->navMaster, 1);
    EXPECT_EQ(form->qmDetailList->ListView()->DataSet()->RecordCount(), 2);
    // The list shows the seats each table has: its type's, or its own.
    QStringList seats;
    // The data set belongs to the form, so the rows are read before the form is deleted.
    const TqmDataSet* listed = form->qmDetailList->ListView()->DataSet();
    for (int row = 0; row < listed->RecordCount(); ++row)
        seats << VarToString(listed->ValueAt(row, "Code")) + ":" +
                     VarToString(listed->ValueAt(row, "Capability"));
    // A01 is stored as -1 and listed with its type's 10; A02 is stored and listed as 12.
    EXPECT_EQ(seats, (QStringList{"A01:10", "A02:12"}));
    SaveScreenshot(*form, QStringLiteral("DiningTableMasterList.png"));
    delete form;

    // Its own code passes the uniqueness check, another table's does not.
    const QString a01 = value("SELECT TableID FROM DiningTable WHERE Code = 'A01'");
    QString hint;
    // The hint is copied out inside the driver because the edit box is gone once LoadEntity
    // returns.
    WhenShown<TfmDiningTable>([&](TfmDiningTable* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑餐台"));
        EXPECT_FALSE(w->chkCapability->isChecked());
        ReplaceText(w->cxTextCode, "A02");
        // The refused save leaves the window open, which is what lets the second attempt below
        // take place.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hint = HintOf(w, w->cxTextCode);
        ReplaceText(w->cxTextCode, "A01");
        // A01 is in the database already, as this very table, so the check has to leave out the
        // row being edited.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmDiningTable>(a01));
    EXPECT_TRUE(hint.startsWith(QStringLiteral("编号重复，已有 "))) << hint.toStdString();
    // A duplicate code is reported at the edit box alone, with no message box.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(DiningTableTest, TheQrPictureNamesTheTableAndAnEmptyCodeHasNone)
{
    session().Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID) VALUES"
                      " ('D1', 'A01', '一号台', 'T1')");
    WhenShown<TfmDiningTable>([&](TfmDiningTable* w) {
        EXPECT_TRUE(w->btnDownload->isEnabled());
        // One click runs both hooks: the file name is asked for and the folder is opened.
        QTest::mouseClick(w->btnDownload, Qt::LeftButton);
        // No code, no picture: nothing of A01 is offered under another name.
        ReplaceText(w->cxTextCode, "");
        // The picture follows the text in the edit box, not the stored code, so it vanishes before
        // anything is saved.
        EXPECT_TRUE(w->QrPicture().isNull());
        EXPECT_FALSE(w->btnDownload->isEnabled());
        EXPECT_TRUE(w->imgQrCode->pixmap().isNull());
        CloseUnsaved(w);
    });
    TqmEntityForm::LoadEntity<TfmDiningTable>("D1");
    // The name is put together from the code and the name of the table, A01 and 一号台.
    EXPECT_EQ(proposedFile, QStringLiteral("二维码(A01-一号台).bmp"));
    EXPECT_EQ(opened, downloads.path());
    QImage saved(QDir(downloads.path()).filePath(proposedFile));
    // The checks below read pixels, so an unreadable file has to end the test here.
    ASSERT_FALSE(saved.isNull());
    // The code fills the top 180 by 180 pixels, and the 40 rows beneath are left for text.
    EXPECT_EQ(saved.size(), QSize(180, 220));
    EXPECT_TRUE(holdsQrCode(saved, QStringLiteral("table:A01")));
    // The counter-check: it shows that the comparison can tell two table codes apart and does not
    // accept just any QR picture.
    EXPECT_FALSE(holdsQrCode(saved, QStringLiteral("table:A02")));
    // The maker's line in its blue.
    bool blue = false;
    // One pixel of the exact colour in the lower right part is enough. The search does not depend
    // on where a platform's font puts the strokes.
    for (int y = 190; y < 220 && !blue; ++y)
        for (int x = 90; x < 180 && !blue; ++x)
            blue = saved.pixelColor(x, y) == QColor(0, 131, 201);
    EXPECT_TRUE(blue);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(DiningTableTest, TablesWithABillAndTypesWithTablesStay)
{
    // The table carries both signs of use, the status DINING and a bill number.
    session().Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus,"
                      " DiningBillID) VALUES ('D1', 'A01', '一号台', 'T1', 'DINING', 'B1')");
    TfmDiningTableMasterList* form = openList();
    answer = QMessageBox::Ok;
    // The type keeps its table.
    clickItem(form->navMaster, 0);
    // No delete prompt is prepared here: the refusal must come before the user is asked to
    // confirm.
    QTest::mouseClick(form->btnDeleteMaster, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTableType WHERE TableTypeID = 'T1' AND"
                    " IsDelete = 0"),
              1);
    ASSERT_EQ(messages.size(), 1);
    // Compared with the function and then with the words themselves, since the first check alone
    // would follow a change of the text unnoticed.
    EXPECT_EQ(messages[0], TfmDiningTableMasterList::TypeHasTablesMessage(QStringLiteral("大厅")));
    EXPECT_EQ(messages[0], QStringLiteral("不能删除\"大厅\"餐台类型，因为餐台类型下还有餐台。\n"
                                          "请删除餐台类型下所有的餐台后，再删除餐台类型！"));

    // The table with an open bill keeps its type and stays on the map.
    WhenShown<TfmDiningTable>([&](TfmDiningTable* w) {
        // The new type is put in by code; the refusal comes at the save and leaves the window
        // open.
        w->qmLookupType->SetEditValue(QStringLiteral("T2"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        CloseUnsaved(w);
    });
    TqmEntityForm::LoadEntity<TfmDiningTable>("D1");
    EXPECT_EQ(value("SELECT TableTypeID FROM DiningTable WHERE TableID = 'D1'"),
              QStringLiteral("T1"));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], TfmDiningTable::TypeChangeInUseMessage());
    // The type is selected again so that the detail list shows its tables. With a single row
    // there, the delete below can only mean D1.
    clickItem(form->navMaster, 0);
    TqmListView* details = form->qmDetailList->ListView();
    ASSERT_EQ(details->DataSet()->RecordCount(), 1);
    QTest::mouseClick(form->btnDeleteDetail, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTable WHERE TableID = 'D1' AND IsDelete = 0"), 1);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[2], TfmDiningTableMasterList::TableInUseMessage());

    // Once free and gone, the type can go too.
    session().Execute("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''");
    // Each call prepares the answer to one prompt, so it is made again before every delete that is
    // expected to ask.
    auto confirm = [] {
        WhenShown<TfmDeletePrompt>(
            [](TfmDeletePrompt* w) { QTest::mouseClick(w->btnOk, Qt::LeftButton); });
    };
    confirm();
    QTest::mouseClick(form->btnDeleteDetail, Qt::LeftButton);
    // Tables are counted by IsDelete, so a row that is merely flagged counts as gone. The type is
    // deleted after its table because it is refused while a live one remains.
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTable WHERE IsDelete = 0"), 0);
    clickItem(form->navMaster, 0);
    confirm();
    QTest::mouseClick(form->btnDeleteMaster, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTableType WHERE TableTypeID = 'T1' AND"
                    " IsDelete = 0"),
              0);
    // Still the three refusals from above: the two deletes that succeeded added no message.
    EXPECT_EQ(messages.size(), 3) << messages.join('|').toStdString();
    delete form;
}

TEST_P(DiningTableTest, ATypeKeepsItsTimedFeeAndRefusesAnEmptyCodeAndName)
{
    session().Execute("INSERT INTO FeeMethod (FeeMethodID, FeeName) VALUES ('F1', '计时')");
    // The timed fee is written straight to the row and the window is never asked to change it, so
    // the check after the save shows whether untouched fields survive.
    session().Execute("UPDATE DiningTableType SET IsTimeFee = 1, DayFeeMethodID = 'F1',"
                      " HolidayFeeMethodID = 'F1' WHERE TableTypeID = 'T1'");
    WhenShown<TfmDiningTableType>([&](TfmDiningTableType* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑餐台类型"));
        ReplaceText(w->cxTextCode, "");
        w->cxTextName->selectAll();
        QTest::keyClick(w->cxTextName, Qt::Key_Delete);
        // One save has to mark both empty boxes, not stop at the first.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_EQ(HintOf(w, w->cxTextCode), QStringLiteral("请录入编号!"));
        EXPECT_EQ(HintOf(w, w->cxTextName), QStringLiteral("请录入名称!"));
        ReplaceText(w->cxTextCode, "01");
        TypeText(w->cxTextName, "大厅A");
        // The fixed fee box opens for input only with its switch on.
        ClickCheckBox(w->chkFixFee);
        EXPECT_TRUE(w->cxFixFee->isEnabled());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmDiningTableType>("T1"));
    // The new name and the fixed fee are stored beside the timed fee and both its methods.
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTableType WHERE TableTypeID = 'T1' AND"
                    " Name = '大厅A' AND IsFixFee = 1 AND IsTimeFee = 1 AND"
                    " DayFeeMethodID = 'F1' AND HolidayFeeMethodID = 'F1'"),
              1);
    // A new type: six seats, no timed fee.
    WhenShown<TfmDiningTableType>([&](TfmDiningTableType* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增餐台类型"));
        EXPECT_EQ(w->cxCapability->value(), 6);
        // The next code after 01 and 02 is proposed by the window.
        EXPECT_EQ(w->cxTextCode->text(), QStringLiteral("03"));
        TypeText(w->cxTextName, "雅座");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    // The result is a text that is empty when nothing was created.
    EXPECT_FALSE(TqmEntityForm::NewEntity<TfmDiningTableType>().isEmpty());
    // Comparing with '' would not match NULL, so a type without a timed fee must store an empty
    // method.
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningTableType WHERE Code = '03' AND Capability = 6"
                    " AND IsTimeFee = 0 AND DayFeeMethodID = ''"),
              1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// TEST_P only defines the tests; without an instantiation the suite would not run on any engine.
QM_INSTANTIATE_BOOK_TESTS(DiningTableTest);
