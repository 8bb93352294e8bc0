// Every window of the program's registry that takes a typed document number
// (a box that writes a DocNo column), found by the sweep itself: a number
// typed there that only looks like one the book holds (full-width digits,
// blanks, no-break and zero-width spaces, another letter case), or like the
// number a station's new bill was just given, is refused on the number box
// and saved nowhere; one that looks like no number is saved in the book's
// form. A window the sweep cannot drive fails, named.
#include "StockBook.h"
#include "StockWindows.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDocNo.h"
#include "qmTextLimit.h"

#include <QPushButton>
#include <memory>

namespace {

// The box of a window that writes a document number, and the table it
// writes; none when the window takes no typed number.
struct NumberBox {
    QLineEdit* Box = nullptr;
    QString Table;
};

NumberBox numberBoxOf(QWidget* window)
{
    for (QLineEdit* box : window->findChildren<QLineEdit*>()) {
        const QString column = box->property(TqmColumnProperty).toString();
        if (column.section(QLatin1Char('.'), 1)
                    .compare(QLatin1String("DocNo"), Qt::CaseInsensitive) == 0 &&
            !box->isReadOnly())
            return {box, column.section(QLatin1Char('.'), 0, 0)};
    }
    return {};
}

// The button that saves what the window holds and keeps it open.
QPushButton* saveButtonOf(QWidget* window)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->objectName() == QLatin1String("btnSave") ||
            button->text().startsWith(QStringLiteral("保存(&S)")))
            return button;
    return nullptr;
}

// Full-width digits, a no-break space after the letters, a zero-width
// space before the end, the letters in lower case: the number as a
// Chinese input method in full-width mode and a paste may give it.
QString lookAlike(const QString& number)
{
    QString text;
    for (const QChar c : number)
        text += c.isDigit() ? QChar(0xff10 + c.digitValue()) : c.toLower();
    text.insert(2, QChar(0x00a0));
    text.insert(text.size() - 1, QChar(0x200b));
    return text;
}

} // namespace

class DocNumberBoxTest : public StockBookFixture {};

TEST_P(DocNumberBoxTest, EveryWindowTakingATypedNumberRefusesALookAlikeOfOneTheBookHoldsOrGave)
{
    RegisterStockWindows();
    const QDate day = TqmClock::Now().date();
    // A bill holds one number; a station was given the next one for a bill
    // it has not saved yet.
    session().Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, EntryTypeID)"
                      " VALUES ('B1', :No, :At, 'DINING_BILL')",
                      TqmParameters()
                          .Add("No", "XS" + day.toString("yyyyMMdd") + "0007")
                          .Add("At", QDateTime(day, QTime(9, 0))));
    const QString held = "XS" + day.toString("yyyyMMdd") + "0007";
    const QString given = TCommonService::NewEntryDocNoSerial("DINING_BILL", day);
    ASSERT_EQ(given, "XS" + day.toString("yyyyMMdd") + "0008");

    QStringList reached;
    for (const QString& formClass : TqmWindows::RegisteredFormClasses()) {
        // A look at the window's controls before it is opened as a window.
        std::unique_ptr<TqmChildForm> probe(TqmWindows::MakeFormOfClass(formClass));
        if (!probe || numberBoxOf(probe.get()).Box == nullptr)
            continue;
        const bool listed = qobject_cast<TfmEntryListForm*>(probe.get()) != nullptr;
        const bool entry = qobject_cast<TqmEntryForm*>(probe.get()) != nullptr;
        probe.reset();
        SCOPED_TRACE(formClass.toStdString());
        if (!listed && !entry) {
            ADD_FAILURE() << formClass.toStdString() << " takes a number but opens no document";
            continue;
        }
        messages.clear();
        if (listed)
            TfmEntryListForm::NewEntity(formClass);
        else
            TqmEntryForm::NewEntity(formClass);
        TqmEntityForm* form = nullptr;
        for (TqmChildForm* w : TqmWindows::GetWindows().Windows())
            if (QString::fromLatin1(w->metaObject()->className()) == formClass)
                form = qobject_cast<TqmEntityForm*>(w);
        if (!form) {
            ADD_FAILURE() << formClass.toStdString()
                          << " did not open: " << messages.join('|').toStdString();
            continue;
        }
        const NumberBox number = numberBoxOf(form);
        QPushButton* save = saveButtonOf(form);
        if (!number.Box || !save) {
            ADD_FAILURE() << formClass.toStdString() << " shows no number box or no save button";
            continue;
        }
        const auto count = [&](const QString& docNo) {
            return scalar(QString("SELECT COUNT(*) FROM %1 WHERE DocNo = :No").arg(number.Table),
                          TqmParameters().Add("No", docNo))
                .toInt();
        };
        for (const QString& taken : {held, given}) {
            SCOPED_TRACE(taken.toStdString());
            number.Box->setFocus();
            number.Box->selectAll();
            typeText(number.Box, lookAlike(taken));
            QTest::mouseClick(save, Qt::LeftButton);
            const QString hint = controlHint(form->ValidateHint(), number.Box);
            const bool refused =
                hint.startsWith(QStringLiteral("单据编号重复，已有 单据编号:") + taken) ||
                std::any_of(messages.begin(), messages.end(), [&](const QString& m) {
                    return m.contains(QStringLiteral("单据编号重复，已有 单据编号:") + taken);
                });
            EXPECT_TRUE(refused) << "hint: " << hint.toStdString()
                                 << " messages: " << messages.join('|').toStdString();
            EXPECT_EQ(count(taken), 0) << number.Table.toStdString() << " took it";
            messages.clear();
        }
        reached << formClass;
        form->DataChangeMonitor()->SetChanged(false);
        form->close();
    }
    // The windows of every kind of stock document, of supplier payments and
    // of cost adjustments take typed numbers.
    EXPECT_GE(reached.size(), 8) << reached.join(' ').toStdString();
    EXPECT_TRUE(reached.contains("TfmCostAdjust")) << reached.join(' ').toStdString();
    EXPECT_TRUE(reached.contains("TfmPayment")) << reached.join(' ').toStdString();
}

// A number typed that looks like no number the book holds is saved in the
// book's form, and shown so.
TEST_P(DocNumberBoxTest, ATypedNumberIsSavedAndShownInTheBooksForm)
{
    TfmReceive* form = enterReceipt({{"大米", "1"}});
    ASSERT_NE(form, nullptr);
    form->cxTextCode->setFocus();
    form->cxTextCode->selectAll();
    typeText(form->cxTextCode, lookAlike("RK20260211"));
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    ASSERT_FALSE(form->EntityID().isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(scalar("SELECT DocNo FROM Receive WHERE ReceiveID = :ID",
                     TqmParameters().Add("ID", form->EntityID()))
                  .toString(),
              "rk20260211");
    EXPECT_EQ(form->cxTextCode->text(), "rk20260211");
}

QM_INSTANTIATE_BOOK_TESTS(DocNumberBoxTest);
