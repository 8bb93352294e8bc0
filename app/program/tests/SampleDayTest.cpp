// An owner's first day on the sample restaurant a first start makes, on both
// engines, with nothing set up beforehand: the administrator gives half the
// bill off.
#include "../../../components/tests/WhenShown.h"
#include "DiningBillDiscount.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(19, 0));

// What the sample restaurant holds.
const QString kAdmin = QStringLiteral("10000");
const QString kStock = QStringLiteral("101");
const QString kDepartment = QStringLiteral("101");

TqmCurrency money(double value)
{
    return TqmCurrency::FromDouble(value);
}

TqmSession& s()
{
    return *TqmSession::GetSession();
}

} // namespace

class SampleDayTest : public SampleBookFixture {
protected:
    void SetUp() override
    {
        SampleBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_posSite = env->LocalPosSiteID;
        m_shift = env->WorkShiftID;
        m_user = env->UserLoginID;
        // The station the first login makes, selling from the sample's room.
        s().Execute("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID)"
                    " VALUES ('PS1', '01', '收银台', :D, :S)",
                    TqmParameters().Add("D", kDepartment).Add("S", kStock));
        env->LocalPosSiteID = "PS1";
        env->WorkShiftID = "SH1";
        env->UserLoginID = kAdmin;
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin(kAdmin);
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
            TqmAppEnv* env = TqmAppEnv::getAppEnv();
            env->LocalPosSiteID = m_posSite;
            env->WorkShiftID = m_shift;
            env->UserLoginID = m_user;
        }
        TqmClock::Release();
        SampleBookFixture::TearDown();
    }

    QStringList m_messages;
    QObject m_watch;

private:
    QString m_posSite;
    QString m_shift;
    QString m_user;
};

// The administrator gives half of a 70.00 bill off, as an amount and as a
// rate, in the checkout's allowance dialog.
TEST_P(SampleDayTest, TheAdministratorGivesHalfTheBillOff)
{
    struct Case {
        const char* method;
        const char* typed;
    };
    for (const Case& c : {Case{"AMOUNT", "35"}, Case{"RATE", "5"}}) {
        QString hint;
        WhenShown<TfmDiningBillDiscount>(
            [&](TfmDiningBillDiscount* d) {
                QTest::mouseClick(d->MethodButton(c.method), Qt::LeftButton);
                QLineEdit* value = d->ValueEdit();
                value->setFocus();
                value->selectAll();
                QTest::keyClicks(value, c.typed);
                d->MemoBox()->lineEdit()->setFocus();
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral("开业酬宾"));
                QApplication::sendEvent(d->MemoBox()->lineEdit(), &commit);
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                if (d->isVisible()) {
                    hint = "refused";
                    d->reject();
                }
            },
            &m_watch);
        TAllDiscountInfo info;
        TfmDiningBillDiscount dialog;
        EXPECT_TRUE(dialog.Load(money(70), info)) << c.method << " " << hint.toStdString();
        EXPECT_EQ(info.DiscountAmount, money(35)) << c.method;
        EXPECT_EQ(info.DiscountOperatorID, kAdmin) << c.method;
    }
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(SampleDayTest);
