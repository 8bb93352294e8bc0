#pragma once
// The small pieces the book dialogs are laid out with, so they look alike:
// read-only boxes, a box with its button, the heading and the button row.
// Every button is at least 44 px, a finger's width.
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace qmDbBookWidgets {

// How the dialogs show a book's times.
inline constexpr char DateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

inline QLineEdit* ReadOnlyBox(QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setReadOnly(true);
    return box;
}

inline QHBoxLayout* WithButton(QLineEdit* edit, QToolButton* button)
{
    button->setMinimumSize(44, 44);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

inline QLabel* HeadLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSize(font.pointSize() + 3);
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

inline QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : {ok, cancel}) {
        b->setMinimumSize(120, 44);
        row->addWidget(b);
    }
    return row;
}

} // namespace qmDbBookWidgets
