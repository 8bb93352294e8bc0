/*
 * Makes finger-sized dialog buttons that Enter does not press, and lines them up at the right.
 */
#include "DialogButtons.h"

#include <QHBoxLayout>
#include <QPushButton>

QPushButton* NewDialogButton(const QString& caption, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    button->setMinimumSize(88, 44);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QHBoxLayout* NewDialogButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    // The stretch stands before the buttons and takes up the spare width.
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}
