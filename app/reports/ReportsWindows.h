#pragma once
// The windows of this area register here how the window manager makes them
// by class name; the program registers them all with one call at start-up
// (a static library drops registrations nobody references).

// Registers every window class of the area; calling it again is harmless.
void RegisterReportsWindows();
