#pragma once
// Typing into date and time boxes.
//
// A date or time box whose whole text is selected (Ctrl+A, a drag over it)
// takes a value typed over it from its first section on: "18:00" typed over
// "10:00" reads 18:00. Qt's box would take the first key for the whole text,
// find it no valid time and drop it, so the old value stayed.
//
// A date typed over a whole date box is read as one text, never section by
// section: Qt's box moves on to the month once four digits fill the year and
// takes the "-" typed next as a move to the day, so "2026-12-16" came out as
// another day. The forms a typed date takes are year, month and day with "-"
// or "/" between them (2026-12-16, 2026/12/16, 2026-1-5) and eight digits
// (20261216); any other text keeps the date the box had and shows the hint
// below the box.
#include <QDate>
#include <QString>

class QDateTimeEdit;

void TqmTypeOverWholeDateTime(QDateTimeEdit* box);

// The day a typed text names in one of the forms above; an invalid date for
// any other text (a day that does not exist included).
QDate TqmParseTypedDate(const QString& text);
// What a box says when a typed text is no date.
QString TqmTypedDateHint();

// Makes a date box (a box showing a date alone) take dates typed over its whole text as above (it
// types over the whole text as TqmTypeOverWholeDateTime does), and into it while it is shown empty
// (its minimum date under a special value text): every date box that takes typed dates reads them
// alike. Typing into one section (the day
// alone, say) stays as Qt's box does it, except that a "-" or "/" typed right after a full section
// has moved on to the next is taken as that move, not as a second one.
void TqmTypeDate(QDateTimeEdit* box);
