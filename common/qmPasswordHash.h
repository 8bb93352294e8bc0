#pragma once
// Salted PBKDF2-HMAC-SHA256 hashes of passwords, as the book stores them.
//
// The stored text is "pbkdf2_sha256$<iterations>$<salt>$<hash>" (salt and hash
// in Base64), so a hash keeps working when the cost of new hashes is raised.
// A password is never stored, logged or shown in the clear; only a hash made
// here is.
#include <QString>

class TqmPasswordHash {
public:
    // The cost of new hashes: what current advice asks of PBKDF2-HMAC-SHA256.
    static constexpr int kDefaultIterations = 600000;

    // A new hash of the password, with a fresh random salt.
    static QString Make(const QString& password);
    // Whether the password matches a stored hash, compared in constant time.
    // Text that is no hash of this kind (an empty column included) matches
    // nothing.
    static bool Verify(const QString& password, const QString& stored);
    // Whether the text has the form of a hash made here.
    static bool IsHash(const QString& stored);

    // The cost of new hashes. Test programs lower it, since they make
    // thousands of books; the programs keep the default.
    static void SetIterations(int iterations);
    static int Iterations();
};
