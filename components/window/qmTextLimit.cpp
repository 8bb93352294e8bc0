#include "qmTextLimit.h"

#include "qmException.h"
#include "qmSession.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace {

int columnLength(const QString& table, const QString& column)
{
    try {
        TqmSession* session = TqmSession::GetSession();
        const int declared = session->TextColumnLength(table, column);
        if (declared > 0 || !TqmIsNameColumn(column))
            return declared;
        const int operatorName =
            session->TextColumnLength(QStringLiteral("UserLogin"), QStringLiteral("Name"));
        return operatorName > 0 ? operatorName : TqmNameChars;
    } catch (const TqmException&) {
        return 0;
    }
}

} // namespace

bool TqmIsNameColumn(const QString& column)
{
    return column.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("LoginName"), Qt::CaseInsensitive) == 0;
}

void TqmLimitText(QLineEdit* box, int maxChars)
{
    if (box && maxChars > 0)
        box->setMaxLength(maxChars);
}

void TqmLimitText(QPlainTextEdit* box, int maxChars)
{
    if (!box || maxChars <= 0)
        return;
    // A plain text box has no limit of its own: the text is cut back after
    // each change, the cursor kept where it was, or at the end.
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, maxChars] {
        const QString text = box->toPlainText();
        if (text.size() <= maxChars)
            return;
        QTextCursor cursor = box->textCursor();
        const int position = qMin(cursor.position(), maxChars);
        box->setPlainText(text.left(maxChars));
        cursor = box->textCursor();
        cursor.setPosition(position);
        box->setTextCursor(cursor);
    });
}

void TqmLimitTextToColumn(QLineEdit* box, const QString& table, const QString& column)
{
    TqmLimitText(box, columnLength(table, column));
}

void TqmLimitTextToColumn(QPlainTextEdit* box, const QString& table, const QString& column)
{
    TqmLimitText(box, columnLength(table, column));
}

void TqmLimitTextsToColumns(const QString& table,
                            std::initializer_list<std::pair<QWidget*, QString>> boxes)
{
    for (const auto& [box, column] : boxes) {
        // Which column the box writes, for those that look at every box of
        // a kind (the boxes that take a document number).
        if (box)
            box->setProperty(TqmColumnProperty, QString(table + QLatin1Char('.') + column));
        if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
            TqmLimitTextToColumn(plain, table, column);
        else if (auto* line = qobject_cast<QLineEdit*>(box))
            TqmLimitTextToColumn(line, table, column);
        else if (box)
            TqmLimitTextToColumn(box->findChild<QLineEdit*>(), table, column);
    }
}
