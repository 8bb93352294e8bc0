#pragma once
// TfmDiningModalChild: a working window of the window manager (permission
// code, instance sign, data-change messages) that its class operation shows
// as a modal dialog and reads the outcome of after it closed, as the table
// change and bill merge windows are.
#include "qmChildForm.h"

class QEventLoop;

class TfmDiningModalChild : public TqmChildForm {
    Q_OBJECT
public:
    explicit TfmDiningModalChild(QWidget* parent = nullptr);
    ~TfmDiningModalChild() override;

    // Shows the window modally over the main window and returns once it
    // closed: true when it closed with Accept. The caller frees it.
    bool Exec();
    // The same for any window that ends loopSlot's loop when it closes:
    // shown modally over the main window until then.
    static void ExecModal(QWidget* window, QEventLoop*& loopSlot);
    // Close with OK or with Cancel.
    void Accept();
    void Reject();
    bool Accepted() const { return m_accepted; }

protected:
    // Closing hides the window and ends Exec; its owner frees it.
    void FormClose(TqmCloseAction& action) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QEventLoop* m_loop = nullptr;
    bool m_accepted = false;
};
