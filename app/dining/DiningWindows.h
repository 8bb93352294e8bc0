#pragma once
// The front-of-house windows register here how the window manager makes
// them by class name, so windows open one another by name (the cashier home
// opens the order and checkout windows that way) and the program registers
// them all with one call at start-up. A static library drops registrations
// made by static initialisers nobody references, hence the explicit call.

// Registers every front-of-house window class; calling it again is harmless.
void RegisterDiningWindows();

// The instance sign and class name of the cashier home screen, opened once
// at start-up when it is registered.
inline constexpr const char* DiningHomeWindowName = "TfmDiningHome";
