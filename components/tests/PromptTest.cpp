// The close prompt, the delete prompt and the toast as real windows: their
// texts, buttons, heights and answers, driven the way a user answers them.
#include "WhenShown.h"
#include "qmClosePrompt.h"
#include "qmDeletePrompt.h"
#include "qmException.h"
#include "qmProgramStyle.h"
#include "qmToast.h"
#include "qmWindows.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// ---- close prompt

TEST(ClosePrompt, ShowsTheParametersTextsAndAnswersWithItsResults)
{
    // Every way of backing out (Cancel, the window button, Esc, Enter) has to give 2. Leaving
    // without saving gives 3 and saving gives 6, so a caller can tell the three outcomes apart by
    // number alone.
    const struct {
        const char* action;
        std::function<void(TfmClosePrompt*)> answer;
        int result;
    } cases[] = {
        {"close", [](TfmClosePrompt* p) { QTest::mouseClick(p->cxBtnClose, Qt::LeftButton); }, 3},
        {"save", [](TfmClosePrompt* p) { QTest::mouseClick(p->cxBtnSaveOk, Qt::LeftButton); }, 6},
        {"cancel", [](TfmClosePrompt* p) { QTest::mouseClick(p->cxBtnCancel, Qt::LeftButton); }, 2},
        {"window button", [](TfmClosePrompt* p) { p->close(); }, 2},
        {"Esc", [](TfmClosePrompt* p) { QTest::keyClick(p, Qt::Key_Escape); }, 2},
        // Enter on the fresh prompt neither throws the changes away nor saves.
        {"Enter", [](TfmClosePrompt* p) { QTest::keyClick(p->focusWidget(), Qt::Key_Return); }, 2},
    };
    for (const auto& c : cases) {
        // Names the action in a failure message, as the same expectations run once per row.
        SCOPED_TRACE(c.action);
        // The expectations in the callback count for nothing if it isn't run; this flag, checked
        // after the call, turns that into a failure.
        bool seen = false;
        // Set up before the prompt is opened: ClosePromptMessage hands back just a number, so the
        // callback is where the test gets hold of the window. It has to end by answering it.
        WhenShown<TfmClosePrompt>([&](TfmClosePrompt* p) {
            seen = true;
            EXPECT_EQ(p->windowTitle(), QStringLiteral("关闭提示"));
            EXPECT_EQ(p->cxlbTip->text(), QStringLiteral("       你已经修改了数据，建议保存！"));
            EXPECT_EQ(p->cxBtnSaveOk->text(), QStringLiteral("保存(&S)"));
            EXPECT_EQ(p->cxBtnClose->text(), QStringLiteral("不保存，直接退出"));
            EXPECT_EQ(p->cxBtnCancel->text(), QStringLiteral("取消"));
            EXPECT_TRUE(p->cxBtnSaveOk->isVisible());
            EXPECT_TRUE(p->cxBtnClose->isVisible());
            // The Enter case sends its key to the focused widget, so the focus starting on Cancel
            // is what makes its result 2.
            EXPECT_EQ(p->focusWidget(), p->cxBtnCancel);
            // Each as high as a finger needs, as a message box's.
            for (QPushButton* b : {p->cxBtnSaveOk, p->cxBtnClose, p->cxBtnCancel})
                EXPECT_GE(b->height(), TqmProgramStyle::kTouchHeight) << b->text().toStdString();
            c.answer(p);
        });
        // The parameter is passed as constructed, so the title, tip and captions expected above
        // are its defaults.
        EXPECT_EQ(TfmClosePrompt::ClosePromptMessage(TqmMsgPromptParam()), c.result);
        EXPECT_TRUE(seen);
    }
}

TEST(ClosePrompt, OnlyExitHasNoSaveButton)
{
    TqmMsgPromptParam param;
    param.PromptType = TqmMsgPromptType::mprOnlyExit;
    param.PromptMsg = QStringLiteral("账单还没有结账，确定要退出吗？");
    param.CloseBtnCaption = QStringLiteral("直接退出");
    // One number serves as both choice and expectation: 3 clicks the exit button, 2 clicks Cancel,
    // and the call must return that same number. The save result 6 has no button here.
    for (int result : {3, 2}) {
        WhenShown<TfmClosePrompt>([&](TfmClosePrompt* p) {
            EXPECT_FALSE(p->cxBtnSaveOk->isVisible());
            EXPECT_TRUE(p->cxBtnClose->isVisible());
            EXPECT_TRUE(p->cxBtnCancel->isVisible());
            EXPECT_EQ(p->cxlbTip->text(), param.PromptMsg);
            EXPECT_EQ(p->cxBtnClose->text(), QStringLiteral("直接退出"));
            QTest::mouseClick(result == 3 ? p->cxBtnClose : p->cxBtnCancel, Qt::LeftButton);
        });
        EXPECT_EQ(TfmClosePrompt::ClosePromptMessage(param), result);
    }
}

// ---- delete prompt

TEST(DeletePrompt, FourVariantsGiveTheirTextsHeightsAndCaptions)
{
    // The prompt's own text breaks its lines with a carriage return, character 13, while the label
    // shows a line feed there.
    const QString cr(QChar(13));
    // Tip type crossed with tree or single row. The tree flag changes just the wording; the type
    // decides the details button, the height (320 with it, 280 without) and the confirm caption.
    const struct {
        TqmDeleteTipType type;
        bool isTree;
        QString message;
        bool details;
        int height;
        QString confirm;
    } cases[] = {
        {TqmDeleteTipType::dttRECYCLE, true,
         QStringLiteral(
             "本[做法]或它的子 [做法] 已经被其他数据使用，不能直接删除,只能放入回收站中！") +
             cr + QStringLiteral("注:回收后本数据将处于停用状态，历史数据可查询！"),
         true, 320, QStringLiteral("放入回收站")},
        {TqmDeleteTipType::dttRECYCLE, false,
         QStringLiteral("本[做法]已经被使用，不能直接删除,只能放入回收站中！") + cr +
             QStringLiteral("注:回收后本数据将处于停用状态，历史数据可查询！"),
         true, 320, QStringLiteral("放入回收站")},
        {TqmDeleteTipType::dttDIRECT, true,
         QStringLiteral("本[做法]和它的子 [做法] 被删除后不能再恢复，你确定要全部删除！"), false,
         280, QStringLiteral("确认删除")},
        {TqmDeleteTipType::dttDIRECT, false,
         QStringLiteral("本[做法]被删除后不能再恢复，你确定要删除！"), false, 280,
         QStringLiteral("确认删除")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        TqmDeletePromptParam param;
        // Ends up between the square brackets of the messages and of the details title.
        param.MessagePrefix = QStringLiteral("做法");
        param.TipType = c.type;
        param.Entity = QStringLiteral("CookNote");
        param.EntityID = QStringLiteral("7");
        param.IsTree = c.isTree;
        // Each variant is opened twice: first refused with Enter on the focused button, then
        // confirmed by a click. ShowPrompt must return false, then true.
        for (bool confirm : {false, true}) {
            WhenShown<TfmDeletePrompt>([&](TfmDeletePrompt* p) {
                EXPECT_EQ(p->windowTitle(), QStringLiteral("删除提示"));
                EXPECT_EQ(p->lblTitle->text(), QStringLiteral("删除提示："));
                EXPECT_EQ(p->PromptText(), c.message);
                // Replaces in a copy, since QString::replace changes the string it is called on
                // and the case is const.
                EXPECT_EQ(p->lblMessage->text(), QString(c.message).replace(cr, "\n"));
                EXPECT_EQ(p->btnDetail->isVisible(), c.details);
                // Holds for the recycle variants too: their details stay folded until the button
                // is pressed.
                EXPECT_FALSE(p->grpDetail->isVisible());
                if (c.details) {
                    EXPECT_EQ(p->grpDetail->title(), QStringLiteral("本[做法]被使用详情："));
                }
                EXPECT_EQ(p->height(), c.height);
                EXPECT_EQ(p->btnOk->text(), c.confirm);
                EXPECT_EQ(p->btnCancel->text(), QStringLiteral("取消(&C)"));
                // Enter on the fresh prompt does not delete.
                EXPECT_EQ(p->focusWidget(), p->btnCancel);
                if (confirm)
                    QTest::mouseClick(p->btnOk, Qt::LeftButton);
                else
                    QTest::keyClick(p->focusWidget(), Qt::Key_Return);
            });
            EXPECT_EQ(TfmDeletePrompt::ShowPrompt(param), confirm);
        }
    }
}

TEST(DeletePrompt, TreeDetailsCollectEveryKeysReferences)
{
    const QString cr(QChar(13));
    // Collects the keys in the order they are asked for, so the check at the end covers order and
    // repeats as well as presence.
    QStringList asked;
    TqmDeletePromptParam param;
    param.MessagePrefix = QStringLiteral("菜品分类");
    param.TipType = TqmDeleteTipType::dttRECYCLE;
    param.Entity = QStringLiteral("ProductCategory");
    param.EntityID = QStringLiteral("10");
    param.IsTree = true;
    // The row's own key 10 is in the list, so the tree case must not ask about EntityID a second
    // time.
    param.EntityIDs = {QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12")};
    param.EntityRefs = [&](const QString& entity, const QString& id) {
        EXPECT_EQ(entity, QStringLiteral("ProductCategory"));
        asked << id;
        return QStringLiteral("分类%1被菜品使用").arg(id);
    };
    bool ok = true;
    WhenShown<TfmDeletePrompt>([&](TfmDeletePrompt* p) {
        QTest::mouseClick(p->btnDetail, Qt::LeftButton);
        // Two carriage returns follow each key's text, the last one included, so three keys give
        // three texts and six returns.
        EXPECT_EQ(p->DetailText(), QStringLiteral("分类10被菜品使用") + cr + cr +
                                       QStringLiteral("分类11被菜品使用") + cr + cr +
                                       QStringLiteral("分类12被菜品使用") + cr + cr);
        EXPECT_TRUE(p->grpDetail->isVisible());
        EXPECT_EQ(p->memDetail->toPlainText(),
                  QStringLiteral("分类10被菜品使用\n\n分类11被菜品使用\n\n分类12被菜品使用\n\n"));
        // Opening the details makes the recycle prompt 160 higher, from 320 to 480.
        EXPECT_EQ(p->height(), 480);
        QTest::mouseClick(p->btnCancel, Qt::LeftButton);
    });
    ok = TfmDeletePrompt::ShowPrompt(param);
    EXPECT_FALSE(ok);
    EXPECT_EQ(asked, param.EntityIDs);

    // A single row is asked about once, its text as given.
    asked.clear();
    // The three keys stay in EntityIDs; with the flag off they must be ignored and EntityID alone,
    // 10, asked about.
    param.IsTree = false;
    WhenShown<TfmDeletePrompt>([&](TfmDeletePrompt* p) {
        QTest::mouseClick(p->btnDetail, Qt::LeftButton);
        EXPECT_EQ(p->DetailText(), QStringLiteral("分类10被菜品使用"));
        QTest::mouseClick(p->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(TfmDeletePrompt::ShowPrompt(param));
    EXPECT_EQ(asked, QStringList{QStringLiteral("10")});
}

TEST(DeletePrompt, DetailsOfAnUnknownEntityShowTheErrorAndTheDialogStays)
{
    QStringList shown;
    // The hook holds a reference to the local list, so it is taken out again before the test ends;
    // otherwise a later message would write to a list that is gone.
    TqmWindows::GetWindows().SetShowMessageHook(
        [&](QWidget*, const QString& text) { shown << text; });
    TqmDeletePromptParam param;
    param.MessagePrefix = QStringLiteral("做法");
    param.TipType = TqmDeleteTipType::dttRECYCLE;
    param.Entity = QStringLiteral("NoSuchEntity");
    param.EntityID = QStringLiteral("1");
    // The return type is spelled out because a body that just throws would be deduced as void,
    // which doesn't fit a callback that gives text.
    param.EntityRefs = [](const QString& entity, const QString&) -> QString {
        throw TqmException(QStringLiteral("没有发现实体[%1]").arg(entity));
    };
    WhenShown<TfmDeletePrompt>([&](TfmDeletePrompt* p) {
        QTest::mouseClick(p->btnDetail, Qt::LeftButton);
        // The exception has to end as a message inside the click. The prompt stays open at its
        // folded height and can still be confirmed.
        EXPECT_TRUE(p->isVisible());
        EXPECT_FALSE(p->grpDetail->isVisible());
        EXPECT_EQ(p->height(), 320);
        QTest::mouseClick(p->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(TfmDeletePrompt::ShowPrompt(param));
    TqmWindows::GetWindows().SetShowMessageHook({});
    EXPECT_EQ(shown, QStringList{QStringLiteral("没有发现实体[NoSuchEntity]")});
}

// ---- toast

namespace {

// Counts across the whole application, so a second window made for a second tip would show up
// here. Hidden toasts don't count.
int VisibleToasts()
{
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfmToast*>(w) && w->isVisible())
            ++count;
    return count;
}

} // namespace

TEST(Toast, SecondQuickTipReplacesTheFirstInTheSameWindow)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // Without an active window to begin with, the focus check further down would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    TfmToast toast;
    toast.ShowText(QStringLiteral("保存成功"), 1650);
    ASSERT_TRUE(toast.isVisible());
    toast.ShowText(QStringLiteral("已经放入回收站"), 3000);

    EXPECT_EQ(VisibleToasts(), 1);
    EXPECT_EQ(toast.Text(), QStringLiteral("已经放入回收站"));
    EXPECT_TRUE(toast.HideTimer().isActive());
    // The second tip gets its full 3000 ms, not what was left of the first one's 1650.
    EXPECT_EQ(toast.HideTimer().interval(), 3000);
    // The user's window keeps the focus.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);

    // Label plus 40 by label plus 24, centred, its middle at three quarters.
    const auto* label = toast.findChild<QLabel*>(QStringLiteral("lblTip"));
    ASSERT_NE(label, nullptr);
    // The 40 extra pixels of width are split 20 and 20; of the 24 in height, 10 lie above the
    // label and 14 below.
    EXPECT_EQ(label->pos(), QPoint(20, 10));
    EXPECT_EQ(toast.size(), QSize(label->width() + 40, label->height() + 24));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(toast.x(), area.left() + area.width() / 2 - toast.width() / 2);
    // The quarter is rounded down before it is subtracted: an area 601 high at top 0 puts the
    // middle at 601 - 150 = 451, where 601 * 3 / 4 would give 450.
    EXPECT_EQ(toast.y(), area.top() + area.height() - area.height() / 4 - toast.height() / 2);
    EXPECT_TRUE(toast.testAttribute(Qt::WA_ShowWithoutActivating));
    // 200 / 255 is about 0.784; the tolerance leaves room for rounding of the stored opacity.
    EXPECT_NEAR(toast.windowOpacity(), 200.0 / 255.0, 0.01);
}

TEST(Toast, HidesAfterItsTimeAndIsKeptForTheNextTip)
{
    TfmToast toast;
    // A short time keeps the test quick; the 10000 ms below is just an upper limit, as qWaitFor
    // returns once the toast is hidden.
    toast.ShowText(QStringLiteral("保存成功"), 60);
    EXPECT_TRUE(toast.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast.isVisible(); }, 10000));
    EXPECT_FALSE(toast.HideTimer().isActive());

    // The same object is used after hiding itself, so hiding must not destroy it.
    toast.ShowText(QStringLiteral("打印成功"), 1650);
    EXPECT_TRUE(toast.isVisible());
    EXPECT_EQ(toast.Text(), QStringLiteral("打印成功"));
    EXPECT_EQ(VisibleToasts(), 1);
}
