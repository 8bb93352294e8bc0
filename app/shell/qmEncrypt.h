#pragma once
// Text encryption with a password, for secrets the book keeps in its settings
// (the member-card key of the station settings).
//
// The stored text is Base64 of: a format byte (1), a random 16-byte salt, a
// random 16-byte IV, the AES-128-CBC cipher text of the UTF-8 plain text
// (PKCS#7 padding) and an HMAC-SHA256 over everything before it. The AES key
// (16 bytes) and the HMAC key (32 bytes) are the 48 bytes PBKDF2-HMAC-SHA256
// draws from the password and the salt in kPbkdf2Iterations rounds. The MAC
// is checked before anything is decrypted, so a wrong password or a damaged
// text is always refused, never turned into a garbage key.
//
// Neither routine raises: every failure gives an empty text.
#include <QString>

class TqmAppEnv;

namespace qmEncrypt {

constexpr int kPbkdf2Iterations = 20000;

// The Base64 text of plaintext under password; empty when anything fails.
QString EncryptText(const QString& plaintext, const QString& password);
// The plain text; empty for a wrong password, a damaged, empty or
// non-Base64 text.
QString DecryptText(const QString& cipherTextBase64, const QString& password);

// The password the member-card key is stored under: [ICCard] CardKeyPassword
// of App.ini. Every station of a book must use the same one, so a station
// whose App.ini has none uses the value every station was shipped with.
QString CardKeyPassword(const TqmAppEnv& env);
// That shipped value.
QString DefaultCardKeyPassword();

} // namespace qmEncrypt
