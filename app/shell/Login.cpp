#include "Login.h"
#include "qmGuarded.h"

#include "qmAppEnv.h"
#include "qmDB.h"
#include "qmException.h"
#include "qmGraphicBtn.h"
#include "qmLongText.h"
#include "qmLookupComboBox.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const QString kOkKey = QStringLiteral("ok");
const QString kLoginCaption = QStringLiteral("登录");
const QString kEnterCaption = QStringLiteral("回车");
constexpr int kTouchHeight = 44;

// A closed book with a bookmark: the picture beside the book's name.
QPixmap bookPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF cover(size * 0.18, size * 0.1, size * 0.64, size * 0.8);
    p.setPen(QPen(QColor(40, 70, 120), 1.5));
    p.setBrush(QColor(70, 120, 190));
    p.drawRoundedRect(cover, 2, 2);
    p.setPen(QPen(QColor(235, 240, 250), 1.5));
    p.drawLine(QPointF(cover.left() + size * 0.1, cover.top()),
               QPointF(cover.left() + size * 0.1, cover.bottom()));
    p.setBrush(QColor(220, 60, 60));
    p.setPen(Qt::NoPen);
    const double x = cover.right() - size * 0.2;
    p.drawPolygon(QPolygonF({{x, cover.top()},
                             {x + size * 0.1, cover.top()},
                             {x + size * 0.1, cover.top() + size * 0.3},
                             {x + size * 0.05, cover.top() + size * 0.24},
                             {x, cover.top() + size * 0.3}}));
    return pixmap;
}

QString messageOf(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const TqmException*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

QLabel* clickableLabel(const QString& text, QObject* filter, QWidget* parent,
                       QLabel* label = nullptr)
{
    if (!label)
        label = new QLabel(text, parent);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(filter);
    return label;
}

} // namespace

TfmLogin::TfmLogin(QWidget* parent)
    : TfmLogin(*TqmAppEnv::getAppEnv(), parent)
{
}

TfmLogin::TfmLogin(TqmAppEnv& env, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_env(env)
{
    setObjectName(QStringLiteral("TfmLogin"));
    setWindowTitle(QStringLiteral("欢迎登录"));
    setWindowState(Qt::WindowMaximized);
    setAutoFillBackground(true);
    QPalette back = palette();
    back.setColor(QPalette::Window, QColor(38, 50, 72));
    setPalette(back);

    PanelLogin = new QWidget(this);
    PanelLogin->setObjectName(QStringLiteral("PanelLogin"));

    cxLookupUser = new TqmExtLookupComboBox(PanelLogin);
    cxLookupUser->setObjectName(QStringLiteral("cxLookupUser"));
    TqmLookupComboBoxProperties& users = cxLookupUser->Properties();
    users.KeyFieldNames = QStringLiteral("UserLoginID");
    users.ListColumns = {{QStringLiteral("登录名"), QStringLiteral("LoginName"), 80},
                         {QStringLiteral("操作员名称"), QStringLiteral("Name"), 120}};
    users.ListFieldIndex = 0;
    users.SearchFieldIndex = 0;
    users.FixedList = true;
    // Login names are typed in Latin letters; no input method in between.
    cxLookupUser->LineEdit()->setAttribute(Qt::WA_InputMethodEnabled, false);
    cxLookupUser->setMinimumHeight(kTouchHeight);

    cxTextPwd = new QLineEdit(PanelLogin);
    cxTextPwd->setObjectName(QStringLiteral("cxTextPwd"));
    cxTextPwd->setEchoMode(QLineEdit::Password);
    cxTextPwd->setMinimumHeight(kTouchHeight);
    cxTextPwd->installEventFilter(this);

    tranBtnOk = new QPushButton(kLoginCaption, PanelLogin);
    tranBtnOk->setObjectName(QStringLiteral("tranBtnOk"));
    tranBtnOk->setAutoDefault(false);
    tranBtnOk->setMinimumHeight(kTouchHeight);
    // A tap leaves the keys where they are: taking them would close the
    // names the user box offers, and the window's passing loss of the keys
    // as that list lets go of them would lift the button under the finger.
    // Tab still reaches it.
    tranBtnOk->setFocusPolicy(Qt::TabFocus);
    // Enter on the focused button logs in, as Space does.
    tranBtnOk->installEventFilter(this);

    cxLabelPwdTip = new QLabel(QStringLiteral("(默认密码为空)"), PanelLogin);
    cxLabelPwdTip->setObjectName(QStringLiteral("cxLabelPwdTip"));
    // Its line is kept while it is hidden: the hint comes as the name box
    // lets go of the keys, when a finger may be on "登录", and the button
    // stays under it.
    QSizePolicy tipRoom = cxLabelPwdTip->sizePolicy();
    tipRoom.setRetainSizeWhenHidden(true);
    cxLabelPwdTip->setSizePolicy(tipRoom);
    cxLabelPwdTip->hide();

    Image3 = clickableLabel(QString(), this, PanelLogin);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setPixmap(bookPicture(32));
    // The book's name cut before "选择更多帐套...", whole in its tip.
    cxBookName = clickableLabel(QString(), this, PanelLogin, new TqmElidedLabel(PanelLogin));
    cxBookName->setObjectName(QStringLiteral("cxBookName"));
    cxLabel1 = clickableLabel(QStringLiteral("选择更多帐套..."), this, PanelLogin);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));

    cxLabelVersion = new QLabel(PanelLogin);
    cxLabelVersion->setObjectName(QStringLiteral("cxLabelVersion"));

    auto* bookRow = new QHBoxLayout;
    bookRow->addWidget(Image3);
    bookRow->addWidget(cxBookName, 1);
    bookRow->addWidget(cxLabel1);
    auto* grid = new QGridLayout(PanelLogin);
    grid->addLayout(bookRow, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("登录名"), PanelLogin), 1, 0);
    grid->addWidget(cxLookupUser, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码"), PanelLogin), 2, 0);
    grid->addWidget(cxTextPwd, 2, 1);
    grid->addWidget(cxLabelPwdTip, 3, 1);
    grid->addWidget(tranBtnOk, 4, 1);
    grid->addWidget(cxLabelVersion, 5, 1, Qt::AlignRight);
    PanelLogin->setFixedSize(440, 300);
    setTabOrder(cxLookupUser->LineEdit(), cxTextPwd);

    tranBtnClose = new QPushButton(QStringLiteral("✕"), this);
    tranBtnClose->setObjectName(QStringLiteral("tranBtnClose"));
    tranBtnClose->setAutoDefault(false);
    tranBtnClose->setFocusPolicy(Qt::NoFocus);
    tranBtnClose->setFixedSize(kTouchHeight, kTouchHeight);

    PanelKeyboard = new QWidget(this);
    PanelKeyboard->setObjectName(QStringLiteral("PanelKeyboard"));
    Keyboard = new TqmTouchKeyboard2(PanelKeyboard);
    Keyboard->setObjectName(QStringLiteral("Keyboard"));
    Keyboard->SetLayout(QStringLiteral("Login"));
    Keyboard->SetRepeatDelay(500);
    Keyboard->SetInputTextEdits({cxLookupUser->LineEdit(), cxTextPwd});
    auto* keyboardLayout = new QVBoxLayout(PanelKeyboard);
    keyboardLayout->setContentsMargins(0, 0, 0, 0);
    keyboardLayout->addWidget(Keyboard);

    PanelKeyButton = new QWidget(this);
    PanelKeyButton->setObjectName(QStringLiteral("PanelKeyButton"));
    GraphicBtnKeyboard = new TGraphicButton(PanelKeyButton);
    GraphicBtnKeyboard->setObjectName(QStringLiteral("GraphicBtnKeyboard"));
    GraphicBtnKeyboard->setFixedSize(kTouchHeight, kTouchHeight);
    auto* keyLabel = new QLabel(QStringLiteral("打开触摸键盘"), PanelKeyButton);
    GraphicBtnKeyboard->SetLabelControl(keyLabel);
    auto* keyButtonLayout = new QHBoxLayout(PanelKeyButton);
    keyButtonLayout->addWidget(GraphicBtnKeyboard);
    keyButtonLayout->addWidget(keyLabel);
    PanelKeyButton->adjustSize();

    connect(tranBtnOk, &QPushButton::clicked, this, &TfmLogin::Login);
    connect(tranBtnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxLookupUser, &TqmLookupComboBox::EditValueChanged, this, &TfmLogin::userChanged);
    // Enter in the user box goes on to the password, as Tab does, whether
    // its list was open or not: the password is never typed into the name.
    connect(cxLookupUser, &TqmLookupEdit::EnterPressed, this,
            [this] { cxTextPwd->setFocus(Qt::TabFocusReason); });
    connect(Keyboard, &TqmTouchKeyboard2::OnCustomButtonClick, this, &TfmLogin::keyboardCustomKey);
    connect(GraphicBtnKeyboard, &TGraphicButton::OnClick, this, [this] { setKeyboardOpen(true); });
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { focusChanged(now); });

    // Light texts on the dark window; the boxes keep their own colours.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->window() != this)
            continue; // the drop-down of the user box is a light window of its own
        QPalette light = label->palette();
        light.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(light);
    }

    LoadUsers();
    Keyboard->CaptionOverrides().Add(QStringLiteral("cancel"), QStringLiteral("退出"));
    Keyboard->CaptionOverrides().Add(kOkKey, kLoginCaption);
    Keyboard->Redraw();
    setKeyboardOpen(m_env.AppSettingInfo.IsOpenTouchKeyboard());
}

TfmLogin::~TfmLogin()
{
    // Freeing the boxes moves the focus, and the application says so: this
    // window must not hear it while it is half gone.
    QObject::disconnect(m_focusWatch);
}

void TfmLogin::LoadUsers()
{
    try {
        const std::unique_ptr<TqmBookInfo> book = TqmDB::GetCurrentBook();
        if (!book)
            return;
        cxBookName->setText(book->BookName);
        // The version of the book the station opened, not one written into
        // the window: after an upgrade that stopped half-way it tells where
        // the book stands.
        cxLabelVersion->setText(book->Version + QStringLiteral(" 版"));
        TqmDataSetPtr users = TUserLoginService::GetUserLogins(false);
        // The users of another book never stay in the list.
        if (users && users->RecordCount() > 0)
            m_users = std::move(users);
        else
            m_users.reset();
        cxLookupUser->SetListSource(m_users.get());
        if (!m_users) {
            cxLookupUser->SetEditValue(QVariant());
            return;
        }
        const QString last = m_env.AppSettingInfo.LastLoginID();
        cxLookupUser->SetEditValue(
            last.isEmpty() ? m_users->ValueAt(0, QStringLiteral("UserLoginID")) : QVariant(last));
        userChanged();
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("打开帐套失败，请与管理员联系!\r错误消息：") + messageOf(e), this);
    }
}

QString TfmLogin::SelectedLoginName() const
{
    if (!m_users)
        return {};
    const QVariant id = cxLookupUser->EditValue();
    if (id.isNull())
        return {};
    const QString key = id.toString();
    for (int r = 0; r < m_users->RecordCount(); ++r)
        if (m_users->ValueAt(r, QStringLiteral("UserLoginID")).toString() == key)
            return m_users->ValueAt(r, QStringLiteral("LoginName")).toString();
    return {};
}

void TfmLogin::Login()
{
    // A name typed that is no operator's logs nobody in: never the operator
    // the list had marked before.
    const QString typed = cxLookupUser->Text().trimmed();
    if (cxLookupUser->EditValue().isNull() && !typed.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(UnknownLoginNameMessage(typed), this);
        cxLookupUser->LineEdit()->setFocus();
        cxLookupUser->LineEdit()->selectAll();
        return;
    }
    bool ok = false;
    try {
        ok = TUserLoginService::UserLogin(SelectedLoginName(), cxTextPwd->text());
        if (ok)
            m_env.AppSettingInfo.SetLastLoginID(cxLookupUser->EditValue().toString());
    } catch (const std::exception& e) {
        // The book could not be asked: the operator may try again or change it.
        TqmWindows::GetWindows().ShowMessage(messageOf(e), this);
        return;
    }
    if (ok) {
        accept();
        return;
    }
    TqmWindows::GetWindows().ShowMessage(QStringLiteral("密码不正确，请重新输入!"), this);
    cxTextPwd->setFocus();
    cxTextPwd->selectAll();
}

QString TfmLogin::UnknownLoginNameMessage(const QString& typed)
{
    return QStringLiteral("没有登录名为“%1”的操作员，请重新输入!").arg(typed);
}

void TfmLogin::userChanged()
{
    // Whether the administrator still has no password. Asked without logging
    // anyone in: a hint must never change who is logged in. Login names are
    // told apart regardless of letter case, as the login itself does.
    bool emptyAdmin = false;
    try {
        const QString name = SelectedLoginName();
        emptyAdmin = name.compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0 &&
                     TUserLoginService::AuthUserLogin(name, QString(), false) != nullptr;
    } catch (const std::exception&) {
        emptyAdmin = false;
    }
    cxLabelPwdTip->setVisible(emptyAdmin);
}

void TfmLogin::focusChanged(QWidget* now)
{
    QString caption;
    if (now == cxLookupUser->LineEdit())
        caption = kEnterCaption;
    else if (now == cxTextPwd)
        caption = kLoginCaption;
    else
        return;
    Keyboard->CaptionOverrides().SetCaption(kOkKey, caption);
    Keyboard->Redraw();
}

void TfmLogin::keyboardCustomKey(TCustomKeyboardButton* button)
{
    const QString& id = button->Key.KeyID;
    if (id == kOkKey) {
        if (Keyboard->CaptionOverrides().GetCaption(kOkKey) == kLoginCaption) {
            Login();
        } else if (QWidget* focus = QApplication::focusWidget()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier,
                              QStringLiteral("\r"));
            QCoreApplication::sendEvent(focus, &press);
            // The press may have moved the focus; the release goes where the
            // key went down.
            QCoreApplication::sendEvent(focus, &release);
        }
    } else if (id == QLatin1String("cancel")) {
        reject();
    } else if (id == QLatin1String("_KEYBOARD")) {
        setKeyboardOpen(false);
    }
}

void TfmLogin::setKeyboardOpen(bool open)
{
    PanelKeyboard->setVisible(open);
    PanelKeyButton->setVisible(!open);
    TqmGuarded(this, [&] { m_env.AppSettingInfo.SetOpenTouchKeyboard(open); });
    layoutPanels();
}

void TfmLogin::chooseBook()
{
    if (SelectAndOpenDbBook && SelectAndOpenDbBook())
        LoadUsers();
}

bool TfmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == cxBookName || watched == cxLabel1 || watched == Image3)) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            chooseBook();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && (watched == cxTextPwd || watched == tranBtnOk)) {
            Login();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The window covers the work area of its screen, whatever the window
    // manager makes of a maximised frameless window.
    if (const QScreen* s = screen())
        setGeometry(s->availableGeometry());
    cxLookupUser->LineEdit()->setFocus();
}

void TfmLogin::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutPanels();
}

void TfmLogin::layoutPanels()
{
    const int w = width(), h = height();
    const TVirtualKeyLayout* design = Keyboard->CurrentLayout();
    // Never below the least size of the keys' design, which the keyboard
    // keeps whatever its panel: a smaller panel would cut its bottom row.
    const int keyboardWidth = std::max({600, int(std::lround(0.6 * w)), Keyboard->minimumWidth()});
    const int keyboardHeight =
        std::max(design && design->Width > 0 ? keyboardWidth * design->Height / design->Width
                                             : keyboardWidth * 192 / 704,
                 Keyboard->minimumHeight());
    const int keyboardTop = h - keyboardHeight - 30;
    PanelKeyboard->setGeometry((w - keyboardWidth) / 2, keyboardTop, keyboardWidth, keyboardHeight);
    const QSize keyButton = PanelKeyButton->sizeHint();
    PanelKeyButton->setGeometry((w - keyButton.width()) / 2, keyboardTop + keyboardHeight / 2,
                                keyButton.width(), keyButton.height());
    const int free = PanelKeyboard->isHidden() ? h : keyboardTop;
    PanelLogin->move((w - PanelLogin->width()) / 2,
                     std::max(10, (free - PanelLogin->height()) / 2));
    tranBtnClose->move(w - tranBtnClose->width(), 0);
}
