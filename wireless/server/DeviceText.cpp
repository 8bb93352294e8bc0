#include "DeviceText.h"

#include "ServerBase.h"

qsizetype DeviceTextLength(const QString& text)
{
    qsizetype length = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --length;
    return length;
}

bool HasForbiddenCharacters(const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.category() == QChar::Other_Control)
            return true;
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

QString DeviceTextProblem(const QString& text, const TDeviceText& rule, const QString& prefix,
                          const QString& retry)
{
    const QString name = QString::fromUtf8(rule.Name);
    // The length first: a long text is not walked for its characters.
    if (text.size() > rule.MaxLength && DeviceTextLength(text) > rule.MaxLength)
        return prefix + name + QStringLiteral("太长：") + name +
               QStringLiteral("最多%1个字，请删减后重新").arg(rule.MaxLength) + retry +
               QStringLiteral("！");
    if (HasForbiddenCharacters(text))
        return prefix + name + QStringLiteral("含有不能保存的控制字符，请删除后重新") + retry +
               QStringLiteral("！");
    return QString();
}

QString DeviceTextsProblem(const QJsonObject& object, std::initializer_list<TDeviceText> rules,
                           const QString& prefix, const QString& retry)
{
    for (const TDeviceText& rule : rules) {
        const QString problem =
            DeviceTextProblem(JsonStr(object, QLatin1String(rule.Key)), rule, prefix, retry);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}
