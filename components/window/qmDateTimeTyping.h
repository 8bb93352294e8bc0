#pragma once
// A date or time box whose whole text is selected (Ctrl+A, a drag over it)
// takes a value typed over it from its first section on: "18:00" typed over
// "10:00" reads 18:00. Qt's box would take the first key for the whole text,
// find it no valid time and drop it, so the old value stayed.
class QDateEdit;
class QDateTimeEdit;

void TqmTypeOverWholeDateTime(QDateTimeEdit* box);

// A date box shown empty (its minimum date with a special value text) takes a
// date typed into it as well: the first key starts from today's date, whole
// and typed over from the first section. Qt's box kept the keys as text it
// could not read and stayed at its empty value. Includes the type-over above.
void TqmTypeIntoEmptyDate(QDateEdit* box);
