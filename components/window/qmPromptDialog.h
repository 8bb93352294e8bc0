#pragma once
// TqmPromptDialog: what the framework's fixed prompts share. They are modal
// dialogs with only a system-menu button, centred over the main window;
// closing one with its window button or Esc answers "cancel" (2), and the
// button that can do no harm has the focus when the prompt appears, so that
// a stray Enter neither deletes nor throws changes away.
#include <QDialog>
#include <QPointer>

class QPushButton;

class TqmPromptDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int mrCancel = 2;

public slots:
    void reject() override;

protected:
    TqmPromptDialog(QWidget* parent, const QString& caption);

    // The given parent, else the main window.
    static QWidget* OwnerWindow(QWidget* parent);
    // A button of the prompt with its picture.
    QPushButton* AddButton(const QString& caption, const char* picture, QSize iconSize);
    void SetSafeButton(QPushButton* button) { m_safeButton = button; }

    void showEvent(QShowEvent* event) override;

private:
    QPointer<QPushButton> m_safeButton;
};
