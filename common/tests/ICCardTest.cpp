#include "qmCardReader.h"
#include "qmCurrency.h"
#include "qmEmulatedCardReader.h"
#include "qmICCard.h"
#include "qmICCardTip.h"
#include "qmIniFile.h"
#include "qmPcscCardReader.h"
#include "qmWindows.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <cmath>

namespace {

const QByteArray kFactoryKey = QByteArray::fromHex("FFFFFFFFFFFF");
const QString kCardKey = QStringLiteral("K3y!9z");

// Puts the process-wide card key back as it was, so the cases stay apart.
class CardKeyGuard {
public:
    CardKeyGuard()
        : m_saved(GetIssueCardPass())
    {
    }
    ~CardKeyGuard() { SetIssueCardPass(m_saved); }
    CardKeyGuard(const CardKeyGuard&) = delete;
    CardKeyGuard& operator=(const CardKeyGuard&) = delete;

private:
    QString m_saved;
};

// A station whose reader is a card image in a folder of its own, holding a
// card fresh from the factory, and whose card key is kCardKey.
class ICCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(EmulatedCardReader::WriteBlankCard(image, QByteArray("\x11\x22\x33\x44", 4),
                                                       kFactoryKey));
        UseImage(image);
        SetIssueCardPass(kCardKey);
    }
    void TearDown() override { UseImage(QString()); }

    static void UseImage(const QString& file, const QString& factoryKey = QString())
    {
        TqmCardReaderSettings settings;
        settings.Reader = TqmCardReaderSettings::Kind::Emulated;
        settings.CardImage = file;
        if (!factoryKey.isEmpty())
            settings.FactoryKey = factoryKey;
        SetCardReaderSettings(settings);
    }

    QByteArray Card() const
    {
        QFile file(image);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray Block(int block) const { return Card().mid(block * 16, 16); }

    // Issues the card and writes its code and balance.
    void Issue(const QString& code, double balance = 0)
    {
        ASSERT_EQ(SetDefaultPassword(), 0);
        ASSERT_EQ(SetICCardCode(code), 0);
        ASSERT_EQ(SetBalanceAmount(TqmCurrency::FromDouble(balance)), 0);
    }

    CardKeyGuard keyGuard;
    QTemporaryDir dir;
    QString image = dir.filePath(QStringLiteral("card.mfd"));
};

TEST(ICCardKeyTest, KeySetOnOneThreadIsReadOnAnother)
{
    CardKeyGuard guard;
    std::unique_ptr<QThread> setter(
        QThread::create([] { SetIssueCardPass(QStringLiteral("K3y!9z")); }));
    setter->start();
    ASSERT_TRUE(setter->wait());
    EXPECT_EQ(GetIssueCardPass(), QStringLiteral("K3y!9z"));

    SetIssueCardPass(QString());
    EXPECT_TRUE(GetIssueCardPass().isEmpty());
}

TEST_F(ICCardTest, IssuedCardHoldsCodeAndBalanceInSectorFour)
{
    Issue(QStringLiteral("M0001234"), 1234.5678);

    QString code;
    EXPECT_EQ(GetICCardCode(code), 0);
    EXPECT_EQ(code, QStringLiteral("M0001234"));
    TqmCurrency balance;
    EXPECT_EQ(GetBalanceAmount(balance), 0);
    EXPECT_EQ(balance, TqmCurrency::FromRaw(12345678));

    // The bytes other programs and older stations read from the card.
    EXPECT_EQ(Block(16), QByteArray("M0001234") + QByteArray(8, '\0'));
    QByteArray amount(16, '\0');
    qToLittleEndian<double>(1234.5678, amount.data());
    EXPECT_EQ(Block(18), amount);
    const QByteArray key = kCardKey.toLatin1();
    EXPECT_EQ(Block(19), key + QByteArray("\xFF\x07\x80\x00", 4) + key);
    // The other sectors keep the factory key.
    EXPECT_EQ(Block(23), kFactoryKey + QByteArray("\xFF\x07\x80\x69", 4) + kFactoryKey);

    EXPECT_EQ(SetBalanceAmount(TqmCurrency::FromRaw(-5000)), 0);
    EXPECT_EQ(GetBalanceAmount(balance), 0);
    EXPECT_EQ(balance, TqmCurrency::FromRaw(-5000));
}

TEST_F(ICCardTest, CodesUpToTheBlockFitAndLongerOnesAreRefused)
{
    ASSERT_EQ(SetDefaultPassword(), 0);
    struct Case {
        QString code;
        int status;
    };
    const Case cases[] = {
        {QStringLiteral("1234567890123456"), 0}, // fills the block, no zero byte
        {QStringLiteral("会员卡01"), 0},         // 8 bytes of GBK
        {QStringLiteral(""), 0},
        {QStringLiteral("12345678901234567"), -50},
        {QStringLiteral("会员卡会员卡会员卡"), -50}, // 18 bytes of GBK
    };
    ASSERT_EQ(SetICCardCode(QStringLiteral("BEFORE")), 0);
    QString written = QStringLiteral("BEFORE");
    for (const Case& c : cases) {
        EXPECT_EQ(SetICCardCode(c.code), c.status) << c.code.toStdString();
        if (c.status == 0)
            written = c.code;
        QString code = QStringLiteral("stale");
        EXPECT_EQ(GetICCardCode(code), 0);
        // A refused code leaves the card as it was: never a cut-off code.
        EXPECT_EQ(code, written) << c.code.toStdString();
    }
    EXPECT_EQ(GetRfErrorText(-50), QStringLiteral("长度错误"));
}

TEST_F(ICCardTest, CardCodeIsGbkOnTheCard)
{
    Issue(QStringLiteral("会员卡01"));
    QStringEncoder gbk("GBK");
    ASSERT_TRUE(gbk.isValid());
    const QByteArray bytes = gbk.encode(QStringLiteral("会员卡01"));
    EXPECT_EQ(Block(16), bytes + QByteArray(16 - bytes.size(), '\0'));
}

TEST_F(ICCardTest, CheckInsertCardTellsSameOtherAndUnreadable)
{
    Issue(QStringLiteral("C100"));
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C100")), 0);
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C101")), 1);
    EXPECT_EQ(CheckInsertCard(QStringLiteral("c100")), 1);

    // A key the card does not answer to: unreadable, not another card.
    SetIssueCardPass(QStringLiteral("other1"));
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C100")), 2);
    SetIssueCardPass(kCardKey);
    // No key this station can use: said as such, not as a card unread.
    SetIssueCardPass(QString(), CardKeyUnreadableText());
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C100")), TqmCardStatus::NoCardKey);
    SetIssueCardPass(kCardKey);

    ASSERT_TRUE(QFile::remove(image));
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C100")), 2);
    UseImage(QString());
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C100")), 2);
}

TEST_F(ICCardTest, SetDefaultPasswordIssuesNewCardsAndRepeatsOnIssuedOnes)
{
    // Not yet issued: the card key does not open it.
    QString code;
    EXPECT_EQ(GetICCardCode(code), 10);

    Issue(QStringLiteral("C200"), 50);
    const QByteArray issued = Card();
    // Issued before: the factory key fails, the card key opens it, and the
    // same trailer is written again; the data stay.
    EXPECT_EQ(SetDefaultPassword(), 0);
    EXPECT_EQ(Card(), issued);
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C200")), 0);

    // A card issued under another key is left alone.
    SetIssueCardPass(QStringLiteral("other1"));
    EXPECT_EQ(SetDefaultPassword(), 10);
    EXPECT_EQ(Card(), issued);
}

TEST_F(ICCardTest, WithoutCardKeyNoCardIsLockedOrRead)
{
    const QByteArray blank = Card();
    SetIssueCardPass(QString());
    // Issuing now would lock the card with a key nobody has.
    EXPECT_EQ(SetDefaultPassword(), TqmCardStatus::NoCardKey);
    EXPECT_EQ(Card(), blank);
    EXPECT_TRUE(GetRfErrorText(TqmCardStatus::NoCardKey).startsWith("没有设置制卡密码"));

    SetIssueCardPass(kCardKey);
    Issue(QStringLiteral("C300"));
    const QByteArray issued = Card();
    SetIssueCardPass(QString());
    QString code;
    EXPECT_EQ(GetICCardCode(code), TqmCardStatus::NoCardKey);
    EXPECT_TRUE(code.isEmpty());
    // A key longer than six bytes would have to be cut: it opens nothing.
    SetIssueCardPass(QStringLiteral("K3y!9zX"));
    EXPECT_EQ(GetICCardCode(code), TqmCardStatus::NoCardKey);
    EXPECT_TRUE(GetRfErrorText(TqmCardStatus::NoCardKey).startsWith("制卡密码超过6个字节"));
    // A key the station could not decrypt: every read and write says so,
    // and the card is not touched.
    SetIssueCardPass(QString(), CardKeyUnreadableText());
    TqmCurrency balance;
    EXPECT_EQ(GetBalanceAmount(balance), TqmCardStatus::NoCardKey);
    EXPECT_EQ(SetBalanceAmount(TqmCurrency::FromDouble(5)), TqmCardStatus::NoCardKey);
    EXPECT_EQ(SetICCardCode(QStringLiteral("C301")), TqmCardStatus::NoCardKey);
    EXPECT_EQ(GetRfErrorText(TqmCardStatus::NoCardKey), CardKeyUnreadableText());
    EXPECT_EQ(Card(), issued);
    // A key set anew is used again, and the reason is gone with it.
    SetIssueCardPass(kCardKey);
    EXPECT_EQ(GetICCardCode(code), 0);
    EXPECT_EQ(code, QStringLiteral("C300"));
}

TEST_F(ICCardTest, FactoryKeyComesFromTheSettings)
{
    const QByteArray otherFactory = QByteArray::fromHex("A0A1A2A3A4A5");
    ASSERT_TRUE(
        EmulatedCardReader::WriteBlankCard(image, QByteArray("\x01\x02\x03\x04", 4), otherFactory));
    EXPECT_EQ(SetDefaultPassword(), 10);
    UseImage(image, QStringLiteral("a0a1a2a3a4a5"));
    EXPECT_EQ(SetDefaultPassword(), 0);
    EXPECT_EQ(SetICCardCode(QStringLiteral("C400")), 0);
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C400")), 0);
    // A factory key that is not 12 hexadecimal digits opens no card.
    UseImage(image, QStringLiteral("A0A1A2A3A4"));
    EXPECT_EQ(SetDefaultPassword(), 10);
}

TEST_F(ICCardTest, FailedReadLeavesBalanceAtZero)
{
    Issue(QStringLiteral("C500"), 88);
    TqmCurrency balance = TqmCurrency::FromRaw(1);
    SetIssueCardPass(QStringLiteral("other1"));
    EXPECT_EQ(GetBalanceAmount(balance), 10);
    EXPECT_TRUE(balance.IsZero());
    SetIssueCardPass(kCardKey);

    // A balance block that holds no amount is not taken for one.
    for (double bad : {std::nan(""), HUGE_VAL, 1e300}) {
        QByteArray card = Card();
        qToLittleEndian<double>(bad, card.data() + 18 * 16);
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(card);
        file.close();
        balance = TqmCurrency::FromRaw(1);
        EXPECT_EQ(GetBalanceAmount(balance), -49) << bad;
        EXPECT_TRUE(balance.IsZero());
    }

    ASSERT_TRUE(QFile::remove(image));
    balance = TqmCurrency::FromRaw(1);
    EXPECT_EQ(GetBalanceAmount(balance), 1);
    EXPECT_TRUE(balance.IsZero());
    EXPECT_EQ(GetRfErrorText(1), QStringLiteral("没找到IC卡"));
}

TEST_F(ICCardTest, ReaderThatDoesNotOpen)
{
    EXPECT_TRUE(IsReadyDevice());
    EXPECT_EQ(RFBeep(), 0);

    UseImage(QString());
    EXPECT_FALSE(IsReadyDevice());
    EXPECT_EQ(RFBeep(), -17);
    EXPECT_EQ(SetDefaultPassword(), -17);
    QString code;
    EXPECT_EQ(GetICCardCode(code), -32);
    EXPECT_EQ(GetRfErrorText(-17), QStringLiteral("通讯超时"));
    EXPECT_EQ(GetRfErrorText(-32), QStringLiteral("打开通信口失败"));
    EXPECT_EQ(GetRfErrorText(0), QString());
    EXPECT_EQ(GetRfErrorText(7), QString());
}

TEST_F(ICCardTest, ErrorTipShowsTheStatusText)
{
    QStringList shown;
    TqmWindows::GetWindows().SetShowMessageHook(
        [&](QWidget*, const QString& text) { shown << text; });
    ShowRfErrorTip(15);
    TqmWindows::GetWindows().SetShowMessageHook({});
    EXPECT_EQ(shown, QStringList{QStringLiteral("写失败")});
}

TEST(ICCardSettingsTest, ReaderIsChosenInAppIni)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("App.ini"));
    TqmCardReaderSettings settings = TqmCardReaderSettings::Read(TqmIniFile(ini));
    EXPECT_EQ(settings.Reader, TqmCardReaderSettings::Kind::Pcsc);
    EXPECT_EQ(settings.FactoryKey, QStringLiteral("FFFFFFFFFFFF"));

    TqmIniFile file(ini);
    file.WriteString("ICCard", "Reader", "emulated");
    file.WriteString("ICCard", "CardImage", "Cards/member.mfd");
    file.WriteString("ICCard", "FactoryKey", "A0A1A2A3A4A5");
    settings = TqmCardReaderSettings::Read(TqmIniFile(ini));
    EXPECT_EQ(settings.Reader, TqmCardReaderSettings::Kind::Emulated);
    EXPECT_EQ(settings.CardImage, dir.filePath(QStringLiteral("Cards/member.mfd")));
    EXPECT_EQ(settings.FactoryKey, QStringLiteral("A0A1A2A3A4A5"));
    EXPECT_NE(dynamic_cast<EmulatedCardReader*>(CreateCardReader(settings).get()), nullptr);
}

// No reader is attached here, and the PC/SC service may or may not run: both
// must come out as "no reader", quickly and without a crash.
TEST(PcscCardReaderTest, NoReaderIsReportedCleanly)
{
    QStringList names{QStringLiteral("stale")};
    const int listed = PcscCardReader::ListReaders(names);
    if (listed == 0)
        GTEST_SKIP() << "a card reader is attached: " << names.join(", ").toStdString();
    EXPECT_EQ(listed, -32);
    EXPECT_TRUE(names.isEmpty());

    PcscCardReader reader;
    EXPECT_EQ(reader.Open(), -32);
    QByteArray serial;
    EXPECT_NE(reader.SelectCard(serial), 0);
    reader.Close();
    reader.Close();

    CardKeyGuard guard;
    SetIssueCardPass(kCardKey);
    SetCardReaderSettings(TqmCardReaderSettings());
    EXPECT_FALSE(IsReadyDevice());
    EXPECT_EQ(RFBeep(), -17);
    QString code;
    EXPECT_EQ(GetICCardCode(code), -32);
    EXPECT_EQ(CheckInsertCard(QStringLiteral("C1")), 2);
}

} // namespace
