#pragma once
// The buttons of the small back-office dialogs (member cards, points): the
// size of a finger, and never pressed by Enter, which belongs to the edits
// and to the card readers.
#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class QWidget;

QPushButton* NewDialogButton(const QString& caption, const QString& objectName, QWidget* parent);
// The buttons in a row, to the right.
QHBoxLayout* NewDialogButtonRow(std::initializer_list<QPushButton*> buttons);
