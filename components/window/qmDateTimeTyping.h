#pragma once
// A date or time box whose whole text is selected (Ctrl+A, a drag over it)
// takes a value typed over it from its first section on: "18:00" typed over
// "10:00" reads 18:00. Qt's box would take the first key for the whole text,
// find it no valid time and drop it, so the old value stayed.
class QDateTimeEdit;

void TqmTypeOverWholeDateTime(QDateTimeEdit* box);
