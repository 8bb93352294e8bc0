#pragma once
// TqmSaveButtonsForm: an entity window with the buttons "保存并新增(&N)",
// "保存(&S)" and a closing one. Saving closes the window when the save
// succeeded; saving and adding starts a new entity with the same parameters
// in the same window. Master-data windows share it.
#include "qmEntityForm.h"

class QHBoxLayout;
class QPushButton;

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
    void SaveClicked(bool andNew);
};
