#include "qmDateTimeTyping.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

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
        const QLineEdit* line = m_box->findChild<QLineEdit*>();
        if (!line || line->text().isEmpty() || line->selectedText() != line->text())
            return;
        m_box->setSelectedSection(m_box->sectionAt(0));
    }

    QDateTimeEdit* m_box;
};

} // namespace

void TqmTypeOverWholeDateTime(QDateTimeEdit* box)
{
    if (box)
        box->installEventFilter(new TypeOverFilter(box));
}
