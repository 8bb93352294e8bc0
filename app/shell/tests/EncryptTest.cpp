// Text encryption with a password: what goes in comes back out, and anything
// else gives an empty text, never an error.
#include "qmEncrypt.h"

#include <QByteArray>
#include <gtest/gtest.h>

using qmEncrypt::DecryptText;
using qmEncrypt::EncryptText;

// The texts cover characters outside Latin-1, a null text, one of 1000 characters and one of
// exactly 16 bytes, the edge case for a cipher that pads to 16-byte blocks.
TEST(Encrypt, RoundTripsEveryText)
{
    for (const QString& text :
         {QStringLiteral("A1b2C3d4E5f6"), QStringLiteral("会员卡密钥：餐厅一号店"), QString(),
          QString(1000, QLatin1Char('x')), QStringLiteral("exactly16bytes!!")}) {
        const QString cipher = EncryptText(text, QStringLiteral("Kq7Lw3Z"));
        // Even the null text must give a cipher text. Decrypting an empty cipher text gives an
        // empty text too, so without this check a failed encryption would pass for that entry.
        ASSERT_FALSE(cipher.isEmpty());
        EXPECT_EQ(DecryptText(cipher, QStringLiteral("Kq7Lw3Z")), text);
    }
}

TEST(Encrypt, TheSameTextEncryptsDifferentlyEachTime)
{
    // A fresh salt and IV each time: equal keys never show as equal texts.
    EXPECT_NE(EncryptText("key", "pw"), EncryptText("key", "pw"));
}

TEST(Encrypt, EveryFailureGivesAnEmptyText)
{
    const QString cipher = EncryptText(QStringLiteral("密钥123"), QStringLiteral("Kq7Lw3Z"));
    QByteArray bytes = QByteArray::fromBase64(cipher.toLatin1());
    QByteArray flippedCipher = bytes;
    // The flip is made on the decoded bytes and encoded again, so the Base64 stays valid and only
    // the content is wrong. XOR with a non-zero mask changes the byte whatever its random value
    // is.
    flippedCipher[40] = char(flippedCipher[40] ^ 0x01);
    QByteArray flippedMac = bytes;
    flippedMac[bytes.size() - 1] = char(flippedMac[bytes.size() - 1] ^ 0x80);

    // Except for the two foreign texts, each case spoils one thing of a good pair; the wrong
    // password differs only in the case of its last letter.
    const struct {
        const char* what;
        QString text;
        QString password;
    } cases[] = {
        {"wrong password", cipher, QStringLiteral("Kq7Lw3z")},
        {"empty password", cipher, QString()},
        {"empty text", QString(), QStringLiteral("Kq7Lw3Z")},
        {"not Base64", QStringLiteral("这不是密文!!"), QStringLiteral("Kq7Lw3Z")},
        {"Base64 of something else", QStringLiteral("aGVsbG8gd29ybGQ="), QStringLiteral("Kq7Lw3Z")},
        {"cipher byte flipped", QString::fromLatin1(flippedCipher.toBase64()),
         QStringLiteral("Kq7Lw3Z")},
        {"MAC byte flipped", QString::fromLatin1(flippedMac.toBase64()), QStringLiteral("Kq7Lw3Z")},
        {"cut short", cipher.left(cipher.size() - 8), QStringLiteral("Kq7Lw3Z")},
        {"a character dropped", cipher.mid(1), QStringLiteral("Kq7Lw3Z")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecryptText(c.text, c.password), QString()) << c.what;
}
