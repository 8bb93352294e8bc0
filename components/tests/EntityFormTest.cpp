// The entity window base with a real entry window over the guest table of a
// fixture book, on both engines: opened through its class operations, driven
// with QTest the way a user drives it, answered where it asks, and checked by
// what it shows, what it sends and what the book holds afterwards.
#include "GuestBook.h"
#include "TestFixtures.h"
#include "WhenShown.h"
#include "qmClosePrompt.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmList.h"
#include "qmListNavigator.h"
#include "qmLookupTreeView.h"
#include "qmSession.h"
#include "qmTextLimit.h"
#include "qmToast.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// What the guest window did, in order, and what the test wants of it.
QStringList g_hooks;
QString g_dataType = QStringLiteral("wmGuest");
QString g_permission;
// A new guest has nothing to start from (as a table deleted meanwhile).
bool g_nothingToStartFrom = false;

// The entry window of a guest: its name (required) and its visits, with the
// buttons entry windows have.
class TfmGuestEdit : public TqmEntityForm {
    Q_OBJECT
public:
    TfmGuestEdit()
    {
        FPermissionID = g_permission;
        setWindowTitle(QStringLiteral("客人"));
        edtName = new QLineEdit(this);
        edtVisits = new QSpinBox(this);
        edtVisits->setRange(0, 9999);
        // The guest's favourite kind of dish, picked from a tree of
        // categories (not stored: only its change counts here).
        cxCategory = new TqmLookupTreeView(this);
        cxCategory->KeyField = QStringLiteral("ID");
        cxCategory->ParentField = QStringLiteral("ParentID");
        cxCategory->ListField = QStringLiteral("Name");
        cxCategory->SearchField = QStringLiteral("PinyinColumn");
        const TqmDataSet categories({{"ID", TqmFieldType::String},
                                     {"Name", TqmFieldType::String},
                                     {"PinyinColumn", TqmFieldType::String},
                                     {"ParentID", TqmFieldType::String}},
                                    {{"K1", "凉菜", "LC", ""}, {"K4", "热炒", "RC", ""}}, true);
        cxCategory->SetListSource(&categories);
        btnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
        btnSaveNew = new QPushButton(QStringLiteral("保存并新增(&N)"), this);
        btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
        btnPrev = new QPushButton(QStringLiteral("上一张"), this);
        btnNext = new QPushButton(QStringLiteral("下一张"), this);
        auto* box = new QVBoxLayout(this);
        for (QWidget* w : std::initializer_list<QWidget*>{edtName, edtVisits, cxCategory, btnSave,
                                                          btnSaveNew, btnCancel, btnPrev, btnNext})
            box->addWidget(w);
        connect(btnSave, &QPushButton::clicked, this, [this] {
            if (SaveEntity())
                close();
        });
        connect(btnSaveNew, &QPushButton::clicked, this, [this] {
            if (SaveEntity()) {
                ReleaseEntityData();
                DoNewEntity(nullptr);
            }
        });
        connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
        connect(btnNext, &QPushButton::clicked, this, [this] {
            btnNext->setEnabled(!GotoNextEntity());
            btnPrev->setEnabled(true);
        });
        connect(btnPrev, &QPushButton::clicked, this, [this] {
            btnPrev->setEnabled(!GotoPrevEntity());
            btnNext->setEnabled(true);
        });
    }

    QLineEdit* edtName;
    QSpinBox* edtVisits;
    TqmLookupTreeView* cxCategory;
    QPushButton* btnSave;
    QPushButton* btnSaveNew;
    QPushButton* btnCancel;
    QPushButton* btnPrev;
    QPushButton* btnNext;

protected:
    void InitForm() override
    {
        g_hooks << "InitForm";
        FDataChangeMonitor->AddMonitorItem(edtName);
        FDataChangeMonitor->AddMonitorItem(edtVisits);
        FDataChangeMonitor->AddMonitorItem(cxCategory);
    }
    void AfterFormCreate() override { g_hooks << "AfterFormCreate"; }
    void FormCreate() override { g_hooks << "FormCreate"; }
    bool ClearEntity() override
    {
        g_hooks << "ClearEntity";
        edtName->clear();
        edtVisits->setValue(0);
        return true;
    }
    bool DoNewEntity(const QStringList* params) override
    {
        g_hooks << "DoNewEntity";
        if (g_nothingToStartFrom)
            return false;
        TqmEntityForm::DoNewEntity(params);
        // A preselected visit count, as windows preselect a type.
        const QString visits = DataParamValue(params, QStringLiteral("Visits"));
        if (!visits.isEmpty()) {
            FDataChangeMonitor->SetEnableMonitor(false);
            edtVisits->setValue(visits.toInt());
            FDataChangeMonitor->SetEnableMonitor(true);
        }
        return true;
    }
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override
    {
        g_hooks << "DoLoadEntity " + entityID;
        TqmDataSetPtr row = TqmSession::GetSession()->ExecQuery(
            "SELECT Name, Visits FROM Guest WHERE GuestID = :Id",
            TqmParameters().Add("Id", entityID));
        if (row->RecordCount() == 0)
            return false;
        // Filled by code: the edits do not count.
        FDataChangeMonitor->SetEnableMonitor(false);
        edtName->setText(VarToString(row->ValueAt(0, "Name")));
        edtVisits->setValue(row->ValueAt(0, "Visits").toInt());
        return TqmEntityForm::DoLoadEntity(entityID, params);
    }
    bool ValidateEntity() override
    {
        if (edtName->text().trimmed().isEmpty()) {
            qmValidate->AddHint(edtName, QStringLiteral("姓名不能为空！"));
            return false;
        }
        return true;
    }
    bool WriteEntity() override
    {
        g_hooks << "WriteEntity";
        TqmSession& s = *TqmSession::GetSession();
        TqmInTransaction(s, [&] {
            if (EditStyle() == TqmEditStyle::essNew) {
                // The key is taken before the row is written, as the windows
                // do; a failed insert must not leave it behind.
                FEntityID = QStringLiteral("N") + s.GetEntityNextID(QStringLiteral("Guest"));
                s.Execute("INSERT INTO Guest (GuestID, Name, Visits) VALUES (:Id, :Name, :Visits)",
                          TqmParameters()
                              .Add("Id", FEntityID)
                              .Add("Name", edtName->text())
                              .Add("Visits", edtVisits->value()));
            } else if (s.ExecuteRowsAffected(
                           "UPDATE Guest SET Name = :Name, Visits = :Visits WHERE GuestID = :Id",
                           TqmParameters()
                               .Add("Name", edtName->text())
                               .Add("Visits", edtVisits->value())
                               .Add("Id", FEntityID)) != 1) {
                throw TqmException(QStringLiteral("该客人已被删除，不能保存！"));
            }
        });
        return true;
    }
    void ReleaseEntityData() override { g_hooks << "ReleaseEntityData"; }
    void SetDataMessage(TqmDataMessage& dataMsg) override { dataMsg.DataType = g_dataType; }
};

// A window that hears of guest changes.
class TfmGuestWatcher : public TqmChildForm {
    Q_OBJECT
public:
    TfmGuestWatcher() { SetMdiChild(false); }
    void NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage) override
    {
        Received.append(std::make_shared<TqmDataMessage>());
        Received.last()->Assign(dataMessage);
    }
    QList<std::shared_ptr<TqmDataMessage>> Received;
};

// The list window the guest windows are opened from: the fixture guest
// list, stepped through by the entry window.
class TfmGuestListWindow : public TqmChildForm, public TqmListNavigator {
    Q_OBJECT
public:
    TfmGuestListWindow()
    {
        SetMdiChild(false);
        List = new TqmList(this);
        List->LoadFromFile(TestFixture(QStringLiteral("list/Setting/List/GuestList.xml")));
    }
    QString GotoNextList(bool& isEof) override { return List->ListView()->GotoNext(isEof); }
    QString GotoPrevList(bool& isBof) override { return List->ListView()->GotoPrev(isBof); }

    void Focus(const QString& id)
    {
        const TqmDataSet* rows = List->ListView()->DataSet();
        for (int r = 0; r < rows->RecordCount(); ++r)
            if (VarToString(rows->ValueAt(r, "GuestID")) == id)
                List->ListGrid()->setCurrentIndex(List->ListView()->Model()->index(r, 0));
    }
    QString FocusedID() const
    {
        return VarToString(List->ListView()->GetSelectedRecordItemValue("GuestID"));
    }

    TqmList* List;
};

class EntityFormTest : public GuestBookFixture {
protected:
    void FillGuests(TqmSession& s) override
    {
        // Names are unique, so a save can be made to fail by the book.
        s.Execute("CREATE UNIQUE INDEX GuestNameUnique ON Guest (Name)");
        for (const auto& [id, name, visits] :
             {std::tuple{"G001", "张三", 1}, std::tuple{"G002", "李四", 2},
              std::tuple{"G003", "王五", 3}})
            s.Execute("INSERT INTO Guest (GuestID, Name, Visits) VALUES (:Id, :Name, :Visits)",
                      TqmParameters()
                          .Add("Id", id)
                          .Add("Name", QString::fromUtf8(name))
                          .Add("Visits", visits));
    }

    void SetUp() override
    {
        GuestBookFixture::SetUp();
        if (IsSkipped())
            return;
        g_hooks.clear();
        g_dataType = QStringLiteral("wmGuest");
        g_permission.clear();
        m_main = std::make_unique<QMainWindow>();
        m_main->resize(800, 600);
        m_main->show();
        windows().SetMainWindow(m_main.get(), nullptr);
        windows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
        windows().SetShowQuestionHook(
            [this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
                m_questions.append(text);
                return m_questionAnswer;
            });
        m_watches = std::make_unique<QObject>();
    }

    void TearDown() override
    {
        m_watches.reset();
        windows().SetShowMessageHook({});
        windows().SetShowQuestionHook({});
        for (TqmChildForm* form : QList<TqmChildForm*>(windows().Windows()))
            delete form;
        windows().SetMainWindow(nullptr, nullptr);
        m_main.reset();
        GuestBookFixture::TearDown();
    }

    static TqmWindows& windows() { return TqmWindows::GetWindows(); }

    // Runs body on the guest window once the class operation shows it. A
    // window the body left open (a failed check) is closed unasked, so the
    // class operation returns.
    void InWindow(std::function<void(TfmGuestEdit*)> body)
    {
        m_windowSeen = false;
        WhenShown<TfmGuestEdit>(
            [this, body](TfmGuestEdit* w) {
                m_windowSeen = true;
                QPointer<TfmGuestEdit> window(w);
                body(w);
                if (window && window->isVisible()) {
                    window->DataChangeMonitor()->SetChanged(false);
                    window->close();
                }
            },
            m_watches.get());
    }

    // Answers the next close prompt with the button the test names; the
    // count of prompts seen grows when it came.
    void AnswerClosePrompt(QPushButton* TfmClosePrompt::*button)
    {
        WhenShown<TfmClosePrompt>(
            [this, button](TfmClosePrompt* p) {
                ++m_prompts;
                QTest::mouseClick(p->*button, Qt::LeftButton);
            },
            m_watches.get());
    }

    static QVariant GuestValue(const QString& id, const char* column)
    {
        return TqmSession::GetSession()->ExecQueryScale(
            QStringLiteral("SELECT %1 FROM Guest WHERE GuestID = :Id").arg(QLatin1String(column)),
            TqmParameters().Add("Id", id));
    }
    static int GuestCount()
    {
        return TqmSession::GetSession()->ExecQueryScale("SELECT COUNT(*) FROM Guest").toInt();
    }
    static void DeleteGuest(const QString& id)
    {
        TqmSession::GetSession()->Execute("DELETE FROM Guest WHERE GuestID = :Id",
                                          TqmParameters().Add("Id", id));
    }

    std::unique_ptr<QMainWindow> m_main;
    std::unique_ptr<QObject> m_watches;
    QStringList m_messages;
    QStringList m_questions;
    QMessageBox::StandardButton m_questionAnswer = QMessageBox::Ok;
    bool m_windowSeen = false;
    int m_prompts = 0;
};

TEST_P(EntityFormTest, NewEntitySavedReturnsItsKeyAndSendsOneEditMessage)
{
    // A window whose SetDataMessage leaves the name empty saves and shows the
    // tip, but tells nobody.
    for (const QString& dataType : {QStringLiteral("wmGuest"), QString()}) {
        SCOPED_TRACE(dataType.toStdString());
        g_dataType = dataType;
        g_hooks.clear();
        TfmGuestWatcher* watcher = nullptr;
        ASSERT_TRUE(windows().CreateForm(watcher));
        windows().SubscriptDataNotify(QStringLiteral("wmGuest"), watcher);

        const QStringList params{QStringLiteral("Visits=7")};
        InWindow([&](TfmGuestEdit* w) {
            EXPECT_EQ(w->EditStyle(), TqmEditStyle::essNew);
            EXPECT_EQ(w->edtVisits->value(), 7);
            // Filled by code: nothing to ask about yet.
            EXPECT_EQ(w->EditState(), TqmEditState::estLoad);
            QTest::keyClicks(w->edtName, dataType.isEmpty() ? "Zhao" : "Qian");
            EXPECT_EQ(w->EditState(), TqmEditState::estModify);
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
        });
        const QString key = TqmEntityForm::NewEntity<TfmGuestEdit>(&params);
        EXPECT_TRUE(m_windowSeen);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(GuestValue(key, "Name").toString(),
                  dataType.isEmpty() ? QStringLiteral("Zhao") : QStringLiteral("Qian"));
        EXPECT_EQ(GuestValue(key, "Visits").toInt(), 7);
        EXPECT_EQ(g_hooks.mid(0, 5), (QStringList{"InitForm", "AfterFormCreate", "FormCreate",
                                                  "DoNewEntity", "ClearEntity"}));

        auto* toast = m_main->findChild<TfmToast*>();
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->Text(), QStringLiteral("保存成功..."));

        QCoreApplication::sendPostedEvents();
        if (dataType.isEmpty()) {
            EXPECT_TRUE(watcher->Received.isEmpty());
        } else {
            ASSERT_EQ(watcher->Received.size(), 1);
            EXPECT_EQ(watcher->Received[0]->DataType, QStringLiteral("wmGuest"));
            EXPECT_EQ(watcher->Received[0]->OperatorType, QStringLiteral("EDIT"));
            EXPECT_EQ(watcher->Received[0]->Data, key);
        }
        delete watcher;
        // The window is gone with its registration.
        EXPECT_EQ(windows().GetWindowByIntanceSign(QStringLiteral("TfmGuestEdit")), nullptr);
    }
}

TEST_P(EntityFormTest, ClosingAChangedWindowAsksAndCancelKeepsItsEdits)
{
    const int before = GuestCount();
    InWindow([&](TfmGuestEdit* w) {
        QTest::keyClicks(w->edtName, "Sun");

        // Cancel, and the prompt's own window button, keep the window open
        // with what the user typed.
        AnswerClosePrompt(&TfmClosePrompt::cxBtnCancel);
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        EXPECT_EQ(m_prompts, 1);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->edtName->text(), QStringLiteral("Sun"));
        EXPECT_EQ(w->EditState(), TqmEditState::estModify);

        WhenShown<TfmClosePrompt>(
            [&](TfmClosePrompt* p) {
                ++m_prompts;
                p->close();
            },
            m_watches.get());
        w->close();
        EXPECT_EQ(m_prompts, 2);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->edtName->text(), QStringLiteral("Sun"));

        // Save with a wrong input: nothing written, open, the hint shown.
        w->edtName->clear();
        AnswerClosePrompt(&TfmClosePrompt::cxBtnSaveOk);
        w->close();
        EXPECT_EQ(m_prompts, 3);
        EXPECT_TRUE(w->isVisible());
        EXPECT_NE(w->ValidateHint()->ControlItem(w->edtName), nullptr);
        EXPECT_FALSE(g_hooks.contains("WriteEntity"));

        // Close without saving: the changes go.
        AnswerClosePrompt(&TfmClosePrompt::cxBtnClose);
        w->close();
        EXPECT_EQ(m_prompts, 4);
        EXPECT_FALSE(w->isVisible());
    });
    EXPECT_EQ(TqmEntityForm::NewEntity<TfmGuestEdit>(), QString());
    EXPECT_TRUE(m_windowSeen);
    EXPECT_EQ(GuestCount(), before);
    EXPECT_TRUE(g_hooks.contains("ReleaseEntityData"));
}

TEST_P(EntityFormTest, AWindowWithNothingToStartFromIsNeverShown)
{
    const int before = GuestCount();
    g_nothingToStartFrom = true;
    InWindow([](TfmGuestEdit* w) { w->close(); });
    const QString key = TqmEntityForm::NewEntity<TfmGuestEdit>();
    g_nothingToStartFrom = false;
    EXPECT_EQ(key, QString());
    EXPECT_FALSE(m_windowSeen);
    EXPECT_TRUE(g_hooks.contains("DoNewEntity"));
    EXPECT_EQ(GuestCount(), before);
}

TEST_P(EntityFormTest, AnUnchangedWindowClosesUnaskedAndReportsNoSave)
{
    InWindow([&](TfmGuestEdit* w) {
        EXPECT_EQ(w->edtName->text(), QStringLiteral("李四"));
        EXPECT_EQ(w->EntityID(), QStringLiteral("G002"));
        EXPECT_EQ(w->EditState(), TqmEditState::estLoad);
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmGuestEdit>(QStringLiteral("G002")));
    EXPECT_TRUE(m_windowSeen);
    EXPECT_EQ(m_prompts, 0);
}

// A window whose only change is the pick of a look-up editor asks before
// closing, as for any other edit.
TEST_P(EntityFormTest, AChangedLookupAloneAsksBeforeClosing)
{
    QString asked;
    InWindow([&](TfmGuestEdit* w) {
        EXPECT_EQ(w->EditState(), TqmEditState::estLoad);
        QTest::keyClicks(w->cxCategory->LineEdit(), "rc");
        EXPECT_EQ(w->cxCategory->KeyFieldValue(), QStringLiteral("K4"));
        EXPECT_EQ(w->EditState(), TqmEditState::estModify);
        WhenShown<TfmClosePrompt>(
            [&](TfmClosePrompt* p) {
                ++m_prompts;
                asked = p->cxlbTip->text();
                QTest::mouseClick(p->cxBtnClose, Qt::LeftButton);
            },
            m_watches.get());
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmGuestEdit>(QStringLiteral("G002")));
    EXPECT_TRUE(m_windowSeen);
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(asked, TqmMsgPromptParam().PromptMsg);
}

TEST_P(EntityFormTest, AGuestDeletedMeanwhileOpensNoWindow)
{
    DeleteGuest(QStringLiteral("G002"));
    InWindow([](TfmGuestEdit*) {});
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmGuestEdit>(QStringLiteral("G002")));
    QTest::qWait(50); // time for the watch to see a window, were there one
    EXPECT_FALSE(m_windowSeen);
    EXPECT_EQ(m_messages, QStringList{TqmEntityForm::EntityGoneMessage()});
    EXPECT_EQ(windows().GetWindowByIntanceSign(QStringLiteral("TfmGuestEdit")), nullptr);
    EXPECT_EQ(GuestCount(), 2);
}

TEST_P(EntityFormTest, AFailedSaveKeepsTheWindowOpenWithTheEdits)
{
    // The guest goes while the window is open: the update finds no row.
    InWindow([&](TfmGuestEdit* w) {
        QTest::keyClicks(w->edtName, "x");
        DeleteGuest(QStringLiteral("G001"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_EQ(m_messages, QStringList{QStringLiteral("该客人已被删除，不能保存！")});
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->edtName->text(), QStringLiteral("张三x"));
        EXPECT_EQ(w->EditState(), TqmEditState::estModify);
        EXPECT_FALSE(w->SaveSuccess());
        EXPECT_EQ(m_main->findChild<TfmToast*>(), nullptr);

        // It still counts as changed: closing asks again.
        AnswerClosePrompt(&TfmClosePrompt::cxBtnClose);
        w->close();
        EXPECT_EQ(m_prompts, 1);
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmGuestEdit>(QStringLiteral("G001")));
    EXPECT_TRUE(m_windowSeen);

    // A new guest whose name the book refuses: the key the write took is
    // not kept, so the window still holds an unsaved guest.
    m_messages.clear();
    m_prompts = 0;
    InWindow([&](TfmGuestEdit* w) {
        w->edtName->setText(QStringLiteral("李四"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_EQ(m_messages.size(), 1);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->EntityID(), QString());
        EXPECT_EQ(w->EditStyle(), TqmEditStyle::essNew);
        EXPECT_EQ(w->edtName->text(), QStringLiteral("李四"));
        AnswerClosePrompt(&TfmClosePrompt::cxBtnClose);
        w->close();
        EXPECT_EQ(m_prompts, 1);
    });
    EXPECT_EQ(TqmEntityForm::NewEntity<TfmGuestEdit>(), QString());
    EXPECT_EQ(GuestCount(), 2);
}

TEST_P(EntityFormTest, ResultsFollowTheLastSave)
{
    // Saved, then changed again and closed without saving: still saved.
    InWindow([&](TfmGuestEdit* w) {
        QTest::keyClicks(w->edtName, "a");
        ASSERT_TRUE(w->SaveEntity());
        EXPECT_EQ(w->EditState(), TqmEditState::estLoad);
        QTest::keyClicks(w->edtName, "b");
        AnswerClosePrompt(&TfmClosePrompt::cxBtnClose);
        w->close();
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmGuestEdit>(QStringLiteral("G003")));
    EXPECT_EQ(GuestValue(QStringLiteral("G003"), "Name").toString(), QStringLiteral("王五a"));

    // Saved and a fresh guest begun, which is then thrown away: the key of
    // the fresh one, none.
    InWindow([&](TfmGuestEdit* w) {
        QTest::keyClicks(w->edtName, "Zhou");
        QTest::mouseClick(w->btnSaveNew, Qt::LeftButton);
        EXPECT_EQ(GuestCount(), 4);
        EXPECT_EQ(w->EditStyle(), TqmEditStyle::essNew);
        EXPECT_EQ(w->EntityID(), QString());
        EXPECT_EQ(w->edtName->text(), QString());
        QTest::keyClicks(w->edtName, "Wu");
        AnswerClosePrompt(&TfmClosePrompt::cxBtnClose);
        w->close();
    });
    EXPECT_EQ(TqmEntityForm::NewEntity<TfmGuestEdit>(), QString());
    EXPECT_EQ(GuestCount(), 4);
}

TEST_P(EntityFormTest, StepsThroughTheOpenerList)
{
    TfmGuestListWindow* list = nullptr;
    ASSERT_TRUE(windows().CreateForm(list));
    list->Focus(QStringLiteral("G002"));

    InWindow([&](TfmGuestEdit* w) {
        EXPECT_EQ(w->ListWindowsIntanceSign(), list->IntanceSign());
        // To the last row: the end is reported and the button goes grey.
        QTest::mouseClick(w->btnNext, Qt::LeftButton);
        EXPECT_EQ(w->EntityID(), QStringLiteral("G003"));
        EXPECT_EQ(w->edtName->text(), QStringLiteral("王五"));
        EXPECT_FALSE(w->btnNext->isEnabled());
        EXPECT_EQ(list->FocusedID(), QStringLiteral("G003"));
        // A further step stays on the last row and reloads it.
        g_hooks.clear();
        EXPECT_TRUE(w->GotoNextEntity());
        EXPECT_EQ(g_hooks, (QStringList{"ReleaseEntityData", "DoLoadEntity G003"}));

        // Changed, saved on the question, and the save fails: the window
        // keeps the edit, and the list, which did not move, stays with it.
        // (the name of another guest, which the book refuses)
        w->edtName->setText(QStringLiteral("张三"));
        m_questionAnswer = QMessageBox::Ok;
        EXPECT_TRUE(w->GotoNextEntity());
        EXPECT_EQ(m_questions, QStringList{TqmEntityForm::SaveBeforeStepMessage()});
        EXPECT_EQ(m_messages.size(), 1);
        EXPECT_EQ(w->edtName->text(), QStringLiteral("张三"));
        EXPECT_EQ(w->EntityID(), QStringLiteral("G003"));
        EXPECT_EQ(list->FocusedID(), QStringLiteral("G003"));

        // A step back that fails to save moves the list back too.
        EXPECT_FALSE(w->GotoPrevEntity());
        EXPECT_EQ(w->EntityID(), QStringLiteral("G003"));
        EXPECT_EQ(list->FocusedID(), QStringLiteral("G003"));

        // Cancel goes on and the changes are lost.
        m_questionAnswer = QMessageBox::Cancel;
        QTest::mouseClick(w->btnPrev, Qt::LeftButton);
        EXPECT_EQ(w->EntityID(), QStringLiteral("G002"));
        EXPECT_EQ(w->edtName->text(), QStringLiteral("李四"));
        EXPECT_EQ(w->EditState(), TqmEditState::estLoad);
        EXPECT_EQ(GuestValue(QStringLiteral("G003"), "Name").toString(), QStringLiteral("王五"));

        // A guest deleted meanwhile is not shown: the window stays on the
        // one it showed and the list goes back to it.
        DeleteGuest(QStringLiteral("G001"));
        m_messages.clear();
        EXPECT_TRUE(w->GotoPrevEntity());
        EXPECT_EQ(m_messages, QStringList{TqmEntityForm::EntityGoneMessage()});
        EXPECT_EQ(w->EntityID(), QStringLiteral("G002"));
        EXPECT_EQ(w->edtName->text(), QStringLiteral("李四"));
        EXPECT_EQ(list->FocusedID(), QStringLiteral("G002"));

        // With the list closed there is nothing to step through.
        delete list;
        list = nullptr;
        g_hooks.clear();
        EXPECT_FALSE(w->GotoNextEntity());
        EXPECT_TRUE(g_hooks.isEmpty());
        EXPECT_EQ(w->EntityID(), QStringLiteral("G002"));
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmGuestEdit>(QStringLiteral("G002"), nullptr, list));
    EXPECT_TRUE(m_windowSeen);
}

TEST_P(EntityFormTest, AWindowOpenedWithoutAListCannotStep)
{
    InWindow([&](TfmGuestEdit* w) {
        EXPECT_FALSE(w->GotoNextEntity());
        EXPECT_FALSE(w->GotoPrevEntity());
        EXPECT_EQ(w->EntityID(), QStringLiteral("G001"));
    });
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmGuestEdit>(QStringLiteral("G001")));
    EXPECT_TRUE(m_windowSeen);
}

TEST_P(EntityFormTest, AWindowTheUserMayNotOpenIsNotMade)
{
    g_permission = QStringLiteral("_SETTING_DATA");
    InWindow([](TfmGuestEdit*) {});
    EXPECT_EQ(TqmEntityForm::NewEntity<TfmGuestEdit>(), QString());
    EXPECT_FALSE(TqmEntityForm::LoadEntity<TfmGuestEdit>(QStringLiteral("G001")));
    QTest::qWait(50);
    EXPECT_FALSE(m_windowSeen);
    EXPECT_EQ(m_messages, QStringList(2, TqmWindows::NoPermissionText()));
    EXPECT_TRUE(g_hooks.isEmpty());
}

QM_INSTANTIATE_BOOK_TESTS(EntityFormTest);

TEST(EntityFormParams, ValuesByNameRegardlessOfCase)
{
    const QStringList params{QStringLiteral("TypeID=T01"), QStringLiteral("Note=a=b"),
                             QStringLiteral("Empty=")};
    EXPECT_EQ(TqmEntityForm::DataParamValue(&params, QStringLiteral("typeid")), "T01");
    EXPECT_EQ(TqmEntityForm::DataParamValue(&params, QStringLiteral("Note")), "a=b");
    EXPECT_EQ(TqmEntityForm::DataParamValue(&params, QStringLiteral("Empty")), "");
    EXPECT_EQ(TqmEntityForm::DataParamValue(&params, QStringLiteral("Type")), "");
    EXPECT_EQ(TqmEntityForm::DataParamValue(nullptr, QStringLiteral("TypeID")), "");
}

TEST(CustomSort, ColumnClicksSortAndReverseRegardlessOfCase)
{
    QTreeWidget view;
    view.setColumnCount(2);
    for (const auto& [caption, sub] :
         {std::pair{"b", "Beta"}, std::pair{"A", "gamma"}, std::pair{"c", "alpha"}})
        new QTreeWidgetItem(&view, {QString::fromLatin1(caption), QString::fromLatin1(sub)});
    const auto column = [&view](int c) {
        QStringList texts;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            texts << view.topLevelItem(i)->text(c);
        return texts;
    };
    SetCustomSortAscending(true);
    CustomSortListView(&view, 1);
    EXPECT_EQ(column(1), (QStringList{"alpha", "Beta", "gamma"}));
    EXPECT_FALSE(CustomSortAscending());
    CustomSortListView(&view, 1);
    EXPECT_EQ(column(1), (QStringList{"gamma", "Beta", "alpha"}));
    CustomSortListView(&view, 0);
    EXPECT_EQ(column(0), (QStringList{"A", "b", "c"}));

    // An item without the column compares equal.
    QTreeWidgetItem shortItem(QStringList{"x"});
    EXPECT_EQ(CustomSortCompare(view.topLevelItem(0), &shortItem, 1), 0);
    SetCustomSortAscending(true);
}

} // namespace

#include "EntityFormTest.moc"

// A box held to its column's length says so when a key would pass it,
// beside the box, and keeps what was typed up to it; a key within the limit
// says nothing.
TEST(TextLimitTest, AKeyPastTheLimitIsSaidNotDroppedUnsaid)
{
    QWidget window;
    window.resize(300, 100);
    auto* box = new QLineEdit(&window);
    box->setGeometry(10, 10, 200, 30);
    auto* plain = new QPlainTextEdit(&window);
    plain->setGeometry(10, 50, 200, 40);
    TqmLimitText(box, 5);
    TqmLimitText(box, 5);
    TqmLimitText(plain, 5);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QToolTip::hideText();
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("abcd"));
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::keyClicks(box, QStringLiteral("efg"));
    EXPECT_EQ(box->text(), QStringLiteral("abcde"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), TqmTextLimitMessage(5));
    QToolTip::hideText();

    plain->setFocus();
    QTest::keyClicks(plain, QStringLiteral("123456"));
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("12345"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), TqmTextLimitMessage(5));
    QToolTip::hideText();
}
