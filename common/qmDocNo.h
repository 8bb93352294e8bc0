#pragma once
// A document number as the book keeps and compares it. A number typed with a
// Chinese input method in full-width mode ("XS20261216００３４"), pasted with a
// no-break or zero-width space, or restored from a backup that held one,
// looks like a number the book holds while its text differs: kept as typed,
// it would be neither found by the check nor counted as a serial, and the next
// drawn number would be the one it looks like. Every number that reaches the
// book goes through this one form: compatibility characters as their plain
// kin (NFKC: full-width digits and letters as ASCII), and no blank or format
// character (spaces of every width, no-break and zero-width spaces, joiners,
// direction marks, the byte order mark) nor any character that shows as
// nothing (Unicode's default ignorables: variation selectors, the combining
// grapheme joiner, Hangul fillers, tags; and the Braille blank) anywhere in
// it. The book registers the same rule as its SQL function NormalDocNo on
// both engines.
#include <QString>

// The number in the book's form.
QString TqmNormalDocNo(const QString& docNo);

// Whether a character is one the book's form drops.
bool TqmDocNoDropsCharacter(char32_t c);

// Why a number in the book's form cannot be a document's number, in the
// system's words; empty when it can. A number is something (not only blanks)
// and holds no control character and no code point that is no character.
QString TqmDocNoRefusal(const QString& normalDocNo);
