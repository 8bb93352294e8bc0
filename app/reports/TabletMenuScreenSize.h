#pragma once
#include "qmMenuLayoutService.h"
#include <QDialog>
#include <QList>

class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// TfmTabletScreenSize ("平板屏幕尺寸管理"): the custom tablet screens.
class TfmTabletScreenSize : public QDialog {
    Q_OBJECT
public:
    explicit TfmTabletScreenSize(QWidget* parent = nullptr);
    // True and the screen of the edits when confirmed and saved.
    static bool LoadForm(TTabletScreen& screen);

    QListWidget* lstScreens;
    QLineEdit* edtInch;
    QSpinBox* spnWidth;
    QSpinBox* spnHeight;
    QPushButton* btnSave;
    QPushButton* btnNew;
    QPushButton* btnDelete;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void fillScreens();
    // Saves the edits as a change of the selected screen, or as a new one.
    bool saveScreen(bool asNew);
    void confirm();
    TTabletScreen edits() const;
    QList<TTabletScreen> m_screens;
};
