#include "qmDateTimeTyping.h"

#include "qmBoxHint.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QValidator>

namespace {

bool isPrintableKey(const QKeyEvent* key)
{
    const QString typed = key->text();
    return !typed.isEmpty() && typed.at(0).isPrint() &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool wholeTextSelected(const QLineEdit* line)
{
    return line && !line->text().isEmpty() && line->selectedText() == line->text();
}

class TypeOverFilter : public QObject {
public:
    explicit TypeOverFilter(QDateTimeEdit* box)
        : QObject(box)
        , m_box(box)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && event->type() == QEvent::KeyPress)
            startAtFirstSection(static_cast<QKeyEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    // A printable key over the whole text goes to the first section, which
    // the key then replaces as it replaces any selected section.
    void startAtFirstSection(const QKeyEvent* key) const
    {
        const QString typed = key->text();
        if (typed.isEmpty() || !typed.at(0).isPrint() || m_box->sectionCount() == 0)
            return;
        if (!wholeTextSelected(m_box->findChild<QLineEdit*>()))
            return;
        m_box->setSelectedSection(m_box->sectionAt(0));
    }

    QDateTimeEdit* m_box;
};

// The longest form: "2026-12-16".
constexpr qsizetype kLongestTypedDate = 10;

class TypedDateFilter : public QObject {
public:
    explicit TypedDateFilter(QDateTimeEdit* box)
        : QObject(box)
        , m_box(box)
        , m_line(box->findChild<QLineEdit*>())
        , m_hint(new TqmBoxHint(box))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_box || !m_line)
            return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPress(static_cast<QKeyEvent*>(event));
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::Hide:
            // Whatever the user does next, the typed text is taken first.
            if (m_typing)
                finish();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool keyPress(const QKeyEvent* key)
    {
        const bool printable = isPrintableKey(key);
        if (m_typing) {
            if (key->key() == Qt::Key_Backspace) {
                m_text.chop(1);
                showText();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                m_typing = false;
                restoreValidator();
                showDate();
                return true;
            }
            if (printable) {
                if (m_text.size() < kLongestTypedDate)
                    m_text += key->text();
                showText();
                // A whole date is the box's value at once, as Qt's box takes
                // a valid text: a button that takes no focus reads it too.
                if (isWholeDate(m_text))
                    finish();
                return true;
            }
            // Tab, Enter and the arrows act on the date typed.
            finish();
            return false;
        }
        if (printable && (wholeTextSelected(m_line) || shownEmpty())) {
            m_hint->Hide();
            m_typing = true;
            m_text = key->text();
            m_validator = m_line->validator();
            // The box's own check would take the half-typed text apart.
            m_line->setValidator(nullptr);
            showText();
            return true;
        }
        const QString typed = key->text();
        if (printable && (typed == u"-" || typed == u"/") && m_digitSection >= 0 &&
            m_box->currentSectionIndex() > m_digitSection) {
            m_digitSection = -1;
            return true;
        }
        m_digitSection = printable && typed.at(0).isDigit() ? m_box->currentSectionIndex() : -1;
        return false;
    }

    // A box shown empty (its minimum date under a special value text) holds
    // no sections to type into: what is typed is a whole date.
    bool shownEmpty() const
    {
        return !m_box->specialValueText().isEmpty() &&
               m_box->dateTime() == m_box->minimumDateTime();
    }

    static bool isWholeDate(const QString& text)
    {
        static const QRegularExpression whole(
            QStringLiteral("^(\\d{4}[-/]\\d{2}[-/]\\d{2}|\\d{8})$"));
        return whole.match(text).hasMatch() && TqmParseTypedDate(text).isValid();
    }

    void showText()
    {
        const QSignalBlocker quiet(m_line);
        m_line->setText(m_text);
        m_line->setCursorPosition(int(m_text.size()));
    }

    // The box shows its value again, in its own format.
    void showDate() { m_box->setDate(m_box->date()); }

    void restoreValidator()
    {
        if (m_validator)
            m_line->setValidator(m_validator);
        m_validator = nullptr;
    }

    void finish()
    {
        m_typing = false;
        restoreValidator();
        const QDate date = TqmParseTypedDate(m_text);
        if (date.isValid() && date >= m_box->minimumDate() && date <= m_box->maximumDate()) {
            m_box->setDate(date);
            // As after typing the date through to its last section: Tab
            // leaves the box.
            m_box->setCurrentSectionIndex(m_box->sectionCount() - 1);
            return;
        }
        showDate();
        m_hint->Show(TqmTypedDateHint());
    }

    QDateTimeEdit* m_box;
    QPointer<QLineEdit> m_line;
    bool m_typing = false;
    QString m_text;
    QPointer<const QValidator> m_validator;
    // The section a digit was typed into, until the next key.
    int m_digitSection = -1;
    TqmBoxHint* m_hint;
};

} // namespace

void TqmTypeOverWholeDateTime(QDateTimeEdit* box)
{
    if (box)
        box->installEventFilter(new TypeOverFilter(box));
}

QDate TqmParseTypedDate(const QString& text)
{
    static const QRegularExpression separated(
        QStringLiteral("^(\\d{4})([-/])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression digits(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    const QString trimmed = text.trimmed();
    QRegularExpressionMatch match = separated.match(trimmed);
    if (match.hasMatch())
        return QDate(match.captured(1).toInt(), match.captured(3).toInt(),
                     match.captured(4).toInt());
    match = digits.match(trimmed);
    if (match.hasMatch())
        return QDate(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    return QDate();
}

QString TqmTypedDateHint()
{
    return QStringLiteral("日期请按年月日输入，如 2026-12-16、2026/12/16 或 20261216！");
}

void TqmTypeDate(QDateTimeEdit* box)
{
    if (box)
        box->installEventFilter(new TypedDateFilter(box));
}
