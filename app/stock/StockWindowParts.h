#pragma once
// Small pieces the stock windows share: the boxes of the supplier windows.
#include <QString>

class QLineEdit;
class QWidget;

namespace StockParts {

// A one-line box of the supplier windows, named for the tests.
QLineEdit* LineEdit(QWidget* parent, const char* name);

} // namespace StockParts
