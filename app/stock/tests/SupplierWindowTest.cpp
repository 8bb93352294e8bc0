// The supplier editor and its contacts on a book of each engine: one usual
// contact per supplier, a name of its own, a short code from the name.
#include "EventLoopWaits.h"
#include "Screenshots.h"
#include "StockBook.h"
#include "Supplier.h"
#include "SupplierContact.h"
#include "SupplierMasterList.h"
#include "SupplierType.h"
#include "qmClosePrompt.h"
#include "qmList.h"
#include "qmLookupComboBox.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Each test runs on a book that already holds one supplier: the first test's new supplier is
// proposed S02, and the second ends with three suppliers after adding two. The tests drive the
// real windows with keys and clicks, then read the tables to see what was saved.
class SupplierWindowTest : public StockBookFixture {
protected:
    // Adds a contact through the contact editor.
    static void addContact(TfmSupplier* form, const QString& name, bool usual)
    {
        // The callback is set up before the click that opens the editor, because the click returns
        // only once the editor is closed. Set up after it, nothing would fill in and close the
        // window.
        WhenShown<TfmSupplierContact>(
            [name, usual](TfmSupplierContact* c) {
                typeText(c->cxTextContact, name);
                QTest::keyClicks(c->cxTextMobile, "139");
                // A click toggles the box, and the editor may already have ticked it, as it does
                // for a first contact. Clicking only on a difference gives the wanted state from
                // either start.
                if (c->cxCheckNormal->isChecked() != usual)
                    c->cxCheckNormal->click();
                EXPECT_EQ(c->cxCheckNormal->isChecked(), usual);
                QTest::mouseClick(c->btnOK, Qt::LeftButton);
            },
            form);
        QTest::mouseClick(form->btnNewContact, Qt::LeftButton);
    }
};

TEST_P(SupplierWindowTest, OneUsualContactAndANameOfItsOwn)
{
    // Set at the very end of the callback, so a callback that never ran or left early is noticed
    // after the window has closed.
    bool checked = false;
    WhenShown<TfmSupplier>(
        [&](TfmSupplier* form) {
            EXPECT_EQ(form->lblTitle->text(), "新增供应商");
            EXPECT_EQ(form->cxTextCode->text(), "S02");
            form->activateWindow();
            // Focus moves between fields only in the active window, and the short code depends on
            // the name losing focus.
            EXPECT_TRUE(QTest::qWaitForWindowActive(form));
            form->cxTextName->setFocus();
            typeText(form->cxTextName, "丰收粮行");
            // Leaving the name fills the short code with its initials.
            form->cxTextNotes->setFocus();
            // The code takes the first pinyin letter of each character, with the last one read as
            // xing: feng, shou, liang, xing give FSLX.
            EXPECT_EQ(form->cxTextShortCode->text(), "FSLX");
            pick(form->qmLookupType, form->qmLookupType->LineEdit(), "01");

            // A new contact, proposed as the usual one, closed by Esc
            // before anything is typed goes without asking.
            bool shown = false;
            // Collects the text of any closing prompt, so a failure shows what was asked; it is
            // expected to stay empty.
            QStringList asked;
            WhenShown<TfmSupplierContact>(
                [&](TfmSupplierContact* c) {
                    shown = true;
                    EXPECT_TRUE(c->cxCheckNormal->isChecked());
                    // Should a prompt appear after all, it is answered here, so the test fails on
                    // the collected text instead of waiting on an open window.
                    WhenShown<TfmClosePrompt>(
                        [&](TfmClosePrompt* prompt) {
                            asked << prompt->cxlbTip->text();
                            prompt->done(TfmClosePrompt::mrClose);
                        },
                        c);
                    QTest::keyClick(c->cxTextContact, Qt::Key_Escape);
                },
                form);
            QTest::mouseClick(form->btnNewContact, Qt::LeftButton);
            EXPECT_TRUE(shown);
            EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
            EXPECT_EQ(form->cxGridContacts->rowCount(), 0);

            // The first contact is proposed as the usual one; the second,
            // made usual, takes the mark from it.
            addContact(form, "王五", true);
            addContact(form, "赵六", true);
            // Stops before the cells of row 1 are read, since item() returns null for a row that
            // does not exist.
            ASSERT_EQ(form->cxGridContacts->rowCount(), 2);
            EXPECT_EQ(form->cxGridContacts->item(0, 4)->checkState(), Qt::Unchecked);
            EXPECT_EQ(form->cxGridContacts->item(1, 4)->checkState(), Qt::Checked);

            // The name is another supplier's.
            QTest::mouseClick(form->btnSave, Qt::LeftButton);
            // The refused save leaves the editor open with its two contacts, and the same window
            // is saved again below under another name.
            EXPECT_EQ(controlHint(form->ValidateHint(), form->cxTextName),
                      "供应商名称重复，已有 名称:丰收粮行");
            form->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form));
            form->cxTextName->setFocus();
            form->cxTextName->selectAll();
            typeText(form->cxTextName, "四季蔬菜");
            form->cxTextNotes->setFocus();
            // The short code follows the second name too, although it already held FSLX from the
            // first.
            EXPECT_EQ(form->cxTextShortCode->text(), "SJSC");
            SaveScreenshot(*form, "TfmSupplier.png");
            QTest::mouseClick(form->btnSave, Qt::LeftButton);
            checked = true;
        },
        nullptr);
    TqmEntityForm::NewEntity<TfmSupplier>();
    // A failed ASSERT inside the callback leaves only the callback, so this check is what ends the
    // test before the database is read.
    ASSERT_TRUE(checked);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const QString id = scalar("SELECT SupplierID FROM Supplier WHERE Name = '四季蔬菜'").toString();
    ASSERT_FALSE(id.isEmpty());
    // Both contacts were entered before the supplier had been saved, and one save was refused in
    // between; they must be stored once each under the new ID.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SupplierContact WHERE SupplierID = :ID",
                     TqmParameters().Add("ID", id))
                  .toInt(),
              2);
    EXPECT_EQ(scalar("SELECT Contact FROM SupplierContact WHERE SupplierID = :ID AND IsNormal = 1",
                     TqmParameters().Add("ID", id))
                  .toString(),
              "赵六");
    // The query above reads a single value and would not reveal a second marked row, so the marked
    // rows are counted as well.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SupplierContact WHERE SupplierID = :ID AND IsNormal = 1",
                     TqmParameters().Add("ID", id))
                  .toInt(),
              1);
}

TEST_P(SupplierWindowTest, TheListKeepsTypesAndSuppliersAndANewSupplierKeepsItsType)
{
    TfmSupplierMasterList* form = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(form));
    form->LoadMasterDetail();
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->windowTitle(), "供应商");
    // An item view takes its mouse events on the viewport, and visualItemRect is in viewport
    // coordinates. The row must exist, as item() gives null otherwise.
    auto clickItem = [](QListWidget* nav, int row) {
        QTest::mouseClick(nav->viewport(), Qt::LeftButton, {},
                          nav->visualItemRect(nav->item(row)).center());
    };

    // A new type takes the code after the last; a code taken is refused.
    WhenShown<TfmSupplierType>([&](TfmSupplierType* w) {
        EXPECT_EQ(w->lblTitle->text(), "新增供应商类别");
        EXPECT_EQ(w->cxTextCode->text(), "02");
        w->cxTextCode->selectAll();
        QTest::keyClicks(w->cxTextCode, "01");
        typeText(w->cxTextName, "蔬菜");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_EQ(controlHint(w->ValidateHint(), w->cxTextCode), "编号重复，已有 编号:01");
        w->cxTextCode->selectAll();
        QTest::keyClicks(w->cxTextCode, "02");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnNewMaster, Qt::LeftButton);
    QCoreApplication::processEvents(); // the saved type's message
    const QString type =
        scalar("SELECT SupplierTypeID FROM SupplierType WHERE Code = '02'").toString();
    ASSERT_FALSE(type.isEmpty());
    // The book's own type and the new one; row 1, clicked below, is the new one.
    ASSERT_EQ(form->navMaster->count(), 2);

    // Two suppliers of the chosen type with "保存并新增(&N)": the type stays.
    clickItem(form->navMaster, 1);
    WhenShown<TfmSupplier>([&](TfmSupplier* w) {
        // The lookup's value is the type's ID, not the code 02 shown to the user.
        EXPECT_EQ(VarToString(w->qmLookupType->EditValue()), type);
        typeText(w->cxTextName, "青青菜园");
        QTest::mouseClick(w->btnSaveNew, Qt::LeftButton);
        // The same window goes on to the next supplier: the name is emptied while the type stays.
        EXPECT_TRUE(w->cxTextName->text().isEmpty());
        EXPECT_EQ(VarToString(w->qmLookupType->EditValue()), type);
        typeText(w->cxTextName, "绿野农庄");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnNewDetail, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Supplier WHERE SupplierTypeID = :T",
                     TqmParameters().Add("T", type))
                  .toInt(),
              2);
    // The type lists its own suppliers, "全部供应商" all of them.
    clickItem(form->navMaster, 1);
    EXPECT_EQ(form->qmDetailList->ListView()->DataSet()->RecordCount(), 2);
    clickItem(form->navView, 0);
    // The two suppliers just added plus the one the book started with.
    EXPECT_EQ(form->qmDetailList->ListView()->DataSet()->RecordCount(), 3);
    SaveScreenshot(*form, "TfmSupplierMasterList.png");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // "关闭" ends the list.
    EXPECT_EQ(form->btnClose->text(), "关闭");
    // Closing may destroy the form, and a QPointer turns null when that happens, where the plain
    // pointer would dangle.
    QPointer<TfmSupplierMasterList> open(form);
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    QM_TRY_VERIFY(!open || !open->isVisible());
    // Frees a form that was only hidden; if it is already gone the pointer is null and the delete
    // does nothing.
    delete open.data();
}

} // namespace

// TEST_P bodies run only for the parameters a suite is instantiated with, so the name here must
// match the fixture class.
QM_INSTANTIATE_BOOK_TESTS(SupplierWindowTest);
