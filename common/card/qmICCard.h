#pragma once
// Member cards: contactless cards of the sector-and-block kind (16 sectors of
// 4 blocks of 16 bytes, each sector guarded by a key A and a key B). A card
// carries two values in sector 4: the card code, which links it to its row in
// the book, and the stored balance.
#include <QByteArray>
#include <QString>

// ---------------------------------------------------------------------------
// The card key
//
// Key A of sector 4 on every issued card: 6 bytes of single-byte text, set by
// the main program after login from the book's card settings and kept for the
// life of the process. Until then it is empty, and an issued card refuses
// every read and write. It is a secret: nothing logs it or shows it.

// Keeps a copy of key; callable from any thread.
void SetIssueCardPass(const QString& key);
// The key as last set; empty before the first call.
QString GetIssueCardPass();
