/*
 * Make draws a salt, derives the hash and joins scheme, cost, salt and hash with "$". Verify takes
 * such a text apart with parse, repeats derive with the stored salt and cost, and compares the
 * results. The shared cost setting therefore affects new hashes, not the checking of stored ones.
 * IsHash stops after parse and so avoids the costly derivation.
 */
#include "qmPasswordHash.h"

#include "qmException.h"

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QString kScheme = QStringLiteral("pbkdf2_sha256");
constexpr int kSaltBytes = 16;
// Also the length parse demands and Verify compares: with another value, hashes stored earlier
// would no longer be accepted.
constexpr int kHashBytes = 32;
// A stored cost above this is refused rather than computed: a damaged or
// planted row must not tie up a login for minutes.
constexpr int kMaxIterations = 10000000;

// Atomic, so one thread may change the cost while another makes a hash.
std::atomic<int> g_iterations{TqmPasswordHash::kDefaultIterations};

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    // The UTF-8 bytes are what is hashed; another encoding here would stop stored hashes of
    // non-ASCII passwords from matching.
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), static_cast<int>(utf8.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw TqmException(QStringLiteral("密码加密失败"));
    return out;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString& stored, Parsed* parsed)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Base64 contains no "$", so a well-formed text splits into exactly four parts.
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    parsed->iterations = parts[1].toInt(&ok);
    if (!ok || parsed->iterations < 1 || parsed->iterations > kMaxIterations)
        return false;
    // Without the abort option, stray characters would be skipped and a damaged text could still
    // decode.
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // The salt may have another length than new ones get, but the hash must fill the kHashBytes
    // that Verify reads from it.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != kHashBytes)
        return false;
    parsed->salt = salt.decoded;
    parsed->hash = hash.decoded;
    return true;
}

} // namespace

QString TqmPasswordHash::Make(const QString& password)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw TqmException(QStringLiteral("密码加密失败"));
    // Read once, so the cost written into the text is the one used for the hash, even if
    // SetIterations runs meanwhile.
    const int iterations = Iterations();
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(derive(password, salt, iterations).toBase64()));
}

bool TqmPasswordHash::Verify(const QString& password, const QString& stored)
{
    Parsed p;
    if (!parse(stored, &p))
        return false;
    const QByteArray given = derive(password, p.salt, p.iterations);
    return CRYPTO_memcmp(given.constData(), p.hash.constData(), kHashBytes) == 0;
}

bool TqmPasswordHash::IsHash(const QString& stored)
{
    Parsed p;
    return parse(stored, &p);
}

void TqmPasswordHash::SetIterations(int iterations)
{
    // The same range parse accepts, so Make cannot write a cost that Verify refuses; 0 becomes 1.
    g_iterations = qBound(1, iterations, kMaxIterations);
}

int TqmPasswordHash::Iterations()
{
    return g_iterations;
}
