#include "qmDateTimeTyping.h"

#include "qmClock.h"

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class TypeOverFilter : public QObject {
public:
    explicit TypeOverFilter(QDateTimeEdit* box, bool emptyStartsToday = false)
        : QObject(box)
        , m_box(box)
        , m_emptyStartsToday(emptyStartsToday)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && event->type() == QEvent::KeyPress) {
            if (m_emptyStartsToday)
                startFromToday(static_cast<QKeyEvent*>(event));
            startAtFirstSection(static_cast<QKeyEvent*>(event));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The empty text holds no sections to type into: the box takes today's
    // date (a change its owner hears of, as of any typed date) with its whole
    // text selected, which the key then types over from the first section.
    void startFromToday(const QKeyEvent* key) const
    {
        const QString typed = key->text();
        if (typed.isEmpty() || !typed.at(0).isDigit() || m_box->specialValueText().isEmpty() ||
            m_box->date() != m_box->minimumDate())
            return;
        m_box->setDate(TqmClock::Now().date());
        if (QLineEdit* line = m_box->findChild<QLineEdit*>())
            line->selectAll();
    }

    // A printable key over the whole text goes to the first section, which
    // the key then replaces as it replaces any selected section.
    void startAtFirstSection(const QKeyEvent* key) const
    {
        const QString typed = key->text();
        if (typed.isEmpty() || !typed.at(0).isPrint() || m_box->sectionCount() == 0)
            return;
        const QLineEdit* line = m_box->findChild<QLineEdit*>();
        if (!line || line->text().isEmpty() || line->selectedText() != line->text())
            return;
        m_box->setSelectedSection(m_box->sectionAt(0));
    }

    QDateTimeEdit* m_box;
    bool m_emptyStartsToday;
};

} // namespace

void TqmTypeOverWholeDateTime(QDateTimeEdit* box)
{
    if (box)
        box->installEventFilter(new TypeOverFilter(box));
}

void TqmTypeIntoEmptyDate(QDateEdit* box)
{
    if (box)
        box->installEventFilter(new TypeOverFilter(box, true));
}
