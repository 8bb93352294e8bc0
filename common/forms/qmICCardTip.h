#pragma once
// The message a card operation's status gives the user.
#include <QString>

class QWidget;

// Shows GetRfErrorText(code) through the windows' message hook, over parent
// (the main window when none is given).
void ShowRfErrorTip(int code, QWidget* parent = nullptr);
