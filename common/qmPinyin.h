#pragma once
// Pinyin initials: cashiers find dishes, members, tables and notes by typing
// the first letters of the pinyin of their Chinese names ("宫保鸡丁" is found
// by "GBJD"), and short codes and some book names are made from them.
//
// The initial of a character follows from its GBK (code page 936) code: the
// level-1 characters of GB2312 are ordered by pinyin, so their code alone
// decides; the level-2 characters come from a generated table. No dictionary
// file is needed.
#include <QByteArray>
#include <QString>

// The initials of a text: each Chinese character of GB2312 becomes the
// upper-case letter its pinyin starts with (a blank for the three radicals
// 饣, 礻 and 虍, which have no reading of their own); ASCII characters stay as
// they are, in their places; every other character (full-width letters and
// digits, Chinese punctuation, characters outside GB2312 or GBK) gives nothing.
QString GetPinyin2(const QString& text);

// The same rule on a text already in the GBK code page, byte by byte: a byte
// below A0 is kept, a byte from A0 up starts a two-byte character, and a lone
// last byte is kept as it is. A GBK character whose lead byte lies below A0 is
// taken whole and gives nothing, so it cannot shift the reading of the
// characters after it.
QByteArray GetPinyin2Gbk(const QByteArray& gbk);
