// The operator window and list on a book of each engine, driven as an
// administrator drives them: the last administrator stays one, passwords
// land only as hashes, and the rights grid writes exactly the granted rows.
#include "UserLogin.h"
#include "ClickCheckBox.h"
#include "ListPage.h"
#include "MasterDataBook.h"
#include "RaceRounds.h"
#include "Screenshots.h"
#include "UserLoginList.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmDeletePrompt.h"
#include "qmList.h"
#include "qmProductService.h"

#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Clicks the circle itself. The style is asked where it draws the indicator, since the middle of a
// radio button stretched by its layout may not react to the mouse.
void ClickRadio(QRadioButton* radio)
{
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect indicator =
        radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, indicator.center());
}

// The click goes to the viewport, because that is where a table view receives its mouse events and
// what visualItemRect is relative to. The cell must be scrolled into view.
void ClickCell(QTableWidget* grid, int row, int column)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(row, column)).center());
}

// The grid keeps a tick as a bool in the cell's user data and not as the item's check state, so
// that is where it is read.
bool Ticked(QTableWidget* grid, int row, int column)
{
    return grid->item(row, column)->data(Qt::UserRole).toBool();
}

// Adds operators to the shared book and counts the administrators that still work. The tests rely
// on the book starting with one administrator, 10000.
class UserLoginTest : public MasterDataBookFixture {
protected:
    void SetUp() override
    {
        MasterDataBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmWindows::RegisterFormClass<TfmUserLogin>();
    }

    // The login name serves as the display name too. The disabled flag is left to the column's
    // default, and validAdmins counts the new operator once it is 0.
    void addAdmin(const QString& id, const QString& loginName)
    {
        session().Execute(
            "INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin) VALUES (:ID, :L, :L, 1)",
            TqmParameters().Add("ID", id).Add("L", loginName));
    }
    // An administrator counts as valid when the account is not disabled. This is the number that
    // must not fall to zero.
    int validAdmins()
    {
        return count("SELECT COUNT(*) FROM UserLogin WHERE IsAdmin = 1 AND IsVoid = 0");
    }
};

} // namespace

TEST_P(UserLoginTest, TheOnlyValidAdministratorCannotBeMadeNormalDisabledOrDeleted)
{
    struct Case {
        const char* what;
        bool disable;
    };
    for (const Case c : {Case{"normal", false}, Case{"disabled", true}}) {
        // Adds the case's name to a failure, since both cases run through the same lines.
        SCOPED_TRACE(c.what);
        messages.clear();
        // All three start as false, so a window that never opened fails the checks below.
        bool stillOpen = false;
        bool adminAgain = false;
        bool enabledAgain = false;
        WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
            EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑操作员"));
            EXPECT_TRUE(w->rbAdmin->isChecked());
            if (c.disable)
                ClickCheckBox(w->cxCheckIsVoid);
            else
                ClickRadio(w->rbNormal);
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            stillOpen = w->isVisible();
            // The refused save must also set the controls back, so that the window again shows an
            // enabled administrator.
            adminAgain = w->rbAdmin->isChecked();
            enabledAgain = !w->cxCheckIsVoid->isChecked();
            CloseUnsaved(w);
        });
        TqmEntityForm::LoadEntity<TfmUserLogin>("10000");
        // Compares the whole list, so a second message would fail as well as a missing one.
        EXPECT_EQ(messages, QStringList{TUserLoginService::LastAdminMessage()});
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(adminAgain);
        EXPECT_TRUE(enabledAgain);
        EXPECT_EQ(validAdmins(), 1);
    }
    // The text is checked once against its exact wording. The other checks compare with the method
    // and need no change when the wording does.
    EXPECT_EQ(TUserLoginService::LastAdminMessage(),
              QStringLiteral("系统需至少有一个有效的管理员账号！\n 如需普通操作员请另外新建！"));

    // The list refuses the delete before it asks.
    messages.clear();
    TfmUserLoginList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("操作员列表"));
    ASSERT_TRUE(list->ListPage()->Locate("10000"));
    // No answer to a delete question is prepared here, because the refusal has to come before the
    // question.
    QTest::mouseClick(list->ListPage()->btnDelete, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TUserLoginService::LastAdminMessage()});
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserLogin WHERE UserLoginID = '10000'"), 1);
    delete list;
}

TEST_P(UserLoginTest, OfTwoAdministratorsOneCanBeDisabledAndThenTheOtherCannot)
{
    addAdmin("A2", "boss");
    WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
        ClickCheckBox(w->cxCheckIsVoid);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmUserLogin>("A2"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // The first of the two may go, because 10000 remains as a valid administrator.
    EXPECT_EQ(count("SELECT IsVoid FROM UserLogin WHERE UserLoginID = 'A2'"), 1);

    WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
        ClickRadio(w->rbNormal);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        // The refused save leaves the window open, so it is closed without saving to let
        // LoadEntity return.
        CloseUnsaved(w);
    });
    TqmEntityForm::LoadEntity<TfmUserLogin>("10000");
    EXPECT_EQ(messages, QStringList{TUserLoginService::LastAdminMessage()});
    // Operator A2 is disabled and 10000 was refused, so the one left is 10000.
    EXPECT_EQ(validAdmins(), 1);
}

TEST_P(UserLoginTest, ADeleteIsRefusedWhenAnotherStationTookTheOtherAdministratorMeanwhile)
{
    addAdmin("A2", "boss");
    TfmUserLoginList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    ASSERT_TRUE(list->ListPage()->Locate("10000"));
    // When the delete button was pressed there were still two administrators, so the question
    // appears. The state changes behind it, and the delete must therefore check again at the
    // moment it runs.
    WhenShown<TfmDeletePrompt>([&](TfmDeletePrompt* w) {
        // While the user reads the question, the other administrator is
        // made a normal operator elsewhere.
        session().Execute("UPDATE UserLogin SET IsAdmin = 0 WHERE UserLoginID = 'A2'");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(list->ListPage()->btnDelete, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TUserLoginService::LastAdminMessage()});
    // The refused delete leaves the operator's row in place.
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserLogin WHERE UserLoginID = '10000'"), 1);

    // With the other one an administrator again, the delete goes through.
    messages.clear();
    // Restores the second administrator, so the same delete now differs in nothing but the number
    // of administrators left.
    session().Execute("UPDATE UserLogin SET IsAdmin = 1 WHERE UserLoginID = 'A2'");
    WhenShown<TfmDeletePrompt>(
        [&](TfmDeletePrompt* w) { QTest::mouseClick(w->btnOk, Qt::LeftButton); });
    QTest::mouseClick(list->ListPage()->btnDelete, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserLogin WHERE UserLoginID = '10000'"), 0);
    delete list;
}

TEST_P(UserLoginTest, OfTwoAdministratorsDemotedAtOnceFromTwoStationsOneSaveIsRefused)
{
    addAdmin("A2", "boss");
    // The station number is the index into this list, so each of the two stations demotes a
    // different administrator.
    const QStringList ids{"10000", "A2"};
    // Three rounds with two stations: the first callback resets the book, the second runs for each
    // station, and the third judges the errors of the round.
    RunRaceRounds(
        3, 2,
        [&](int) {
            // Each round starts with two valid administrators again, because the round before has
            // demoted one of them.
            session().Execute("UPDATE UserLogin SET IsAdmin = 1, IsVoid = 0 "
                              "WHERE UserLoginID IN ('10000', 'A2')");
        },
        [&](int station, int) {
            // Each station read its operator while the other was still an
            // administrator, and saves it as a normal operator.
            TqmDataSetPtr user = TUserLoginService::GetUserLoginByID(ids[station]);
            // The changed data set is saved through the service directly, without a window, so the
            // two saves can meet as closely as possible.
            user->Edit();
            user->SetValue("IsAdmin", false);
            user->Post();
            TUserLoginService::SaveUserLogin(user.get(), nullptr);
        },
        [&](int round, const std::vector<std::string>& errors) {
            SCOPED_TRACE(round);
            const int refused = static_cast<int>(std::count(
                errors.begin(), errors.end(), TUserLoginService::LastAdminMessage().toStdString()));
            // If both saves counted two administrators, neither would be refused and none would
            // remain. If both were refused, a permitted change would be lost. Exactly one refusal
            // is right.
            EXPECT_EQ(refused, 1) << errors[0] << " / " << errors[1];
            EXPECT_EQ(validAdmins(), 1);
        });
}

TEST_P(UserLoginTest, ATypedPasswordIsStoredOnlyAsAHashLogsInAndAnEmptyBoxKeepsIt)
{
    QString id;
    WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增操作员"));
        EXPECT_EQ(w->cxTextMinDiscount->text(), QStringLiteral("10.0"));
        QTest::keyClicks(w->cxTextLoginName, "waiter1");
        TypeText(w->cxTextName, QStringLiteral("小王"));
        QTest::keyClicks(w->cxTextPassword, "246810");
        // Differs from the first box in the last digit, so the save must stop at the comparison of
        // the two.
        QTest::keyClicks(w->cxTextPassword2, "246811");
        ClickRadio(w->rbNormal);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_EQ(HintOf(w, w->cxTextPassword2), QStringLiteral("两次输入的密码不一致!"));
        // Corrects the second box alone. The first password must have survived the refused save.
        ReplaceText(w->cxTextPassword2, "246810");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    id = TqmEntityForm::NewEntity<TfmUserLogin>();
    // NewEntity returns the new operator's ID. An empty one means nothing was saved, and the
    // messages then tell why.
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    const TqmParameters byID = TqmParameters().Add("ID", id);
    const QString hash = value("SELECT PasswordHash FROM UserLogin WHERE UserLoginID = :ID", byID);
    EXPECT_TRUE(hash.startsWith("pbkdf2_sha256$")) << hash.toStdString();
    // Looks for the typed digits in the names and in both hashes. The short password is the first
    // four digits, 2468, so its hash is searched for those.
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserLogin WHERE LoginName LIKE '%246810%' OR "
                    "Name LIKE '%246810%' OR PasswordHash LIKE '%246810%' OR "
                    "ShortPasswordHash LIKE '%2468%'"),
              0);
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("waiter1", "246810"));
    // With the third argument the short password is checked: 2468 from 246810. Without it the same
    // four digits must fail, as the last check shows.
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("waiter1", "2468", true));
    EXPECT_FALSE(TUserLoginService::AuthUserLogin("waiter1", "2469", true));
    EXPECT_FALSE(TUserLoginService::AuthUserLogin("waiter1", "2468"));

    // Opened again: nothing of the password shows; a new name saved with
    // the boxes left empty keeps it.
    WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
        EXPECT_TRUE(w->cxTextPassword->text().isEmpty());
        EXPECT_TRUE(w->cxTextPassword2->text().isEmpty());
        EXPECT_EQ(w->cxTextPassword->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(w->rbNormal->isChecked());
        TypeText(w->cxTextName, QStringLiteral("王"));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmUserLogin>(id));
    // TypeText adds to the text already in the box, so the saved name is the old one with the new
    // character behind it.
    EXPECT_EQ(value("SELECT Name FROM UserLogin WHERE UserLoginID = :ID", byID),
              QStringLiteral("小王王"));
    // The hash has to be the very same text. An empty box that was hashed and stored would replace
    // it.
    EXPECT_EQ(value("SELECT PasswordHash FROM UserLogin WHERE UserLoginID = :ID", byID), hash);
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("waiter1", "246810"));
}

TEST_P(UserLoginTest, TheRightsGridWritesExactlyTheGrantedRowsAndUntickingAllRemovesOne)
{
    // Counts a row just when both the read and the edit point are granted, so a half-granted
    // permission gives 0.
    const QString grant = "SELECT COUNT(*) FROM UserLoginPermission WHERE UserLoginID = :ID "
                          "AND PermissionID = :P AND ReadPermission = 1 AND EditPermission = 1";
    QString id;
    WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
        QTest::keyClicks(w->cxTextLoginName, "cashier");
        TypeText(w->cxTextName, QStringLiteral("收银员"));
        ClickRadio(w->rbNormal);
        EXPECT_TRUE(w->grpPermission->isVisible());
        EXPECT_GE(w->height(), 618);
        // Three rows of rights at least, the rest a scroll away: the window
        // stays short enough for a 1366x768 screen.
        EXPECT_GE(w->gridPermission->height(), 3 * 36);
        // The catalogue's defaults: both points ticked, "授权" not yet.
        QTableWidget* grid = w->gridPermission;
        // The test works on row 3 below, so the grid must be long enough for it.
        ASSERT_GT(grid->rowCount(), 4);
        EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("顾客结帐"));
        EXPECT_TRUE(Ticked(grid, 0, TfmUserLogin::colRead));
        EXPECT_TRUE(Ticked(grid, 0, TfmUserLogin::colEdit));
        EXPECT_FALSE(Ticked(grid, 0, TfmUserLogin::colAll));
        // "赠送菜品": "授权" ticks both points.
        EXPECT_EQ(grid->item(3, 0)->text(), QStringLiteral("赠送菜品"));
        ClickCell(grid, 3, TfmUserLogin::colAll);
        EXPECT_TRUE(Ticked(grid, 3, TfmUserLogin::colRead));
        EXPECT_TRUE(Ticked(grid, 3, TfmUserLogin::colEdit));
        // Another tab keeps what this one was given.
        QTest::mouseClick(w->tabCatalog, Qt::LeftButton, {}, w->tabCatalog->tabRect(2).center());
        EXPECT_EQ(w->tabCatalog->currentIndex(), 2);
        // The same grid now shows the permissions of the third tab. Its first row gets the read
        // point alone, so the column for both stays unticked.
        ClickCell(grid, 0, TfmUserLogin::colRead);
        EXPECT_FALSE(Ticked(grid, 0, TfmUserLogin::colAll));
        QTest::mouseClick(w->tabCatalog, Qt::LeftButton, {}, w->tabCatalog->tabRect(0).center());
        // Back on the first tab, the ticks given before the change of tabs must still be there,
        // although the grid was filled with other rows in between.
        EXPECT_TRUE(Ticked(grid, 3, TfmUserLogin::colAll));
        EXPECT_TRUE(
            SaveScreenshot(*w, QStringLiteral("UserLogin_%1.png")
                                   .arg(engine() == TestEngine::SQLite ? "SQLite" : "PostgreSQL")));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    id = TqmEntityForm::NewEntity<TfmUserLogin>();
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    // This permission was never clicked. Its row comes from the ticks the grid starts with, which
    // are saved like the ones given by hand.
    EXPECT_EQ(count(grant, TqmParameters().Add("ID", id).Add("P", "_DINING_BILL")), 1);
    EXPECT_EQ(count(grant, TqmParameters().Add("ID", id).Add("P", "_DINING_BILL_GIVE")), 1);
    // The first permission of the settings catalogue by display order is the row that was clicked
    // on the third tab.
    const QString firstSetting = value(
        "SELECT PermissionId FROM Permission WHERE CatalogID = '_SETTING' ORDER BY DisplayOrder");
    // One point is enough for a row: read is stored as 1 and edit as 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserLoginPermission WHERE UserLoginID = :ID AND "
                    "PermissionID = :P AND ReadPermission = 1 AND EditPermission = 0",
                    TqmParameters().Add("ID", id).Add("P", firstSetting)),
              1);
    // Permissions without a point have no row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserLoginPermission WHERE UserLoginID = :ID "
                    "AND PermissionID = '_DINING_BILL_RETURN'",
                    TqmParameters().Add("ID", id)),
              0);

    // Unticking every point of a granted permission removes its row.
    WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
        QTableWidget* grid = w->gridPermission;
        EXPECT_TRUE(Ticked(grid, 0, TfmUserLogin::colAll));
        // Clicking the column for both on a fully granted row takes both points away at once. Row
        // 3 below reaches the same state point by point.
        ClickCell(grid, 0, TfmUserLogin::colAll);
        EXPECT_FALSE(Ticked(grid, 0, TfmUserLogin::colRead));
        EXPECT_FALSE(Ticked(grid, 0, TfmUserLogin::colEdit));
        ClickCell(grid, 3, TfmUserLogin::colRead);
        ClickCell(grid, 3, TfmUserLogin::colEdit);
        EXPECT_FALSE(Ticked(grid, 3, TfmUserLogin::colAll));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmUserLogin>(id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserLoginPermission WHERE UserLoginID = :ID AND "
                    "PermissionID IN ('_DINING_BILL', '_DINING_BILL_GIVE')",
                    TqmParameters().Add("ID", id)),
              0);
    // A permission that was not touched keeps its row, so the save does not clear more than what
    // was unticked.
    EXPECT_EQ(count(grant, TqmParameters().Add("ID", id).Add("P", "_DINING_BILL_OPEN")), 1);
}

TEST_P(UserLoginTest, AnOperatorWhoIsNoAdministratorGivesNoRightHeLacks)
{
    session().Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name) "
                      "VALUES ('U1', 'clerk', '文员')");
    // The clerk holds _DINING_BILL, the first row of the grid, but not the other rights that a new
    // operator starts with.
    session().Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, "
                      "ReadPermission, EditPermission) VALUES ('U1', '_SETTING_SYS', 1, 1), "
                      "('U1', '_DINING_BILL', 1, 1)");
    logIn("U1");
    WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
        QTest::keyClicks(w->cxTextLoginName, "helper");
        TypeText(w->cxTextName, QStringLiteral("帮手"));
        // The kind of operator was not chosen, so this save asks for an administrator. It is
        // refused, and the window changes to the normal kind.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        EXPECT_TRUE(w->rbNormal->isChecked());
        // Now the rights are checked. The defaults include some that the clerk does not hold, so
        // the second save is refused as well.
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        // The defaults hold rights the clerk lacks; keep only his own.
        QTableWidget* grid = w->gridPermission;
        // Starts at row 1, because row 0 is the right the clerk holds himself. A click toggles, so
        // just the ticked cells are clicked.
        for (int r = 1; r < grid->rowCount(); ++r)
            if (Ticked(grid, r, TfmUserLogin::colRead))
                ClickCell(grid, r, TfmUserLogin::colRead);
        // A second pass over the edit column reads the ticks as they are after the first, so a
        // point already gone is not ticked again.
        for (int r = 1; r < grid->rowCount(); ++r)
            if (Ticked(grid, r, TfmUserLogin::colEdit))
                ClickCell(grid, r, TfmUserLogin::colEdit);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QString id = TqmEntityForm::NewEntity<TfmUserLogin>();
    // Two refused saves give two messages, and the third save adds none. The second message names
    // the right that is missing.
    ASSERT_EQ(messages.size(), 2) << messages.join('|').toStdString();
    EXPECT_EQ(messages[0], TfmUserLogin::AdminOnlyMessage());
    EXPECT_EQ(messages[1],
              TfmUserLogin::RightNotHeldMessage().arg(QStringLiteral("开台、换台、并台")));
    ASSERT_FALSE(id.isEmpty());
    // Just the row for _DINING_BILL is left from the defaults.
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserLoginPermission WHERE UserLoginID = :ID",
                    TqmParameters().Add("ID", id)),
              1);
    EXPECT_EQ(count("SELECT IsAdmin FROM UserLogin WHERE UserLoginID = :ID",
                    TqmParameters().Add("ID", id)),
              0);
}

TEST_P(UserLoginTest, APictureAbove50KIsCompressedAndOneAbove5MIsRefused)
{
    QTemporaryDir dir;
    // Random pixels hardly compress. At 240 by 300 with three bytes of colour each they make about
    // 216,000 bytes, well over the limit for compressing.
    QImage noise(240, 300, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run, so the file sizes do not vary.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    const QString big = dir.filePath("big.png");
    ASSERT_TRUE(noise.save(big));
    // Below the limit the picture would not need compressing, and the size checks at the end would
    // prove nothing.
    ASSERT_GT(QFileInfo(big).size(), TfmUserLogin::kCompressFromBytes);
    const QString huge = dir.filePath("huge.png");
    {
        // The inner block closes the file, so all 6,291,456 bytes are written before the window
        // reads its size. That is above 5 MB, and the refusal comes from the size.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(6 * 1024 * 1024, '\0'));
    }
    QString imageID;
    WhenShown<TfmUserLogin>([&](TfmUserLogin* w) {
        EXPECT_FALSE(w->UploadPicture(huge));
        // The refused picture must leave no image ID behind, or the save would link the operator
        // to it.
        EXPECT_TRUE(w->UserImageID().isEmpty());
        EXPECT_TRUE(w->UploadPicture(big));
        imageID = w->UserImageID();
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmUserLogin>("10000"));
    // One message for the refused file and none for the compressed one.
    EXPECT_EQ(messages, QStringList{TfmUserLogin::PictureTooLargeMessage()});
    ASSERT_FALSE(imageID.isEmpty());
    EXPECT_EQ(value("SELECT UserImageID FROM UserLogin WHERE UserLoginID = '10000'"), imageID);
    std::unique_ptr<TImageData> stored = TProductService::GetImageData(imageID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ImageType, QStringLiteral("USERLOGIN"));
    EXPECT_LT(stored->FileSize, QFileInfo(big).size());
    // The shorter side was 240 pixels and must now be 100 at most, so the picture was scaled down
    // and not merely stored in a tighter format.
    EXPECT_LE(qMin(stored->GraphicImage().Image.width(), stored->GraphicImage().Image.height()),
              100);
}

QM_INSTANTIATE_BOOK_TESTS(UserLoginTest);
