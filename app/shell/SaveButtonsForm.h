#pragma once
// TqmSaveButtonsForm: an entity window with the buttons "保存并新增(&N)",
// "保存(&S)" and a closing one. Saving closes the window when the save
// succeeded; saving and adding starts a new entity with the same parameters
// in the same window. Master-data windows share it.
#include "qmEntityForm.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class TqmLookupEdit;

class TqmSaveButtonsForm : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TqmSaveButtonsForm(QWidget* parent = nullptr);

    QPushButton* btnSaveNew = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    // The button row, right-aligned, for the window's layout.
    QHBoxLayout* CreateSaveButtons(const QString& closeCaption);
    // The head line that says whether a new entity or which one is edited.
    QLabel* CreateTitleLabel();
    // A drop-down's choice counts as a change while the monitor is on.
    void MonitorLookup(TqmLookupEdit* lookup);
    void SaveClicked(bool andNew);
};
