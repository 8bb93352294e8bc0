/*
 * Encrypts and decrypts settings texts with OpenSSL and picks the password for the member-card
 * key. EncryptText draws a salt and an IV, derives two keys, encrypts and then signs the whole;
 * DecryptText walks the same layout backwards, checking shape and signature before it decrypts.
 * Both go through deriveKeys, mac and aes, so a change in one of these alters both directions at
 * once. No state is kept between calls: the keys are derived anew each time from the password and
 * the salt carried in the text.
 */
#include "qmEncrypt.h"

#include "qmAppEnv.h"
#include "qmException.h"
#include "qmIniFile.h"

#include <QByteArray>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace {

// DecryptText refuses any other first byte. The sizes below and the iteration count are not
// recorded in the text, so changing one makes texts already stored unreadable.
constexpr char kFormat = 1;
constexpr int kSaltSize = 16;
constexpr int kIvSize = 16;
constexpr int kAesKeySize = 16;
constexpr int kMacKeySize = 32;
constexpr int kMacSize = 32;
constexpr int kBlockSize = 16;

// The destructor wipes the keys on every return path; OPENSSL_cleanse is used because a plain
// memset before the end of life may be optimised away. Keep the members plain arrays, since the
// wipe covers only the struct's own bytes.
struct TKeys {
    unsigned char aes[kAesKeySize];
    unsigned char mac[kMacKeySize];
    ~TKeys() { OPENSSL_cleanse(this, sizeof(*this)); }
};

// Bytes 0 to 15 of the output become the AES key and bytes 16 to 47 the MAC key. On false the keys
// are left unset and must not be used.
bool deriveKeys(const QString& password, const unsigned char* salt, TKeys& keys)
{
    const QByteArray secret = password.toUtf8();
    unsigned char out[kAesKeySize + kMacKeySize];
    const bool ok =
        PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), salt, kSaltSize,
                          qmEncrypt::kPbkdf2Iterations, EVP_sha256(), int(sizeof(out)), out) == 1;
    if (ok) {
        std::memcpy(keys.aes, out, kAesKeySize);
        std::memcpy(keys.mac, out + kAesKeySize, kMacKeySize);
    }
    OPENSSL_cleanse(out, sizeof(out));
    return ok;
}

// The buffer at out must hold kMacSize bytes.
bool mac(const TKeys& keys, const QByteArray& data, unsigned char* out)
{
    unsigned int size = 0;
    return HMAC(EVP_sha256(), keys.mac, kMacKeySize,
                reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out,
                &size) != nullptr &&
           size == kMacSize;
}

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128-CBC with PKCS#7 padding; false when OpenSSL refuses (a bad padding
// on decryption).
bool aes(bool encrypt, const TKeys& keys, const unsigned char* iv, const QByteArray& in,
         QByteArray& out)
{
    TCipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keys.aes, iv,
                                  encrypt ? 1 : 0) != 1)
        return false;
    // Padding adds 1 to 16 bytes, so one extra block is enough: 5 bytes in give 16 out, 16 give
    // 32. The size is cut to what was really written at the end.
    out.resize(in.size() + kBlockSize);
    int written = 0;
    int last = 0;
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), dest, &written,
                         reinterpret_cast<const unsigned char*>(in.constData()),
                         int(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), dest + written, &last) != 1) {
        // Decryption may have written part of the plain text before the final step fails, so it is
        // zeroed before the buffer is dropped.
        out.fill('\0');
        out.clear();
        return false;
    }
    out.resize(written + last);
    return true;
}

} // namespace

namespace qmEncrypt {

QString EncryptText(const QString& plaintext, const QString& password)
{
    unsigned char salt[kSaltSize];
    unsigned char iv[kIvSize];
    // Fresh for each call, so the same text under the same password encrypts differently every
    // time; stored texts cannot be compared to see whether their contents match.
    if (RAND_bytes(salt, kSaltSize) != 1 || RAND_bytes(iv, kIvSize) != 1)
        return QString();
    TKeys keys;
    if (!deriveKeys(password, salt, keys))
        return QString();
    QByteArray cipher;
    if (!aes(true, keys, iv, plaintext.toUtf8(), cipher))
        return QString();
    QByteArray data;
    data.append(kFormat);
    data.append(reinterpret_cast<const char*>(salt), kSaltSize);
    data.append(reinterpret_cast<const char*>(iv), kIvSize);
    data.append(cipher);
    unsigned char tag[kMacSize];
    // The tag is taken before it is appended, so it covers format, salt, IV and cipher text. For
    // "abc" that is 1 + 16 + 16 + 16 = 49 bytes; with the tag 81, or 108 Base64 characters.
    if (!mac(keys, data, tag))
        return QString();
    data.append(reinterpret_cast<const char*>(tag), kMacSize);
    return QString::fromLatin1(data.toBase64());
}

QString DecryptText(const QString& cipherTextBase64, const QString& password)
{
    const QByteArray text = cipherTextBase64.trimmed().toLatin1();
    // By default Qt skips characters that are not Base64; this option makes them an error.
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    const QByteArray& data = *decoded;
    constexpr int head = 1 + kSaltSize + kIvSize;
    // Signed on purpose: an empty input gives -65 and fails the minimum below instead of wrapping
    // round. 81 bytes give 16 and pass; 80 give 15 and are refused.
    const qsizetype cipherSize = data.size() - head - kMacSize;
    if (data.isEmpty() || data.at(0) != kFormat || cipherSize < kBlockSize ||
        cipherSize % kBlockSize != 0)
        return QString();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    TKeys keys;
    if (!deriveKeys(password, bytes + 1, keys))
        return QString();
    unsigned char tag[kMacSize];
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // tell how much of a tag was right.
    if (!mac(keys, data.left(data.size() - kMacSize), tag) ||
        CRYPTO_memcmp(tag, bytes + data.size() - kMacSize, kMacSize) != 0)
        return QString();
    QByteArray plain;
    if (!aes(false, keys, bytes + 1 + kSaltSize, data.mid(head, cipherSize), plain))
        return QString();
    // An encrypted empty text also comes back empty, so the result alone does not tell it from a
    // failure.
    return QString::fromUtf8(plain);
}

QString DefaultCardKeyPassword()
{
    return QStringLiteral("Kq7Lw3Z");
}

QString CardKeyPassword(const TqmAppEnv& env)
{
    // A settings file that raises TqmException is treated like one without the value.
    try {
        const QString value = env.GetAppIniFile()->ReadString(
            QStringLiteral("ICCard"), QStringLiteral("CardKeyPassword"), QString());
        return value.isEmpty() ? DefaultCardKeyPassword() : value;
    } catch (const TqmException&) {
        return DefaultCardKeyPassword();
    }
}

} // namespace qmEncrypt
