#pragma once
// The home screen's feedback sounds. Kept apart from the home screen's own
// file: the shell's routines and the table-type strip both name a tab item
// type, and one file cannot see both.
namespace DiningSounds {
// Another station's notification.
void Notify();
// The station reached the ordering server again, or lost it.
void Online();
void Offline();
} // namespace DiningSounds
