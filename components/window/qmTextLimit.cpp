/*
 * Holds text boxes to the length their database column declares and tells the user when text is
 * turned away. columnLength asks the session, and the TqmLimitText overloads apply the answer: a
 * line edit by its own maxLength plus an event filter for the message, a plain text box by cutting
 * back after a change. Zero or less means no limit throughout, so the box is left as it was.
 */
#include "qmTextLimit.h"

#include "qmException.h"
#include "qmSession.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolTip>

namespace {

int columnLength(const QString& table, const QString& column)
{
    try {
        TqmSession* session = TqmSession::GetSession();
        const int declared = session->TextColumnLength(table, column);
        // A declared length wins, and a column that is no name returns what it has. An undeclared
        // name column goes on: with UserLogin.Name at 30 it gets 30, with that undeclared too it
        // gets 50.
        if (declared > 0 || !TqmIsNameColumn(column))
            return declared;
        const int operatorName =
            session->TextColumnLength(QStringLiteral("UserLogin"), QStringLiteral("Name"));
        return operatorName > 0 ? operatorName : TqmNameChars;
    } catch (const TqmException&) {
        return 0;
    }
}

void sayLimit(QWidget* box, int maxChars)
{
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), TqmTextLimitMessage(maxChars),
                       box);
}

// Says the limit when a key or a committed input would pass it: the line
// edit itself drops such text without a sign.
class TLimitWord : public QObject {
public:
    explicit TLimitWord(QLineEdit* box)
        : QObject(box)
        , m_box(box)
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        QString added;
        if (event->type() == QEvent::KeyPress)
            added = static_cast<QKeyEvent*>(event)->text();
        else if (event->type() == QEvent::InputMethod)
            added = static_cast<QInputMethodEvent*>(event)->commitString();
        // Backspace, Enter and Ctrl shortcuts give no text or a control character, so they add
        // nothing to count.
        if (added.isEmpty() || !added.at(0).isPrint())
            return false;
        // Typing replaces the selection, so that part is not counted: 50 characters with 5
        // selected keep 45, and one more key makes 46 of 50, without a message.
        const qsizetype kept = m_box->text().size() - m_box->selectedText().size();
        if (kept + added.size() > m_box->maxLength())
            sayLimit(m_box, m_box->maxLength());
        return false;
    }

private:
    QLineEdit* m_box;
};

const char* const kLimitSaid = "qmLimitSaid";

} // namespace

QString TqmTextLimitMessage(int maxChars)
{
    return QStringLiteral("此处最多可输入%1个字，多出的字没有录入。").arg(maxChars);
}

bool TqmIsNameColumn(const QString& column)
{
    return column.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("LoginName"), Qt::CaseInsensitive) == 0;
}

void TqmLimitText(QLineEdit* box, int maxChars)
{
    if (!box || maxChars <= 0)
        return;
    box->setMaxLength(maxChars);
    // The property marks a box that already has its filter: a later call changes only maxLength,
    // and the message is not raised twice.
    if (!box->property(kLimitSaid).toBool()) {
        box->setProperty(kLimitSaid, true);
        new TLimitWord(box);
    }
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
        // This emits textChanged again; the nested run finds the text within the limit and
        // returns. It also resets the cursor, hence the position taken before: 12 with a limit of
        // 10 becomes 10.
        box->setPlainText(text.left(maxChars));
        cursor = box->textCursor();
        cursor.setPosition(position);
        box->setTextCursor(cursor);
        sayLimit(box, maxChars);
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
