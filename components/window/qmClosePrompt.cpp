/*
 * Builds the modal question about unsaved changes and turns the clicked button into a result code.
 * ClosePromptMessage creates the dialog, InitPrompt puts the caller's texts over those set in the
 * constructor, and exec waits until a button ends it.
 */
#include "qmClosePrompt.h"

#include "TouchImages.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmClosePrompt::TfmClosePrompt(QWidget* parent)
    : TqmPromptDialog(parent, QStringLiteral("关闭提示"))
{
    setObjectName(QStringLiteral("fmClosePrompt"));

    auto* picture = new QLabel(this);
    picture->setPixmap(TouchIcon(QStringLiteral("CLOSE_PROMPT_IMAGE"), QSize(48, 48)).pixmap(48));
    picture->setAlignment(Qt::AlignTop);

    auto* title = new QLabel(QStringLiteral("友情提醒:"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    cxlbTip = new QLabel(this);
    cxlbTip->setObjectName(QStringLiteral("cxlbTip"));
    cxlbTip->setWordWrap(true);
    cxlbTip->setMinimumWidth(300);

    cxBtnClose = AddButton(QStringLiteral("直接退出,不保存"), "CLOSE_16_FORM_IMAGE", QSize(16, 16));
    cxBtnClose->setObjectName(QStringLiteral("cxBtnClose"));
    cxBtnSaveOk = AddButton(QStringLiteral("保存(&S)"), "SAVE_16_FORM_IMAGE", QSize(16, 16));
    cxBtnSaveOk->setObjectName(QStringLiteral("cxBtnSaveOk"));
    cxBtnCancel = AddButton(QStringLiteral("取消"), "RETURN_16_FORM_IMAGE", QSize(16, 16));
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    // Enter on a fresh prompt neither throws the changes away nor writes them.
    SetSafeButton(cxBtnCancel);
    // done() closes the dialog and makes its argument the return value of exec, which
    // ClosePromptMessage passes on to the caller.
    connect(cxBtnClose, &QPushButton::clicked, this, [this] { done(mrClose); });
    connect(cxBtnSaveOk, &QPushButton::clicked, this, [this] { done(mrSave); });
    connect(cxBtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    // The stretch gives the tip the spare height, so a long wrapped message has room to grow.
    texts->addWidget(cxlbTip, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxBtnClose);
    buttons->addWidget(cxBtnSaveOk);
    buttons->addWidget(cxBtnCancel);
    auto* box = new QVBoxLayout(this);
    box->addLayout(top, 1);
    box->addLayout(buttons);
}

void TfmClosePrompt::InitPrompt(const TqmMsgPromptParam& promptParam)
{
    // Set in both directions, so a dialog filled again with mprNormal after mprOnlyExit gets its
    // save button back.
    cxBtnSaveOk->setVisible(promptParam.PromptType != TqmMsgPromptType::mprOnlyExit);
    cxlbTip->setText(promptParam.PromptMsg);
    cxBtnSaveOk->setText(promptParam.SaveBtnCaption);
    cxBtnClose->setText(promptParam.CloseBtnCaption);
}

int TfmClosePrompt::ClosePromptMessage(const TqmMsgPromptParam& promptParam, QWidget* parent)
{
    // The dialog lives only for this call. It has to be filled before exec, which does not return
    // until the prompt is closed.
    TfmClosePrompt prompt(TqmWindows::GetWindows().DialogOwner(parent));
    prompt.InitPrompt(promptParam);
    return prompt.exec();
}
