#pragma once
// TfmUserLogin: one operator of the book: login name, password, name,
// picture, the lowest discount and the amount on account, the disabled flag,
// and either administrator (every right) or the rights ticked in the grid,
// one tab per catalogue.
//
// Passwords are never shown: both boxes start empty, and an empty box on an
// existing operator keeps the stored password. The book always keeps a valid
// administrator; the save checks that again inside its transaction, so two
// stations demoting the last two administrators at once cannot both succeed.
// An operator who is no administrator can neither make one nor grant a right
// he does not hold himself.
#include "SaveButtonsForm.h"
#include "qmUserLogin.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabBar;
class QTableWidget;

class TfmUserLogin : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmUserLogin(QWidget* parent = nullptr);
    ~TfmUserLogin() override;

    // The grid's columns.
    enum { colName = 0, colAll = 1, colRead = 2, colEdit = 3 };

    static constexpr qint64 kMaxPictureBytes = 5242880;
    static constexpr qint64 kCompressFromBytes = 51200;
    static QString PictureTooLargeMessage()
    {
        return QStringLiteral(
            "上传的图片文件不能大于5M。\n请用图片编辑软件(如ACDSee)缩小图片尺寸!");
    }
    static QString AdminOnlyMessage() { return QStringLiteral("只有管理员才能设置管理员账号!"); }
    // Told when a non-administrator ticks a right he lacks; %1 is its name.
    static QString RightNotHeldMessage()
    {
        return QStringLiteral("你没有[%1]权限，不能授予其他操作员!");
    }

    QLabel* lblTitle;
    QLineEdit* cxTextLoginName;
    QLineEdit* cxTextName;
    QLineEdit* cxTextPassword;
    QLineEdit* cxTextPassword2;
    QLineEdit* cxTextMinDiscount;
    QLineEdit* cxTextSignAmount;
    QCheckBox* cxCheckIsVoid;
    QRadioButton* rbAdmin;
    QRadioButton* rbNormal;
    QGroupBox* grpPermission;
    QTabBar* tabCatalog;
    QTableWidget* gridPermission;
    QLabel* imgUser;
    QPushButton* btnUploadImage;

    // Uploads the picture file as the operator's picture (the button asks
    // for the file, then calls this); false when refused or failed, the user
    // told why.
    bool UploadPicture(const QString& fileName);
    const QString& UserImageID() const { return FUserImageID; }

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    // The catalogues in tab order, "_INCOME" last (it has no tab).
    static const std::array<QString, 4>& catalogIDs();
    TPermissions& catalog(const QString& catalogID);
    void loadCatalogs(const QString& userLoginID);
    void showCatalog(int tab);
    void gridToCatalog();
    void cellClicked(int row, int column);
    void setCell(int row, int column, bool ticked);
    bool cell(int row, int column) const;
    void applyAdminRadio();
    void showPicture();
    // The rights this station's operator may not hand out, by the first one
    // found that was ticked beyond what was stored; empty when none.
    QString rightNotHeld() const;

    std::array<std::unique_ptr<TPermissions>, 4> FPermissions;
    // The points as loaded, to tell what the user added.
    QHash<QString, TPermissionPointSet> FLoadedPoints;
    int FCurrentTab = -1;
    QString FCode;
    QString FUserImageID;
    bool FWasAdmin = false;
    bool m_filling = false;
};
