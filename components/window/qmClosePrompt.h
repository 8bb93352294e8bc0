#pragma once
// TfmClosePrompt: the question an entry window with unsaved changes asks
// when it is being closed: leave without saving, save, or stay.
#include "qmPromptDialog.h"

#include <QString>

class QLabel;
class QPushButton;

enum class TqmMsgPromptType {
    mprNormal = 0,
    // The front-desk windows that cannot be saved half-way: no save button.
    mprOnlyExit = 1
};

struct TqmMsgPromptParam {
    QString PromptMsg = QStringLiteral("       你已经修改了数据，建议保存！");
    TqmMsgPromptType PromptType = TqmMsgPromptType::mprNormal;
    QString SaveBtnCaption = QStringLiteral("保存(&S)");
    QString CloseBtnCaption = QStringLiteral("不保存，直接退出");
};

class TfmClosePrompt : public TqmPromptDialog {
    Q_OBJECT
public:
    // The answers, as the windows compare them.
    // mrCancel (2): stay, also the window's close button and Esc
    static constexpr int mrClose = 3; // close without saving
    static constexpr int mrSave = 6;  // save, then close

    // Asks over the main window (or parent) and returns one of the answers.
    static int ClosePromptMessage(const TqmMsgPromptParam& promptParam, QWidget* parent = nullptr);

    explicit TfmClosePrompt(QWidget* parent = nullptr);
    // Fills the dialog from the parameters.
    void InitPrompt(const TqmMsgPromptParam& promptParam);

    QLabel* cxlbTip;
    QPushButton* cxBtnClose;
    QPushButton* cxBtnSaveOk;
    QPushButton* cxBtnCancel;
};
