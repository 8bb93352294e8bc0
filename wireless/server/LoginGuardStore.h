#pragma once
// What the bound on guessing (TLoginThrottle) knows, kept in the book's
// table LoginGuard, so a restart of the server neither forgets the devices
// the restaurant has seen nor gives a guesser its free checks again.
//
// The throttle measures every interval on the monotonic clock; a record
// carries its times as durations from the moment it was written, with that
// moment as the wall clock, the machine's boot and the time since the boot.
// Read back on the same boot, the time away is measured on the boot clock,
// so a step of the wall clock (by hand, or by the network's time) neither
// shortens a wait or a lock nor makes a pass older; after the machine
// restarted only the wall clock is left, and a time away below nothing
// counts as none (the bound is kept rather than released).
#include "LoginThrottle.h"

#include <QString>

class TLoginGuardStore {
public:
    // The moment a record was written.
    struct TStamp {
        qint64 WallMs = 0; // ms since 1970 (UTC)
        QString BootID;    // the kernel's ID of this boot; empty when unknown
        qint64 BootMs = 0; // ms since the boot, the time suspended included
    };
    static TStamp Now();
    // How long ago from now the stamp was (never less than nothing).
    static qint64 ElapsedMs(const TStamp& then, const TStamp& now);

    // Takes what the book keeps into the throttle (a fresh one, at the
    // server's start). A book that cannot be read leaves it empty: false,
    // the reason in *error.
    static bool Load(TLoginThrottle& throttle, QString* error);
    // Writes what changed in the throttle since the last write, in one
    // transaction of the calling thread's session; throws what the book
    // throws (what did not reach the book is written with the keys' next
    // change).
    static void Save(TLoginThrottle& throttle);
};
