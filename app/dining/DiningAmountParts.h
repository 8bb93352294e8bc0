#pragma once
// What the money windows of the front desk (checkout, its dialogs, quick
// service) are built of alike: read-only amount boxes, the number keypad
// whose "_NUM_10", "_NUM_50" and "_NUM_100" keys add to the amount typed,
// and the member box with its columns.
#include <QString>

class QLineEdit;
class QWidget;
class TqmLookupComboBox;
class TqmTouchKeyboard2;

// A read-only amount, right-aligned, at least height pixels high; the
// finger never lands in it.
QLineEdit* AmountBox(const QString& name, QWidget* parent, int height = 40);
// The keypad of layout "Number" typing into edit.
TqmTouchKeyboard2* AmountKeypad(const QString& name, QLineEdit* edit, QWidget* parent);
// The member box's list: 会员, 等级 and 手机, typing searching the hidden
// pinyin column; keyed by MemberID.
void SetMemberListColumns(TqmLookupComboBox* box);
