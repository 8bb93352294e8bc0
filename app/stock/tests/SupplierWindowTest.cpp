// The supplier editor and its contacts on a book of each engine: one usual
// contact per supplier, a name of its own, a short code from the name.
#include "Screenshots.h"
#include "StockBook.h"
#include "Supplier.h"
#include "qmLookupComboBox.h"

#include <QCheckBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class SupplierWindowTest : public StockBookFixture {
protected:
    // Adds a contact through the contact editor.
    static void addContact(TfmSupplier* form, const QString& name, bool usual)
    {
        WhenShown<TfmSupplierContact>(
            [name, usual](TfmSupplierContact* c) {
                typeText(c->cxTextContact, name);
                QTest::keyClicks(c->cxTextMobile, "139");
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
    bool checked = false;
    WhenShown<TfmSupplier>(
        [&](TfmSupplier* form) {
            EXPECT_EQ(form->lblTitle->text(), "新增供应商");
            EXPECT_EQ(form->cxTextCode->text(), "S02");
            form->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form));
            form->cxTextName->setFocus();
            typeText(form->cxTextName, "丰收粮行");
            // Leaving the name fills the short code with its initials.
            form->cxTextNotes->setFocus();
            EXPECT_EQ(form->cxTextShortCode->text(), "FSLX");
            pick(form->qmLookupType, form->qmLookupType->LineEdit(), "01");

            // The first contact is proposed as the usual one; the second,
            // made usual, takes the mark from it.
            addContact(form, "王五", true);
            addContact(form, "赵六", true);
            ASSERT_EQ(form->cxGridContacts->rowCount(), 2);
            EXPECT_EQ(form->cxGridContacts->item(0, 4)->checkState(), Qt::Unchecked);
            EXPECT_EQ(form->cxGridContacts->item(1, 4)->checkState(), Qt::Checked);

            // The name is another supplier's.
            QTest::mouseClick(form->btnSave, Qt::LeftButton);
            EXPECT_EQ(controlHint(form->ValidateHint(), form->cxTextName),
                      "供应商名称重复，已有 名称:丰收粮行");
            form->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form));
            form->cxTextName->setFocus();
            form->cxTextName->selectAll();
            typeText(form->cxTextName, "四季蔬菜");
            form->cxTextNotes->setFocus();
            EXPECT_EQ(form->cxTextShortCode->text(), "SJSC");
            SaveScreenshot(*form, "TfmSupplier.png");
            QTest::mouseClick(form->btnSave, Qt::LeftButton);
            checked = true;
        },
        nullptr);
    TqmEntityForm::NewEntity<TfmSupplier>();
    ASSERT_TRUE(checked);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const QString id = scalar("SELECT SupplierID FROM Supplier WHERE Name = '四季蔬菜'").toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SupplierContact WHERE SupplierID = :ID",
                     TqmParameters().Add("ID", id))
                  .toInt(),
              2);
    EXPECT_EQ(scalar("SELECT Contact FROM SupplierContact WHERE SupplierID = :ID AND IsNormal = 1",
                     TqmParameters().Add("ID", id))
                  .toString(),
              "赵六");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SupplierContact WHERE SupplierID = :ID AND IsNormal = 1",
                     TqmParameters().Add("ID", id))
                  .toInt(),
              1);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(SupplierWindowTest);
