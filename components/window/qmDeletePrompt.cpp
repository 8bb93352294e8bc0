/*
 * Asks the user to confirm a deletion, worded either for erasing for good or for moving to the
 * recycle bin. ShowPrompt runs the whole sequence: the constructor lays out the widgets,
 * InitPrompt fills them from the parameters, and exec waits for a button. InitPrompt has to come
 * before the dialog is shown, because until then the message is empty and the details group is not
 * hidden. References are fetched only when the details button is clicked, through the lookup
 * InitPrompt stored. Message and details are kept as built, and only the copies put into widgets
 * get converted line breaks.
 */
#include "qmDeletePrompt.h"

#include "qmWindows.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace {

const QChar CR(13);

// The texts keep their CR line breaks; the screen wants line feeds.
QString ForScreen(QString text)
{
    // Pairs go first: "a\r\nb" becomes "a\nb", whereas replacing the lone CR first would give
    // "a\n\nb", an extra blank line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(CR, QLatin1Char('\n'));
    return text;
}

} // namespace

TfmDeletePrompt::TfmDeletePrompt(QWidget* parent)
    : TqmPromptDialog(parent, QStringLiteral("删除提示"))
{
    setObjectName(QStringLiteral("fmDeletePrompt"));

    lblTitle = new QLabel(QStringLiteral("删除提示："), this);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblMessage = new QLabel(this);
    lblMessage->setWordWrap(true);

    btnDetail = AddButton(QStringLiteral("查看详情"), "SEARCH_32_FORM_IMAGE", QSize(32, 32));
    btnDetail->setAutoDefault(false);
    connect(btnDetail, &QPushButton::clicked, this, &TfmDeletePrompt::ShowDetail);

    grpDetail = new QGroupBox(QStringLiteral("该数据被使用详情:"), this);
    memDetail = new QPlainTextEdit(grpDetail);
    memDetail->setReadOnly(true);
    memDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
    memDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* detailBox = new QVBoxLayout(grpDetail);
    detailBox->addWidget(memDetail);

    btnOk = AddButton(QStringLiteral("确认删除(&S)"), "OK_16_FORM_IMAGE", QSize(16, 16));
    btnOk->setAutoDefault(false);
    btnCancel = AddButton(QStringLiteral("取消(&C)"), "CANCEL_16_FORM_IMAGE", QSize(16, 16));
    btnCancel->setDefault(true);
    // Enter on a fresh prompt does not delete.
    SetSafeButton(btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* detailRow = new QHBoxLayout;
    detailRow->addWidget(btnDetail);
    detailRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* box = new QVBoxLayout(this);
    box->addWidget(lblTitle);
    box->addWidget(lblMessage);
    box->addLayout(detailRow);
    // The details group takes the spare height while visible; when it is hidden, the stretch below
    // takes it and keeps the buttons at the bottom.
    box->addWidget(grpDetail, 1);
    box->addStretch(0);
    box->addLayout(buttons);
    // The dialog's height follows what it shows, not its layout.
    box->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    resize(460, DirectHeight);
}

void TfmDeletePrompt::InitPrompt(const TqmDeletePromptParam& param)
{
    FEntity = param.Entity;
    FEntityID = param.EntityID;
    FIsTree = param.IsTree;
    FEntityIDs = param.EntityIDs;
    m_entityRefs = param.EntityRefs;
    // The details start collapsed in both cases; ShowDetail opens them once it has a text.
    grpDetail->setVisible(false);

    const QString& p = param.MessagePrefix;
    const bool recycle = param.TipType == TqmDeleteTipType::dttRECYCLE;
    if (recycle) {
        m_promptText =
            (param.IsTree
                 ? QStringLiteral("本[") + p + QStringLiteral("]或它的子 [") + p +
                       QStringLiteral("] 已经被其他数据使用，不能直接删除,只能放入回收站中！")
                 : QStringLiteral("本[") + p +
                       QStringLiteral("]已经被使用，不能直接删除,只能放入回收站中！")) +
            CR + QStringLiteral("注:回收后本数据将处于停用状态，历史数据可查询！");
        grpDetail->setTitle(QStringLiteral("本[") + p + QStringLiteral("]被使用详情："));
        btnOk->setText(QStringLiteral("放入回收站"));
    } else {
        m_promptText =
            param.IsTree
                ? QStringLiteral("本[") + p + QStringLiteral("]和它的子 [") + p +
                      QStringLiteral("] 被删除后不能再恢复，你确定要全部删除！")
                : QStringLiteral("本[") + p + QStringLiteral("]被删除后不能再恢复，你确定要删除！");
        btnOk->setText(QStringLiteral("确认删除"));
    }
    lblMessage->setText(ForScreen(m_promptText));
    // An erased row has no references to list, so ShowDetail can be reached by click only in the
    // recycle case.
    btnDetail->setVisible(recycle);
    resize(width(), recycle ? RecycleHeight : DirectHeight);
}

void TfmDeletePrompt::ShowDetail()
{
    QString text;
    try {
        if (!m_entityRefs)
            return;
        // For a tree only the keys in FEntityIDs are looked up, not FEntityID. Keys 7 and 8 give
        // the text of 7, two CRs, the text of 8, two CRs.
        if (FIsTree) {
            for (const QString& id : FEntityIDs)
                text += m_entityRefs(FEntity, id) + CR + CR;
        } else {
            text = m_entityRefs(FEntity, FEntityID);
        }
    } catch (const std::exception& e) {
        // The prompt stays open: the user may still cancel or confirm.
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return;
    }
    // Stored only after every lookup succeeded, so an exception halfway through a tree leaves the
    // earlier details and the dialog's height as they were.
    m_detailText = text;
    memDetail->setPlainText(ForScreen(text));
    grpDetail->setVisible(true);
    resize(width(), DetailHeight);
}

bool TfmDeletePrompt::ShowPrompt(const TqmDeletePromptParam& param, QWidget* parent)
{
    TfmDeletePrompt prompt(TqmWindows::GetWindows().DialogOwner(parent));
    prompt.InitPrompt(param);
    // Any result other than mrOk counts as a refusal.
    return prompt.exec() == mrOk;
}
