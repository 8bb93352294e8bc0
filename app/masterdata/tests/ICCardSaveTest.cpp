// Topping up member cards through the top-up read and the top-up window, on
// the emulated reader, on both engines: the gift, the bill, the member's
// balance and the card written in one transaction, the slip on a PDF target;
// a card that cannot be written and a commit that fails save nothing and
// leave the card with the book's balance; the card statement.
#include "ICCardSave.h"
#include "CardBook.h"
#include "ICCardBillList.h"
#include "ICCardCashSaveRead.h"
#include "ICCardCheckPassword.h"
#include "Screenshots.h"
#include "TestSeed.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmICCardService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <random>

namespace {

// Tests drive the real windows and then compare three things: the rows in the book, the balance on
// the emulated card, and the messages the user was shown. SetUp gives each test the same start,
// 100.00 both in the book and on the card image, so a later difference comes from the test's own
// top-up. A WhenShown handler has to be registered before the call that opens its window. It
// clicks and types there and copies what it sees into locals, which are mostly checked after that
// call has returned. The static helpers read the book afresh at each call.
class ICCardSaveTest : public CardBookFixture {
protected:
    void SetUp() override
    {
        // A skip in the base SetUp only returns from that function, so without the IsSkipped check
        // the seeding below would still run for a skipped test.
        CardBookFixture::SetUp();
        if (IsSkipped())
            return;
        // Member M1 holds the card 0001.01 with 100.00 on it.
        addCard("C1", "0001.01", "M1");
        // The book and the card image are filled separately and have to agree on code and amount.
        // Changing one of them alone makes the tests start from a mismatch.
        bookTopUp("B1", "C1", "M1", 100);
        IssueCardImage("0001.01", 100);
    }

    static TqmCurrency memberBalance()
    {
        return VarToCurrency(s().ExecQueryScale("SELECT BalanceAmount FROM Member"
                                                " WHERE MemberID = 'M1'"));
    }
    // Leaves out the seeded bill B1, so 0 means that the test itself saved nothing. Bills of any
    // entry type are counted, not just top-ups.
    static int topUps() { return count("SELECT COUNT(*) FROM ICCardBill WHERE ICBillID <> 'B1'"); }
    // Runs a command line tool on the PDF and returns what it prints. pdftotext needs "-" as its
    // output file to write to standard output, while pdfinfo prints there by itself. A tool that
    // is not installed, or that runs longer than 60 seconds, fails the expectation, but the test
    // goes on with whatever text arrived.
    static QString pdfTool(const QString& tool, const QString& pdf)
    {
        QProcess p;
        p.start(tool, tool == u"pdftotext" ? QStringList{pdf, "-"} : QStringList{pdf});
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Returns bare file names, so a caller has to join them to the Pdf folder again before opening
    // one.
    QStringList pdfFiles() const
    {
        return QDir(QDir(TqmAppPaths::PrintSpoolDir()).filePath("Pdf"))
            .entryList({"*.pdf"}, QDir::Files);
    }
};

} // namespace

// With a gift of 10 for each 100 the largest ratio is 110 / 100 = 1.10, so 300 in cash may credit
// up to 330. The bill keeps both figures, and the balances become 100 + 330 = 430.
TEST_P(ICCardSaveTest, CashWithTheGiftIsOneBillOnTheBookAndOnTheCard)
{
    cardSetting("IS_GIFT", "Y");
    cardSetting("GIFT_AMOUNT", "10");
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID) VALUES"
         " ('POS_PRINT', 'IS_POS_PRINTER', 'Y', '_NULL'), ('POS_PRINT', 'POS_PRINTER', 'PDF:收银', "
         "'S1'),"
         " ('POS_PRINT', 'POS_PRINT_WIDTH', '58', 'S1')");

    QString readStatus;
    QString gift;
    QString credited;
    QString refused;
    bool printOffered = false;
    WhenShown<TfmICCardCashSaveRead>([&](TfmICCardCashSaveRead* read) {
        readStatus = read->lblStatus->text();
        EXPECT_TRUE(read->btnOk->isEnabled());
        EXPECT_EQ(read->lblCode->text(), QStringLiteral("0001.01"));
        EXPECT_TRUE(SaveScreenshot(*read, QStringLiteral("ICCardCashSaveRead.png")));
        // This handler is registered inside the read window's handler, before btnOk is clicked,
        // because the top-up window follows that click.
        WhenShown<TfmICCardSave>([&](TfmICCardSave* w) {
            gift = w->lblGift->text();
            printOffered = w->chkPrint->isChecked() && w->chkPrint->isEnabled();
            EXPECT_EQ(w->lblBalance->text(), _CRY + QStringLiteral("100.00"));
            EXPECT_EQ(w->cbPayMethod->currentData().toString(), QStringLiteral("_CASE"));
            // findData gives -1 for data the box does not hold, so this checks that _SAVE_CARD is
            // not offered as a way to pay for a top-up.
            EXPECT_EQ(w->cbPayMethod->findData(QStringLiteral("_SAVE_CARD")), -1);
            QTest::keyClicks(w->edtCash, "300");
            credited = w->edtAmount->text();
            EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ICCardSave.png")));
            // 331 is one more than 300 × 1.10 allows. The refusal leaves the window open, so the
            // same window can then be corrected to exactly 330, which is still accepted.
            replaceText(w->edtAmount, "331");
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            refused = hintOf(w, w->edtAmount);
            replaceText(w->edtAmount, "330");
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
        });
        QTest::mouseClick(read->btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(TfmICCardSave::TopUpMember("M1")) << messages.join('|').toStdString();
    EXPECT_EQ(readStatus, QStringLiteral("已读取充值卡号"));
    EXPECT_EQ(gift, QStringLiteral("充值100元，送10.00元,最大赠送比例1.10"));
    EXPECT_TRUE(printOffered);
    EXPECT_EQ(credited, QStringLiteral("330"));
    EXPECT_EQ(refused, QStringLiteral("实际充值额不能大于最大优惠额330.00"));

    TqmDataSetPtr bill = s().ExecQuery("SELECT * FROM ICCardBill WHERE ICBillID <> 'B1'");
    ASSERT_EQ(bill->RecordCount(), 1);
    EXPECT_EQ(bill->AsString("EntryTypeID"), "ICCARD_SAVE");
    // Amount is what the card gains, gift included. IncomeAmount is only the cash taken, so the
    // gift is the difference, 330 - 300 = 30.
    EXPECT_EQ(bill->AsCurrency("Amount"), TqmCurrency::FromDouble(330));
    EXPECT_EQ(bill->AsCurrency("IncomeAmount"), TqmCurrency::FromDouble(300));
    EXPECT_EQ(bill->AsString("ICCardID"), "C1");
    EXPECT_EQ(bill->AsString("IncomePayMethodID"), "_CASE");
    const QString docNo = bill->AsString("DocNo");
    EXPECT_TRUE(docNo.startsWith("CZ")) << docNo.toStdString();
    EXPECT_EQ(memberBalance(), TqmCurrency::FromDouble(430));
    EXPECT_EQ(cardBalance(), TqmCurrency::FromDouble(430));

    // The slip, printed on the station's PDF target: titled with its
    // number, showing the card and the amounts.
    const QStringList pdfs = pdfFiles();
    // An assertion rather than an expectation, because first() below must not be called on an
    // empty list.
    ASSERT_EQ(pdfs.size(), 1) << messages.join('|').toStdString();
    const QString pdf =
        QDir(QDir(TqmAppPaths::PrintSpoolDir()).filePath("Pdf")).filePath(pdfs.first());
    EXPECT_TRUE(pdfs.first().endsWith(QStringLiteral("_收银.pdf"))) << pdfs.first().toStdString();
    // The first section() keeps what follows the "Title:" label, the second cuts it at the end of
    // that line, and trimmed() drops the padding pdfinfo puts between label and value.
    EXPECT_EQ(pdfTool("pdfinfo", pdf).section("Title:", 1).section('\n', 0, 0).trimmed(),
              QStringLiteral("充值小票") + docNo);
    // All whitespace is removed, since the text extracted from a laid-out slip may be spaced or
    // broken anywhere. The slip masks the start of the card number, so 0001.01 is expected as
    // ****1.01.
    const QString printed = pdfTool("pdftotext", pdf).remove(QRegularExpression("\\s"));
    for (const QString& shown : {QStringLiteral("充值小票"), QStringLiteral("****1.01"),
                                 QStringLiteral("¥330.00"), QStringLiteral("¥430.00")})
        EXPECT_TRUE(printed.contains(shown)) << shown.toStdString() << "\n"
                                             << printed.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// GIFT_AMOUNT stays set here, which shows that IS_GIFT = N alone turns the gift off. The amount
// box is then locked and follows the cash typed, 300 for 300.
TEST_P(ICCardSaveTest, WithoutTheGiftTheCashIsCreditedAsItIs)
{
    cardSetting("IS_GIFT", "N");
    cardSetting("GIFT_AMOUNT", "10");
    QStringList hints;
    WhenShown<TfmICCardSave>([&](TfmICCardSave* w) {
        EXPECT_EQ(w->lblGift->text(), QStringLiteral("无优惠"));
        EXPECT_FALSE(w->edtAmount->isEnabled());
        // This test sets up no slip printer, unlike the gift test, so printing cannot be chosen.
        EXPECT_FALSE(w->chkPrint->isEnabled());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        // Saving with the cash box still empty is refused with the same hint as an amount that is
        // not above 0.
        hints << hintOf(w, w->edtCash);
        QTest::keyClicks(w->edtCash, "300");
        EXPECT_EQ(w->edtAmount->text(), QStringLiteral("300"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    ASSERT_TRUE(TfmICCardSave::TopUpCard("C1")) << messages.join('|').toStdString();
    EXPECT_EQ(hints, QStringList{QStringLiteral("请录入大于0元的充值金额!")});
    EXPECT_EQ(value("SELECT Amount FROM ICCardBill WHERE ICBillID <> 'B1'").toDouble(), 300);
    EXPECT_EQ(cardBalance(), TqmCurrency::FromDouble(400));
}

// Typed top-ups drawn at random, from cents to fourteen digits with up to
// four decimals: the box holds eleven whole digits and two decimals, each
// amount is refused beyond the largest or kept to the cent the window shows,
// and the book and the card hold the model's balance.
TEST_P(ICCardSaveTest, TypedTopUpsAreKeptToTheCentAndNoneBeyondTheLargest)
{
    cardSetting("IS_GIFT", "N");
    const quint64 seed = TestSeed("QM_TOPUP_SEED");
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QM_TOPUP_SEED=" + std::to_string(seed) +
                 " runs it again)");
    // One engine serves every draw, so the order of the draws is part of what a seed reproduces.
    // Adding or moving a draw changes all the amounts after it.
    std::mt19937 random = SeededEngine<std::mt19937>(seed);
    // Draws from 0 to n - 1, so n has to be at least 1.
    const auto below = [&](int n) { return std::uniform_int_distribution<>(0, n - 1)(random); };
    // The model: the cents of the digits the box holds.
    const auto centsOf = [](const std::string& whole, const std::string& decimals) {
        // Decimals are padded with zeros and cut to two, never rounded: "12" and "5" give 1200 +
        // 50 = 1250 cents, and no decimals give 00.
        return std::stoll(whole) * 100 + std::stoll((decimals + "00").substr(0, 2));
    };
    constexpr qint64 kLargestCents = 999999999999; // 9,999,999,999.99
    // What is no figure is refused in words, and never read as another.
    QString noFigure;
    WhenShown<TfmICCardSave>([&](TfmICCardSave* w) {
        // The comma stays in the box as typed and is refused on saving, so 12,5 becomes neither
        // 125 nor 12.5.
        QTest::keyClicks(w->edtCash, "12,5");
        EXPECT_EQ(w->edtCash->text(), QStringLiteral("12,5"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        noFigure = hintOf(w, w->edtCash);
        w->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(TfmICCardSave::TopUpCard("C1"));
    EXPECT_EQ(noFigure, QStringLiteral("“12,5”不是有效的数字，请重新录入！"));
    // The 100.00 from SetUp, in cents. The rounds below share one card, so the balance builds up
    // from here.
    qint64 balanceCents = 10000;
    int saved = 0;
    for (int i = 0; i < 6; ++i) {
        // The first digit is 1 to 9, so a drawn amount is never zero and cannot run into the
        // refusal for an empty or zero amount.
        std::string whole = std::to_string(1 + below(9));
        // About one draw in three gets 9 to 13 further digits, ten to fourteen in all, which lands
        // around the limit. The others get 0 to 3, an everyday amount of up to four digits.
        const int more = below(3) == 0 ? 9 + below(5) : below(4);
        for (int d = 0; d < more; ++d)
            whole += char('0' + below(10));
        std::string decimals;
        for (int d = below(5); d > 0; --d)
            decimals += char('0' + below(10));
        const std::string typed = decimals.empty() ? whole : whole + "." + decimals;
        // The box takes eleven whole digits and two decimals, and says so
        // for a key beyond them.
        const qint64 cents = centsOf(whole.substr(0, 11), decimals.substr(0, 2));
        // Ten whole digits reach at most 9,999,999,999.99, which is still allowed. Eleven or more
        // are always too many: 1234567890123 is held as 12345678901, or 1,234,567,890,100 cents,
        // above the limit.
        const bool refused = cents > kLargestCents;
        SCOPED_TRACE("typed " + typed);
        QString hint;
        WhenShown<TfmICCardSave>([&](TfmICCardSave* w) {
            QTest::keyClicks(w->edtCash, QString::fromStdString(typed));
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            // A saved top-up has closed the window by now. A refused one is still open and has to
            // be cancelled here, or TopUpCard would not return.
            if (w->isVisible()) {
                hint = hintOf(w, w->edtCash);
                w->DataChangeMonitor()->SetChanged(false);
                QTest::mouseClick(w->btnCancel, Qt::LeftButton);
            }
        });
        EXPECT_EQ(TfmICCardSave::TopUpCard("C1"), !refused) << messages.join('|').toStdString();
        if (refused) {
            EXPECT_EQ(hint, QStringLiteral("充值金额超出范围，金额最大为9,999,999,999.99!"));
            continue;
        }
        ++saved;
        balanceCents += cents;
        const TqmDataSetPtr bill =
            s().ExecQuery("SELECT Amount, IncomeAmount FROM ICCardBill WHERE ICBillID <> 'B1'"
                          " ORDER BY DocNo DESC");
        // The row count shows that this round added exactly one bill. The first row is the new one
        // because a later bill has a higher DocNo.
        ASSERT_EQ(bill->RecordCount(), saved);
        bill->First();
        // Raw() counts ten-thousandths, so cents are multiplied by 100: 12.34 is 1234 cents and
        // 123400 raw.
        EXPECT_EQ(bill->AsCurrency("Amount").Raw(), cents * 100);
        EXPECT_EQ(bill->AsCurrency("IncomeAmount").Raw(), cents * 100);
        EXPECT_EQ(memberBalance().Raw(), balanceCents * 100);
        EXPECT_EQ(cardBalance().Raw(), balanceCents * 100);
    }
    EXPECT_EQ(topUps(), saved);
}

TEST_P(ICCardSaveTest, AnotherCardOnTheReaderIsRefusedBeforeThePassword)
{
    // Only the book's code changes. The image on the reader still says 0001.01, so the two no
    // longer match.
    exec("UPDATE ICCard SET Code = '0001.09' WHERE ICCardID = 'C1'");
    QString error;
    WhenShown<TfmICCardSave>([&](TfmICCardSave* w) {
        QTest::keyClicks(w->edtCash, "50");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        error = w->lblError->text();
        EXPECT_EQ(hintOf(w, w->lblCode), QStringLiteral("读取的卡号与充值卡号不匹配，请换卡！"));
        w->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(TfmICCardSave::TopUpCard("C1"));
    EXPECT_EQ(error, QStringLiteral("读取的卡号与充值卡号不匹配，请换卡！"));
    EXPECT_EQ(topUps(), 0);
}

TEST_P(ICCardSaveTest, ACardThatCannotBeWrittenSavesNoBill)
{
    // The card has a password; while the cashier types it, the member takes
    // the card off the reader.
    TICCardService::ChangePassword("C1", "246810");
    QString failure;
    WhenShown<TfmICCardSave>([&](TfmICCardSave* w) {
        QTest::keyClicks(w->edtCash, "50");
        // Registered before btnSave is clicked, because the password window opens while that click
        // is still being handled.
        WhenShown<TfmICCardCheckPassword>([&](TfmICCardCheckPassword* check) {
            // The image file stands for the card on the reader. Removing it only once the password
            // window is open means the card is there when saving starts and gone when it is to be
            // written.
            QFile::remove(image);
            QTest::keyClicks(check->edtPassword, "246810");
            QTest::keyClick(check->edtPassword, Qt::Key_Return);
        });
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        // The window stays open with its save button enabled, so the cashier can put the card back
        // and try again.
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->btnSave->isEnabled());
        // value(0) gives an empty string when no message came, so the comparison below fails
        // instead of the access going out of range.
        failure = messages.value(0);
        w->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(TfmICCardSave::TopUpCard("C1"));
    EXPECT_EQ(failure,
              QStringLiteral("写卡失败,") + GetRfErrorText(1) + QStringLiteral("错误号:1"));
    EXPECT_EQ(topUps(), 0);
    EXPECT_EQ(memberBalance(), TqmCurrency::FromDouble(100));
}

TEST_P(ICCardSaveTest, ACommitThatFailsAfterTheCardWritePutsTheBookBalanceBack)
{
    // The book refuses the top-up only at its commit, after the card was
    // written.
    if (engine() == TestEngine::PostgreSQL) {
        // A trigger DEFERRABLE INITIALLY DEFERRED runs at commit, not at the insert. An ordinary
        // trigger would fail the insert itself and never reach the case tested here.
        exec("CREATE FUNCTION RefuseAtCommit() RETURNS trigger AS"
             " $$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$ LANGUAGE plpgsql");
        exec("CREATE CONSTRAINT TRIGGER ICCardBillRefuse AFTER INSERT ON ICCardBill"
             " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION RefuseAtCommit()");
    } else {
        exec("PRAGMA foreign_keys = ON");
        exec("CREATE TABLE CommitGuard (Missing TEXT REFERENCES NoSuchTable (ID)"
             " DEFERRABLE INITIALLY DEFERRED)");
        exec("CREATE TABLE NoSuchTable (ID TEXT PRIMARY KEY)");
        // NoSuchTable stays empty, so each new bill adds a CommitGuard row without a parent. The
        // deferred key lets the insert pass and makes the commit fail.
        exec("CREATE TRIGGER ICCardBillRefuse AFTER INSERT ON ICCardBill"
             " BEGIN INSERT INTO CommitGuard (Missing) VALUES ('none'); END");
    }
    bool stayedOpen = false;
    WhenShown<TfmICCardSave>([&](TfmICCardSave* w) {
        QTest::keyClicks(w->edtCash, "50");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        stayedOpen = w->isVisible();
        w->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(TfmICCardSave::TopUpCard("C1"));
    // The setting belongs to the connection, not to the tables made above, so it is switched back
    // before the book is used further.
    if (engine() == TestEngine::SQLite)
        exec("PRAGMA foreign_keys = OFF");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(topUps(), 0);
    EXPECT_EQ(memberBalance(), TqmCurrency::FromDouble(100));
    // The card was written with 150.00 and set back to what the book holds.
    EXPECT_EQ(cardBalance(), TqmCurrency::FromDouble(100));
}

TEST_P(ICCardSaveTest, TheCardStatementListsTopUpsAndPaymentsWithTheBalance)
{
    // Both payments are booked as ICCARD_BILL. The entry type of the dining bill they point to
    // decides whether the statement calls them 餐台消费 or 快餐消费.
    exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID) VALUES"
         " ('D1', 'XF0001', 'DINING_BILL', 'CHECKOUT_STATUS'),"
         " ('D2', 'KC0001', 'DINING_SHORT_ORDER', 'CHECKOUT_STATUS')");
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('WX', '03', '微信')");
    // Payments are stored as positive amounts with an empty DocNo. The statement shows them as
    // negative and takes the number from the dining bill, so 30 for D1 is listed as -30.00 under
    // XF0001.
    exec("INSERT INTO ICCardBill (ICBillID, DocNo, ICCardID, MemberID, EntryTypeID, BillID,"
         " DocDate, Amount, IncomeAmount, IncomePayMethodID, Notes) VALUES"
         " ('B2', '', 'C1', 'M1', 'ICCARD_BILL', 'D1', :D2, 30, 0, '', ''),"
         " ('B3', '', 'C1', 'M1', 'ICCARD_BILL', 'D2', :D3, 12.5, 0, '', ''),"
         " ('B4', 'CZ0004', 'C1', 'M1', 'ICCARD_SAVE', '', :D4, 220, 200, 'WX', '满减')",
         TqmParameters()
             .Add("D2", QDateTime(QDate(2026, 12, 2), QTime(19, 0)))
             .Add("D3", QDateTime(QDate(2026, 12, 3), QTime(12, 15)))
             .Add("D4", QDateTime(QDate(2026, 12, 4), QTime(9, 5))));
    QStringList rows;
    QString header;
    QString balance;
    WhenShown<TfmICCardBillList>([&](TfmICCardBillList* w) {
        header = w->lblHeader->text();
        balance = w->lblBalance->text();
        // The cells are read as display text through the model, so formatting is checked too. An
        // empty last column leaves a trailing bar in the joined row.
        const QAbstractItemModel* m = w->grid->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            rows << cells.join('|');
        }
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ICCardBillList.png")));
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TfmICCardBillList::LoadList("M1");
    EXPECT_EQ(header, QStringLiteral("充值卡消费记录 会员:0001-张三"));
    // 100 - 30 - 12.50 + 220 = 277.50, the seeded top-up included.
    EXPECT_EQ(balance, QStringLiteral("卡余额:") + _CRY + QStringLiteral("277.50"));
    EXPECT_EQ(rows,
              (QStringList{
                  "2026-12-01 12:00|0001.01|充值卡(IC实卡)|充值|现金|CZB1|100.00|100.00|",
                  "2026-12-02 19:00|0001.01|充值卡(IC实卡)|餐台消费||XF0001|-30.00|0.00|",
                  "2026-12-03 12:15|0001.01|充值卡(IC实卡)|快餐消费||KC0001|-12.50|0.00|",
                  "2026-12-04 09:05|0001.01|充值卡(IC实卡)|充值|微信|CZ0004|220.00|200.00|满减"}));
}

// TEST_P only defines a pattern; without this line none of the tests above would run.
QM_INSTANTIATE_BOOK_TESTS(ICCardSaveTest);
