/*
 * Gives the prompts built on it a titled frame, buttons of one finger-sized minimum, and a single
 * way out through reject.
 */
#include "qmPromptDialog.h"

#include "TouchImages.h"
#include "qmProgramStyle.h"
#include "qmWindows.h"

#include <QPushButton>

TqmPromptDialog::TqmPromptDialog(QWidget* parent, const QString& caption)
    : QDialog(OwnerWindow(parent), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(caption);
}

QWidget* TqmPromptDialog::OwnerWindow(QWidget* parent)
{
    return TqmWindows::GetWindows().DialogOwner(parent);
}

QPushButton* TqmPromptDialog::AddButton(const QString& caption, const char* picture, QSize iconSize)
{
    auto* button = new QPushButton(caption, this);
    button->setIcon(TouchIcon(QString::fromLatin1(picture), iconSize));
    // Each side is capped by itself: a 32 by 16 picture is shown within 20 by 16.
    button->setIconSize(QSize(qMin(iconSize.width(), 20), qMin(iconSize.height(), 20)));
    // Large enough for a finger, as a message box's.
    button->setMinimumHeight(TqmProgramStyle::kTouchHeight);
    button->setMinimumWidth(TqmProgramStyle::kTouchWidth);
    return button;
}

void TqmPromptDialog::reject()
{
    // QDialog's own reject would end with 0, which a caller comparing the result with mrCancel
    // would not take for a cancel.
    done(mrCancel);
}

void TqmPromptDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_safeButton)
        m_safeButton->setFocus(Qt::OtherFocusReason);
}
