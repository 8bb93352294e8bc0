#pragma once
// TfmSettingHome: the page of picture buttons that opens the master-data and
// system windows ("系统设置主页"). Each button with a permission code is
// enabled only for a user holding it, checked again whenever the users
// change ("wmUserLogin"). The buttons open their windows the ways the main
// window's commands do.
//
// TfmAutoBackupTip: the reminder offered at exit while no automatic backup
// is set up. Its "下次不再提示" writes the choice at every click.
#include "MainForm.h"
#include "qmChildForm.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TGraphicButton;
class TqmAppEnv;

class TfmSettingHome : public TqmChildForm {
    Q_OBJECT
public:
    explicit TfmSettingHome(QWidget* parent = nullptr);

    // One button of the page: its name, label and command.
    struct TButton {
        QString Name;
        TqmMainCommand Command; // Caption is the label
    };
    static const QList<TButton>& Buttons();

    TGraphicButton* Button(const QString& name) const;
    QLabel* ButtonLabel(const QString& name) const;
    QWidget* PanelMain = nullptr;

    // Enables each coded button exactly when the current user holds its code.
    void ApplyPermission();
    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buttonClicked(const TqmMainCommand& command);

    QList<std::pair<TGraphicButton*, QString>> m_coded;
};

class TfmAutoBackupTip : public QDialog {
    Q_OBJECT
public:
    explicit TfmAutoBackupTip(TqmAppEnv& env, QWidget* parent = nullptr);

    QCheckBox* cxCheckTip;
    QPushButton* cxBtnSaveOk;
    QPushButton* cxBtnCancel;

    // The exit rule: offered when the reminder is on, no automatic backup is
    // set up and the book lies on this machine; OK opens the automatic backup
    // settings. It never keeps the program from closing.
    static void OfferAtExit(TqmAppEnv& env, bool bookIsLocal, QWidget* parent);

private:
    TqmAppEnv& m_env;
};

// Registers the program's own windows with the window manager.
void RegisterProgramWindows();
