#pragma once
// The purchase desk of the stock windows' tests: an administrator U1 (张三)
// logged in, today fixed on Wednesday 11 February 2026, the room A "主仓", a
// supplier S1 "丰收粮行" of type T1 with its usual contact, the stock
// products 大米 (bag) and 面粉 (kilo), the pay method "现金", and the
// messages and questions the windows show, recorded and answered; and the
// fingers and keys that type into the windows.
#include "CostAdjust.h"
#include "EntryListForm.h"
#include "Receive.h"
#include "TestBook.h"
#include "WhenShown.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmEntitys.h"
#include "qmLookupComboBox.h"
#include "qmReportEngine.h"
#include "qmReportInfo.h"
#include "qmReportProcessor.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <type_traits>
#include <vector>

// The data rows of a report's view (a file of the setting's Report folder),
// as its window prepares them and read to the last, as a window scrolled to
// the end; the processor keeps them. None when the report has no such view.
inline std::vector<const TqmReportRow*>
StockReportRows(const QString& file, const QString& view,
                std::unique_ptr<TqmNormalReportProcessor>& processor)
{
    processor = TqmReportEngine::LoadReport(
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/") + file));
    TqmReportInfo& info = *processor->ReportInfo();
    info.CurrentReportView = info.GetReportViewByID(view);
    std::vector<const TqmReportRow*> rows;
    if (!info.CurrentReportView) {
        ADD_FAILURE() << file.toStdString() << " has no view " << view.toStdString();
        return rows;
    }
    if (processor->PrepareReport())
        processor->FetchAll();
    for (const auto& row : processor->ReportData()->Rows)
        if (row->RowType == TqmRptDataRowType::rptrtData)
            rows.push_back(row.get());
    return rows;
}

class StockBookFixture : public TestBookFixture {
protected:
    // A receipt of ten bags of rice (P1) into room A at 50, saved: posted to
    // the ledger and queued for costing.
    static void ReceiveTenBags()
    {
        TqmDataSetPtr head = TReceiveService::GetReceiveByID(QString());
        head->Append();
        head->SetValue("DocNo", "RK1");
        head->SetValue("DocDate", QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
        head->SetValue("StockID", "A");
        head->Post();
        TqmDataSetPtr lines = TReceiveService::GetReceiveLinesByID(QString());
        lines->Append();
        lines->SetValue("ProductID", "P1");
        lines->SetValue("UnitID", "P1U");
        lines->SetValue("Quantity", 10);
        lines->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(50)));
        lines->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(500)));
        lines->Post();
        ASSERT_TRUE(TReceiveService::SaveReceive(head.get(), lines.get(), "RECEIVE"));
    }

    // The recipe dish 红烧肉 (D1, by the portion 份), taking 0.2 of a bag of
    // rice a portion.
    void AddRiceDish()
    {
        for (const char* sql :
             {"INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID, IsBom,"
              " ProductType) VALUES ('D1', 'D01', '红烧肉', 'D1U', 'D1U', 1, 'DISH_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
              " VALUES ('D1U', 'D1', '份', 1, 1, 1)",
              "INSERT INTO ProductBOM (BOMID, ProductID, BOMProductID, UnitID, Quantity)"
              " VALUES ('B1', 'D1', 'P1', 'P1U', 0.2)"})
            session().Execute(QString::fromUtf8(sql));
    }

    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmEntitys::ReleaseEntitys();
        m_autoCalc = TqmAppEnv::getAppEnv()->IsAutoCalcCost;
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 2, 11), QTime(9, 30)));
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook([this](QWidget*, const QString& text) { messages.append(text); });
        w.SetShowQuestionHook([this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            questions.append(text);
            return answer;
        });
        for (const char* sql :
             {"INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
              " VALUES ('U1', 'zs', '张三', 1)",
              "INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓')",
              "INSERT INTO SupplierType (SupplierTypeID, Code, Name) VALUES ('T1', '01', '粮油')",
              "INSERT INTO Supplier (SupplierID, Code, Name, SupplierTypeID)"
              " VALUES ('S1', 'S01', '丰收粮行', 'T1')",
              "INSERT INTO SupplierContact (ContactID, SupplierID, Contact, MobilePhone, Address,"
              " IsNormal) VALUES ('C1', 'S1', '李四', '13800000000', '河西路8号', 1)",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
              " IsStockControl, ProductType) VALUES ('P1', '01', '大米', 'P1U', 'P1U', 1,"
              " 'RAW_PRODUCT'), ('P2', '02', '面粉', 'P2U', 'P2U', 1, 'RAW_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, PurchasePrice)"
              " VALUES ('P1U', 'P1', '袋', 1, 1, 1, 50), ('P2U', 'P2', '公斤', 1, 1, 1, 4)"})
            session().Execute(QString::fromUtf8(sql));
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin(QStringLiteral("U1"));
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        savedUser = {env->UserLoginID, env->UserName};
        env->UserLoginID = QStringLiteral("U1");
        env->UserName = QStringLiteral("张三");
    }

    void TearDown() override
    {
        // A test that ran the cost thread, or changed the costing mode,
        // leaves neither behind.
        TCostCalcTaskThread::Stop();
        if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
            env->IsAutoCalcCost = m_autoCalc;
        for (TqmChildForm* w : TqmWindows::GetWindows().Windows())
            delete w;
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook({});
        w.SetShowQuestionHook({});
        if (TqmAppEnv* env = TqmAppEnv::getAppEnv()) {
            env->UserLoginID = savedUser.first;
            env->UserName = savedUser.second;
        }
        TUserLoginService::SetCurrentUserLogin({});
        TqmClock::Release();
        TqmEntitys::ReleaseEntitys();
        TestBookFixture::TearDown();
    }

    TqmSession& session() { return *TqmSession::GetSession(); }

    // The rice a room holds, as quantity and price.
    QString riceIn(const QString& stock)
    {
        TqmDataSetPtr ds = session().ExecQuery(
            "SELECT Quantity, Price FROM InventoryItem WHERE StockID = :S AND ProductID = 'P1'",
            TqmParameters().Add("S", stock));
        if (ds->IsEmpty())
            return QString();
        ds->First();
        return QStringLiteral("%1 @%2").arg(ds->AsFloat("Quantity")).arg(ds->AsFloat("Price"));
    }

    QVariant scalar(const QString& sql, const TqmParameters& p = TqmParameters())
    {
        return session().ExecQueryScale(sql, p);
    }

    // The open window of the class.
    template <class T>
    T* window()
    {
        for (TqmChildForm* w : TqmWindows::GetWindows().Windows())
            if (auto* form = qobject_cast<T*>(w))
                return form;
        return nullptr;
    }

    // Types the text into the cell as a finger and keyboard do: a double
    // tap opens its editor, the text replaces what it held, Enter ends it.
    static void typeIntoCell(QTableWidget* grid, int row, int column, const QString& text)
    {
        grid->scrollToItem(grid->item(row, column));
        const QPoint at = grid->visualItemRect(grid->item(row, column)).center();
        QCoreApplication::processEvents();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible() && e->parentWidget() == grid->viewport())
                editor = e;
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        typeText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The closed editor goes before the next cell opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The widget the keyboard types into now. A closed drop-down gives the
    // keyboard back to the window it dropped from, as a window manager does;
    // the offscreen platform leaves the hidden drop-down active instead.
    static QWidget* keyboardFocus()
    {
        QWidget* active = QApplication::activeWindow();
        if (active && !active->isVisible() && active->windowType() == Qt::Popup &&
            active->parentWidget()) {
            QWidget* owner = active->parentWidget()->window();
            owner->activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([owner] { return QApplication::activeWindow() == owner; }));
        }
        return QApplication::focusWidget();
    }

    // A tap with a finger at a point of a widget: the press reaches whatever
    // is shown there, a child widget on top included.
    static void tapAt(QWidget* root, QPoint at, bool twice = false)
    {
        keyboardFocus();
        QWidget* target = root->childAt(at);
        if (!target)
            target = root;
        const QPoint local = target->mapFrom(root, at);
        if (twice) {
            QTest::mouseClick(target, Qt::LeftButton, {}, local);
            QTest::mouseDClick(target, Qt::LeftButton, {}, local);
        } else {
            QTest::mouseClick(target, Qt::LeftButton, {}, local);
        }
        QCoreApplication::processEvents();
    }

    // A tap (or a double tap) on a cell of a grid.
    static void tapCell(QTableWidget* grid, int row, int column, bool twice = false)
    {
        const QModelIndex index = grid->model()->index(row, column);
        grid->scrollTo(index);
        QCoreApplication::processEvents();
        tapAt(grid->viewport(), grid->visualRect(index).center(), twice);
    }

    // Keys as the keyboard sends them: to the widget holding the focus, with
    // the editors it closes gone before the next key.
    static void typeKeys(const QString& text)
    {
        bool latin = true;
        for (QChar c : text)
            latin = latin && c.unicode() < 128;
        // Each key goes where the focus is when it is pressed: the first may
        // open an editor that takes the next.
        const QStringList keys =
            latin ? text.split(QString(), Qt::SkipEmptyParts) : QStringList{text};
        for (const QString& key : keys) {
            QWidget* target = keyboardFocus();
            ASSERT_NE(target, nullptr) << "nothing holds the keyboard";
            typeText(target, key);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    static void pressKey(Qt::Key key)
    {
        QWidget* target = keyboardFocus();
        ASSERT_NE(target, nullptr) << "nothing holds the keyboard";
        QTest::keyClick(target, key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // A new count of the room (by its code) in the count window, the goods
    // picked into its first line; null when the window did not open.
    template <class TCount>
    TCount* NewCount(const QString& roomCode, const QString& goods)
    {
        TfmEntryListForm::NewEntity<TCount>();
        TCount* count = window<TCount>();
        if (!count || !QTest::qWaitForWindowExposed(count))
            return nullptr;
        pick(count->qmLookupStock, count->qmLookupStock->LineEdit(), roomCode);
        count->activateWindow();
        if (!QTest::qWaitForWindowActive(count))
            return nullptr;
        typeGoods(count->cxGrid, 0, TCount::cProduct, goods);
        return count;
    }

    // A new document window of the class, active; null when none opened.
    template <class Form>
    Form* newDocument()
    {
        // The cost adjustment has no list page: it opens as an entry window.
        if constexpr (std::is_same_v<Form, TfmCostAdjust>)
            TqmEntryForm::NewEntity(TfmEntryListForm::registeredClass<TfmCostAdjust>());
        else
            TfmEntryListForm::NewEntity<Form>();
        Form* form = window<Form>();
        EXPECT_NE(form, nullptr);
        if (!form)
            return nullptr;
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        return form;
    }

    // A new receipt (or return) window with the supplier, the room and the
    // goods lines (product code, quantity) entered, not yet saved.
    template <class Form = TfmReceive>
    Form* enterReceipt(const QList<QPair<QString, QString>>& goods)
    {
        Form* form = newDocument<Form>();
        if (!form)
            return nullptr;
        pick(form->qmLookupSupplier, form->qmLookupSupplier->LineEdit(), "S01");
        pick(form->qmLookupStock, form->qmLookupStock->LineEdit(), "01");
        for (int i = 0; i < goods.size(); ++i) {
            if (i >= form->cxGrid->rowCount())
                QTest::mouseClick(form->btnAddLine, Qt::LeftButton);
            typeGoods(form->cxGrid, i, TfmReceive::cProduct, goods[i].first);
            EXPECT_FALSE(CellTextOf(form->cxGrid, i, TfmReceive::cUnit).isEmpty())
                << goods[i].first.toStdString();
            typeIntoCell(form->cxGrid, i, TfmReceive::cQuantity, goods[i].second);
        }
        return form;
    }

    // The goods typed into a tapped goods cell and taken with Enter.
    static void typeGoods(QTableWidget* grid, int row, int column, const QString& goods)
    {
        tapCell(grid, row, column);
        typeKeys(goods);
        pressKey(Qt::Key_Return);
    }

    static QString CellTextOf(const QTableWidget* grid, int row, int column)
    {
        const QTableWidgetItem* item = grid->item(row, column);
        return item ? item->text() : QString();
    }

    // Types as the keyboard does: Latin keys as key presses, Chinese text as
    // the input method's commit.
    static void typeText(QWidget* edit, const QString& text)
    {
        bool latin = true;
        for (QChar c : text)
            latin = latin && c.unicode() < 128;
        if (latin) {
            QTest::keyClicks(edit, text);
            return;
        }
        // The input method composes first (the pinyin shown under the
        // cursor), then hands over the characters, both to the widget it
        // composes in.
        QInputMethodEvent compose(text, {});
        QCoreApplication::sendEvent(edit, &compose);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(edit, &commit);
    }

    // Types into a look-up's box and takes the row the text names with Enter.
    static void pick(QWidget* lookup, QLineEdit* edit, const QString& typed)
    {
        lookup->setFocus();
        edit->selectAll();
        typeText(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // The hint texts of the cells of a grid.
    static QStringList cellHints(TqmValidateHint* hints, const QAbstractItemView* grid)
    {
        QStringList texts;
        if (const TqmValidateHintGridItem* item = hints->GridItem(grid))
            for (const auto& cell : item->Cells())
                texts.append(cell->HintText);
        return texts;
    }

    static QString controlHint(TqmValidateHint* hints, const QWidget* control)
    {
        const TqmValidateHintControlItem* item = hints->ControlItem(control);
        return item ? item->HintText : QString();
    }

    QStringList messages;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QPair<QString, QString> savedUser;
    bool m_autoCalc = false;
};
