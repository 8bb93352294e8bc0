#pragma once
// Named input parameters of one query. SQL names them ":Name"; names match
// without regard to letter case, and a name the SQL does not use is skipped.
#include "qmFunc.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct TqmParameter {
    QString Name;
    TqmFieldType DataType = TqmFieldType::Unknown;
    QVariant Value;
};

// The value as it is bound: converted to the parameter's DataType when one is
// declared (see VarToFieldType).
inline QVariant TqmParameterValue(const TqmParameter& p)
{
    return p.DataType == TqmFieldType::Unknown ? p.Value : VarToFieldType(p.Value, p.DataType);
}

class TqmParameters {
public:
    static TqmParameters NewParameters() { return TqmParameters(); }

    TqmParameter& AddParameter(const QString& name, TqmFieldType dataType, const QVariant& value)
    {
        m_items.append(TqmParameter{name, dataType, value});
        return m_items.last();
    }
    // Shorthand for the common case: the type follows the value.
    TqmParameters& Add(const QString& name, const QVariant& value)
    {
        AddParameter(name, TqmFieldType::Unknown, value);
        return *this;
    }

    // Binds each value of an IN list as a parameter of its own (prefix0,
    // prefix1, ...) and returns their placeholders ":prefix0, :prefix1".
    QString AddList(const QString& prefix, const QStringList& values)
    {
        QStringList names;
        names.reserve(values.size());
        for (int i = 0; i < values.size(); ++i) {
            const QString name = prefix + QString::number(i);
            AddParameter(name, TqmFieldType::String, values.at(i));
            names.append(QLatin1Char(':') + name);
        }
        return names.join(QStringLiteral(", "));
    }

    int Count() const { return static_cast<int>(m_items.size()); }
    const TqmParameter& GetItem(int index) const { return m_items.at(index); }
    void SetItem(int index, const TqmParameter& item) { m_items[index] = item; }

    // The parameter of that name (letter case ignored), or nothing.
    const TqmParameter* Find(const QString& name) const
    {
        for (const TqmParameter& p : m_items)
            if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &p;
        return nullptr;
    }

private:
    QList<TqmParameter> m_items;
};
