#include "StockWindowParts.h"

#include <QLineEdit>

namespace StockParts {

QLineEdit* LineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumHeight(36);
    return e;
}

} // namespace StockParts
