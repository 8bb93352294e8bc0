#pragma once
// Text boxes take at most what the book's column holds. PostgreSQL refuses a
// longer text when the row is saved, with the statement in its error, and
// SQLite keeps it whole: stopping the box at the column's length makes both
// engines keep the same text and the save never fails on it. A pasted text
// is cut at the limit; what was typed before stays.
#include <QString>

#include <initializer_list>
#include <utility>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

// A key or a paste the limit turns away is said beside the box
// (TqmTextLimitMessage) rather than dropped unsaid.
void TqmLimitText(QLineEdit* box, int maxChars);
void TqmLimitText(QPlainTextEdit* box, int maxChars);
QString TqmTextLimitMessage(int maxChars);

// A name (a "Name" or "LoginName" column: what the windows show of an
// operator, a table, a dish, a member) is held to the operator's name
// column's length (TqmNameChars where that declares none either) where its
// own column declares none, so no name a window takes is longer than the
// longest the book declares.
constexpr int TqmNameChars = 50;
bool TqmIsNameColumn(const QString& column);

// The limit of the column of the open book (TqmSession::TextColumnLength);
// a column without a length (a name's aside), or a book that cannot be
// asked, sets none.
void TqmLimitTextToColumn(QLineEdit* box, const QString& table, const QString& column);
void TqmLimitTextToColumn(QPlainTextEdit* box, const QString& table, const QString& column);

// Each box (a QLineEdit, a QPlainTextEdit, or a box holding a line edit such
// as an editable combo box) limited to the column of the table named beside
// it, as TqmLimitTextToColumn does, and named with it in its property
// TqmColumnProperty ("Table.Column"). An editor lists every text box it
// writes.
inline constexpr const char* TqmColumnProperty = "qmColumn";
void TqmLimitTextsToColumns(const QString& table,
                            std::initializer_list<std::pair<QWidget*, QString>> boxes);
