#include "StockWindowParts.h"

#include <QLineEdit>

namespace StockParts {

TqmCurrency MoneyOf(const QString& text)
{
    return TqmCurrency::Parse(text).value_or(TqmCurrency());
}

void InsertSorted(QStringList& ids, const QString& id)
{
    if (ids.contains(id))
        return;
    ids.append(id);
    ids.sort();
}

QLineEdit* LineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumHeight(36);
    return e;
}

} // namespace StockParts
