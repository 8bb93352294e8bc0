#pragma once

#include <QtGlobal>

// A TCP port nothing listens on, for a server a test starts by its number.
// The ports the system hands out for port 0 come from the range it also takes
// the local ports of outgoing connections from, so a connection made by a test
// running beside this one can take such a port before the server binds it.
// This one is drawn at random outside that range and checked free on every
// address.
quint16 TestFreePort();
