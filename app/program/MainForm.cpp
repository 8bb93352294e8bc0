#include "MainForm.h"

#include "About.h"
#include "DiningHome.h"
#include "DiningWindows.h"
#include "PosDisplay.h"
#include "ScreenLock.h"
#include "UserLoginPassword.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmException.h"
#include "qmLog.h"
#include "qmPosSiteService.h"
#include "qmPrintTaskClient.h"
#include "qmToast.h"
#include "qmUserLogin.h"
#include "qmWindows.h"
#include "qmWindowsTab.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const QString kKeyTip = QStringLiteral("KeyTip");

QFont captionFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(10);
    return font;
}

// The colours of the drawn caption.
const QColor kCaptionTop(122, 186, 187);
const QColor kCaptionBottom(84, 150, 152);
const QColor kFrameFill(217, 217, 217);
const QColor kFrameLine(110, 176, 177);

} // namespace

// ---- the caption bar

TfmMainCaption::TfmMainCaption(TfmMain* owner)
    : QWidget(owner)
    , m_owner(owner)
    , FMenuName{QStringLiteral("餐厅营业"), QStringLiteral("货品管理"), QStringLiteral("营业分析"),
                QStringLiteral("系统设置"), QStringLiteral("帮助"),     QString()}
{
    setObjectName(QStringLiteral("MainCaption"));
    setMouseTracking(true);
    setFixedHeight(FCaptionHeight + cy);
    m_debounceTimer.setInterval(100);
    m_debounceTimer.setSingleShot(true);
    connect(&m_debounceTimer, &QTimer::timeout, this, [this] { m_debounce = false; });
    calcLayout();
}

void TfmMainCaption::SetPopupMenu(TqmFormMenu menu, QMenu* popup)
{
    FPopupMenu[idx(menu)] = popup;
    popup->setProperty("tag", static_cast<int>(menu));
    popup->installEventFilter(this);
    connect(popup, &QMenu::aboutToHide, this, [this, popup] { popupClosed(popup); });
}

void TfmMainCaption::calcLayout()
{
    const int w = width();
    FIconBounds[idx(TqmFormIcon::hfiMenu)] = QRect(cx + 2, cy + 2, 16, 16);
    FIconBounds[idx(TqmFormIcon::hfiMinimize)] = QRect(w - 67, cy + 2, 19, 19);
    FIconBounds[idx(TqmFormIcon::hfiMaximize)] = QRect(w - 46, cy + 2, 19, 19);
    FIconBounds[idx(TqmFormIcon::hfiRestore)] = QRect(w - 46, cy + 2, 19, 19);
    FIconBounds[idx(TqmFormIcon::hfiClose)] = QRect(w - 25, cy + 2, 19, 19);
    FIconBounds[idx(TqmFormIcon::hfiNone)] = QRect();
    // The titles stand right to left from 100 px left of the minimise icon,
    // one every 70 px.
    const QFontMetrics metrics(captionFont());
    const int start = FIconBounds[idx(TqmFormIcon::hfiMinimize)].left() - 100;
    for (int i = 0; i < MenuCount; ++i) {
        const int left = start - 70 * (MenuCount - 1 - i);
        FMenuBounds[static_cast<size_t>(i)] =
            QRect(left, cy + 4, metrics.horizontalAdvance(FMenuName[static_cast<size_t>(i)]) + 16,
                  cy + 18);
    }
    FMenuBounds[idx(TqmFormMenu::hfmNone)] = QRect();
    FMenuAreaBounds = QRect(QPoint(MenuBounds(TqmFormMenu::hfmDining).left(), cy + 4),
                            QPoint(MenuBounds(TqmFormMenu::hfmHelp).right(), cy + 18));
}

void TfmMainCaption::resizeEvent(QResizeEvent* event)
{
    calcLayout();
    QWidget::resizeEvent(event);
}

bool TfmMainCaption::inMenuBand(const QPoint& pos) const
{
    return pos.x() >= FMenuAreaBounds.left() && pos.x() <= FMenuAreaBounds.right() &&
           pos.y() >= 0 && pos.y() <= FCaptionHeight + 4;
}

bool TfmMainCaption::inIconArea(const QPoint& pos) const
{
    return QRect(IconBounds(TqmFormIcon::hfiMinimize).topLeft(),
                 IconBounds(TqmFormIcon::hfiClose).bottomRight())
        .contains(pos);
}

TqmFormIcon TfmMainCaption::iconAt(const QPoint& pos) const
{
    for (int i = 0; i < IconCount; ++i) {
        if (!FIconBounds[static_cast<size_t>(i)].contains(pos))
            continue;
        const auto icon = static_cast<TqmFormIcon>(i);
        if (icon == TqmFormIcon::hfiMaximize && m_owner->isMaximized())
            return TqmFormIcon::hfiRestore;
        return icon;
    }
    return TqmFormIcon::hfiNone;
}

TqmFormMenu TfmMainCaption::menuAt(const QPoint& pos) const
{
    for (int i = 0; i < MenuCount; ++i)
        if (FMenuBounds[static_cast<size_t>(i)].contains(pos))
            return static_cast<TqmFormMenu>(i);
    return TqmFormMenu::hfmNone;
}

void TfmMainCaption::updateIconStates(const QPoint& pos, bool buttonDown)
{
    FTrackIcon = iconAt(pos);
    bool changed = false;
    for (int i = 0; i < IconCount; ++i) {
        const auto icon = static_cast<TqmFormIcon>(i);
        const int state = icon == FTrackIcon ? (buttonDown ? csPressed : csHot) : csNormal;
        changed |= FIconState[static_cast<size_t>(i)] != state;
        FIconState[static_cast<size_t>(i)] = state;
    }
    if (changed)
        update();
    if (FTrackIcon != TqmFormIcon::hfiNone)
        BeginMouseTracking(
            QRect(mapToGlobal(IconBounds(FTrackIcon).topLeft()), IconBounds(FTrackIcon).size()),
            this);
}

void TfmMainCaption::menuMove(const QPoint& pos)
{
    const TqmFormMenu under = menuAt(pos);
    FTrackMenu = under;
    int pressed = -1;
    for (int i = 0; i < MenuCount; ++i)
        if (FMenuState[static_cast<size_t>(i)] == csPressed)
            pressed = i;
    std::array<int, MenuCount> states{};
    for (int i = 0; i < MenuCount; ++i)
        states[static_cast<size_t>(i)] = FMenuState[static_cast<size_t>(i)];
    if (pressed < 0) {
        for (int i = 0; i < MenuCount; ++i)
            states[static_cast<size_t>(i)] =
                static_cast<TqmFormMenu>(i) == under ? csHot : csNormal;
    } else if (under != TqmFormMenu::hfmNone && static_cast<int>(under) != pressed) {
        // Sliding from one open menu to the next.
        states[static_cast<size_t>(pressed)] = csNormal;
        states[idx(under)] = csPressed;
    }
    applyMenuStates(states);
    if (under != TqmFormMenu::hfmNone)
        BeginMouseTracking(
            QRect(mapToGlobal(MenuBounds(under).topLeft()), MenuBounds(under).size()), this);
}

void TfmMainCaption::menuClick(const QPoint& pos)
{
    const TqmFormMenu under = menuAt(pos);
    std::array<int, MenuCount> states{};
    for (int i = 0; i < MenuCount; ++i)
        states[static_cast<size_t>(i)] =
            static_cast<TqmFormMenu>(i) == under ? csPressed : csNormal;
    applyMenuStates(states);
}

void TfmMainCaption::applyMenuStates(const std::array<int, MenuCount>& states)
{
    int opened = -1;
    for (int i = 0; i < MenuCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (FMenuState[k] == states[k])
            continue;
        // A title that stops being pressed lets its popup go first.
        if (FMenuState[k] == csPressed && FPopupMenu[k] && FPopupMenu[k]->isVisible()) {
            FMenuState[k] = states[k];
            FPopupMenu[k]->hide();
        }
        FMenuState[k] = states[k];
        if (states[k] == csPressed)
            opened = i;
    }
    update();
    if (opened >= 0) {
        const size_t k = static_cast<size_t>(opened);
        if (FPopupMenu[k])
            FPopupMenu[k]->popup(
                mapToGlobal(QPoint(FMenuBounds[k].left(), FMenuBounds[k].bottom() + 2)));
    }
}

void TfmMainCaption::popupClosed(QMenu* popup)
{
    m_debounce = true;
    m_debounceTimer.start();
    const int tag = popup->property("tag").toInt();
    if (tag < 0 || tag >= MenuCount)
        return;
    const size_t k = static_cast<size_t>(tag);
    // Sliding to the next menu has already set this title back.
    if (FMenuState[k] == csPressed)
        FMenuState[k] = FMenuBounds[k].contains(mapFromGlobal(QCursor::pos())) && underMouse()
                            ? csHot
                            : csNormal;
    update();
}

void TfmMainCaption::RedrawCaption()
{
    const QPoint pos = mapFromGlobal(QCursor::pos());
    const bool inside = rect().contains(pos) && underMouse();
    updateIconStates(inside ? pos : QPoint(-1, -1), false);
    menuMove(inside ? pos : QPoint(-1, -1));
}

void TfmMainCaption::MouseLeave()
{
    RedrawCaption();
}

void TfmMainCaption::leaveEvent(QEvent* event)
{
    updateIconStates(QPoint(-1, -1), false);
    menuMove(QPoint(-1, -1));
    QWidget::leaveEvent(event);
}

void TfmMainCaption::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    updateIconStates(pos, event->buttons().testFlag(Qt::LeftButton));
    menuMove(inMenuBand(pos) ? pos : QPoint(-1, -1));
    QWidget::mouseMoveEvent(event);
}

void TfmMainCaption::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    updateIconStates(pos, event->button() == Qt::LeftButton);
    if (event->button() != Qt::LeftButton)
        return;
    // The click that closed a popup by landing on its title must not open it
    // again.
    const bool debounced = m_debounce;
    m_debounce = false;
    m_debounceTimer.stop();
    if (debounced)
        return;
    if (inMenuBand(pos)) {
        menuClick(pos);
        return;
    }
    if (inIconArea(pos) || FTrackIcon != TqmFormIcon::hfiNone)
        return;
    if (!m_owner->isMaximized() && m_owner->windowHandle())
        m_owner->windowHandle()->startSystemMove();
}

void TfmMainCaption::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    updateIconStates(pos, false);
    if (!inIconArea(pos) || event->button() != Qt::LeftButton)
        return;
    switch (FTrackIcon) {
    case TqmFormIcon::hfiMinimize:
        m_owner->showMinimized();
        break;
    case TqmFormIcon::hfiMaximize:
        m_owner->showMaximized();
        break;
    case TqmFormIcon::hfiRestore:
        m_owner->showNormal();
        break;
    case TqmFormIcon::hfiClose:
        m_owner->close();
        break;
    default:
        break;
    }
}

void TfmMainCaption::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || inMenuBand(pos) || inIconArea(pos))
        return;
    if (m_owner->isMaximized())
        m_owner->showNormal();
    else
        m_owner->showMaximized();
}

bool TfmMainCaption::eventFilter(QObject* watched, QEvent* event)
{
    // An open popup has the pointer; moving it over another title opens that
    // title's menu.
    if (event->type() == QEvent::MouseMove && qobject_cast<QMenu*>(watched)) {
        const auto* move = static_cast<QMouseEvent*>(event);
        const QPoint pos = mapFromGlobal(move->globalPosition().toPoint());
        if (inMenuBand(pos) && menuAt(pos) != TqmFormMenu::hfmNone)
            menuMove(pos);
    }
    return QWidget::eventFilter(watched, event);
}

void TfmMainCaption::drawIcon(QPainter& painter, TqmFormIcon icon, int state) const
{
    const QRect r = IconBounds(icon);
    if (state != csNormal) {
        const QColor back =
            icon == TqmFormIcon::hfiClose
                ? (state == csPressed ? QColor(170, 40, 30) : QColor(220, 70, 55))
                : (state == csPressed ? QColor(50, 110, 112) : QColor(255, 255, 255, 70));
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(r, 3, 3);
    }
    painter.setPen(QPen(Qt::white, 1.6));
    painter.setBrush(Qt::NoBrush);
    const QRect g = r.adjusted(5, 5, -5, -5);
    switch (icon) {
    case TqmFormIcon::hfiMinimize:
        painter.drawLine(g.left(), g.bottom(), g.right(), g.bottom());
        break;
    case TqmFormIcon::hfiMaximize:
        painter.drawRect(g);
        break;
    case TqmFormIcon::hfiRestore:
        painter.drawRect(g.adjusted(0, 3, -3, 0));
        painter.drawLine(g.left() + 3, g.top(), g.right(), g.top());
        painter.drawLine(g.right(), g.top(), g.right(), g.bottom() - 3);
        break;
    case TqmFormIcon::hfiClose:
        painter.drawLine(g.topLeft(), g.bottomRight());
        painter.drawLine(g.topRight(), g.bottomLeft());
        break;
    default:
        break;
    }
}

void TfmMainCaption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, height());
    back.setColorAt(0, kCaptionTop);
    back.setColorAt(1, kCaptionBottom);
    painter.fillRect(rect(), back);

    // The logo and the caption text.
    const QRect logo = IconBounds(TqmFormIcon::hfiMenu);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 120, 40));
    painter.drawRoundedRect(logo, 3, 3);
    painter.setPen(Qt::white);
    QFont logoFont = captionFont();
    logoFont.setBold(true);
    painter.setFont(logoFont);
    painter.drawText(logo, Qt::AlignCenter, QStringLiteral("V"));
    painter.setFont(captionFont());
    painter.drawText(QRect(logo.left() + logo.right() + 2, logo.top() + 2, FMenuAreaBounds.left(),
                           logo.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_owner->windowTitle());

    drawIcon(painter, TqmFormIcon::hfiMinimize, IconState(TqmFormIcon::hfiMinimize));
    if (m_owner->isMaximized())
        drawIcon(painter, TqmFormIcon::hfiRestore, IconState(TqmFormIcon::hfiRestore));
    else
        drawIcon(painter, TqmFormIcon::hfiMaximize, IconState(TqmFormIcon::hfiMaximize));
    drawIcon(painter, TqmFormIcon::hfiClose, IconState(TqmFormIcon::hfiClose));

    // The menu titles, each with its arrow.
    const QFontMetrics metrics(captionFont());
    for (int i = 0; i < MenuCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        const QRect r = FMenuBounds[k];
        if (FMenuState[k] != csNormal) {
            painter.setPen(QColor(255, 255, 255, 120));
            painter.setBrush(FMenuState[k] == csPressed ? QColor(40, 100, 102)
                                                        : QColor(255, 255, 255, 60));
            painter.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
        }
        painter.setPen(Qt::white);
        painter.drawText(QRect(r.left() + 4, r.top(), r.width() - 4, r.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, FMenuName[k]);
        const int ax = r.left() + metrics.horizontalAdvance(FMenuName[k]) + 6;
        const int ay = r.center().y() - 1;
        QPainterPath arrow;
        arrow.moveTo(ax, ay);
        arrow.lineTo(ax + 5, ay);
        arrow.lineTo(ax + 2.5, ay + 3);
        arrow.closeSubpath();
        painter.fillPath(arrow, Qt::white);
    }
}

// ---- the data changes the main window follows

TfmMain::TDataListener::TDataListener(TfmMain* owner)
    : m_owner(owner)
{
    SetMdiChild(false);
    setObjectName(QStringLiteral("fmMainListener"));
}

void TfmMain::TDataListener::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    if (dataMessage.DataType == u"wmCurrentPosSite")
        m_owner->UpdateStatusBar();
}

// ---- the main window

QString TfmMain::DefaultCaption()
{
    return QStringLiteral("Velmaro软件");
}

QString TfmMain::NotAvailableText(const QString& caption)
{
    return QStringLiteral("\"%1\"暂未提供。").arg(caption.trimmed());
}

TfmMain::TfmMain(TqmAppEnv& env, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_env(env)
    , m_window([this](quint32 message, const QByteArray& data) {
        if (message != WM_PRINTFAILED)
            return qint32(0);
        ShowPrintFailure(QString::fromUtf8(data));
        return qint32(1);
    })
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(DefaultCaption());
    // The frame strips are drawn around the content.
    setContentsMargins(1, 0, 1, 1);
    m_caption = new TfmMainCaption(this);
    setMenuWidget(m_caption);
    buildMenus();
    buildToolBar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new TqmWindowsTabControl(central);
    m_tabs->setFixedHeight(47);
    QFont tabFont(QStringLiteral("宋体"));
    tabFont.setPixelSize(16);
    tabFont.setBold(true);
    m_tabs->TabBar()->setFont(tabFont);
    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setViewMode(QMdiArea::SubWindowView);
    layout->addWidget(m_tabs);
    layout->addWidget(m_mdiArea, 1);
    setCentralWidget(central);
    buildStatusBar();

    FToast = new TfmToast(this);
    TqmWindows::GetWindows().SetMainWindow(this, m_mdiArea);

    // Only the first station program of this user answers for the main
    // window; a second one must not take its socket away.
    m_instanceLock = std::make_unique<QLockFile>(
        QDir(TqmLocalChannel::RuntimeDir()).filePath(QStringLiteral("Dorvel.lock")));
    m_instanceLock->setStaleLockTime(0);
    if (m_instanceLock->tryLock(0))
        m_window.Listen(DorvelMainWindowName);

    UpdateStatusBar();
    setShape();
    SetMenuPermission();
    m_listener = std::make_unique<TDataListener>(this);
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmCurrentPosSite"),
                                                 m_listener.get());
}

TfmMain::~TfmMain()
{
    m_window.Close();
    m_listener.reset();
    if (TqmWindows::GetWindows().MainWindow() == this)
        TqmWindows::GetWindows().SetMainWindow(nullptr, nullptr);
}

QAction* TfmMain::addCommand(QWidget* bar, const QString& caption, const QString& code,
                             std::function<void()> run, bool separatorBefore)
{
    if (separatorBefore) {
        if (auto* menu = qobject_cast<QMenu*>(bar))
            menu->addSeparator();
        else if (auto* tools = qobject_cast<QToolBar*>(bar))
            tools->addSeparator();
    }
    auto* action = new QAction(caption, bar);
    bar->addAction(action);
    action->setProperty("KeyTip", code);
    if (!code.isEmpty())
        m_codedCommands.append(action);
    if (qobject_cast<QMenu*>(bar))
        m_menuCommands.append(action);
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
        try {
            run();
        } catch (const TqmException& e) {
            TqmWindows::GetWindows().ShowMessage(e.message(), this);
        }
    });
    return action;
}

QMenu* TfmMain::addSubMenu(QMenu* menu, const QString& caption, const QString& code,
                           bool separatorBefore)
{
    if (separatorBefore)
        menu->addSeparator();
    QMenu* sub = menu->addMenu(caption);
    // A code on a sub-menu holds for everything in it.
    sub->menuAction()->setProperty("KeyTip", code);
    if (!code.isEmpty())
        m_codedCommands.append(sub->menuAction());
    m_menuCommands.append(sub->menuAction());
    return sub;
}

void TfmMain::notAvailable(const QString& caption)
{
    TqmWindows::GetWindows().ShowMessage(NotAvailableText(caption), this);
}

std::function<void()> TfmMain::home(const QString& operation, const QString& caption)
{
    return [this, operation, caption] {
        // The table commands act on the cashier home screen; with it closed
        // they do nothing.
        TqmChildForm* homeForm = TqmWindows::GetWindows().GetWindowByIntanceSign(
            QString::fromLatin1(DiningHomeWindowName));
        if (!homeForm)
            return;
        const QByteArray name = operation.toLatin1();
        if (homeForm->metaObject()->indexOfMethod(name + "()") < 0 ||
            !QMetaObject::invokeMethod(homeForm, name.constData()))
            notAvailable(caption);
    };
}

std::function<void()> TfmMain::window(char way, const QString& className, const QString& caption,
                                      QStringList params)
{
    return [this, way, className, caption, params] {
        if (!TqmWindows::IsFormClassRegistered(className)) {
            notAvailable(caption);
            return;
        }
        TqmWindows& windows = TqmWindows::GetWindows();
        switch (way) {
        case 'E': // an entity window on its one record
            TqmEntityForm::LoadEntity(className, QString(), params.isEmpty() ? nullptr : &params);
            return;
        case 'N': // an entity window on a new record
            TqmEntityForm::NewEntity(className, params.isEmpty() ? nullptr : &params);
            return;
        case 'D': // a new document in its non-modal window
            windows.CreateShowForm(className, className);
            return;
        case 'M': { // a modal window
            TqmChildForm* form = nullptr;
            if (!windows.CreateForm(className, form) || !form)
                return;
            QPointer<TqmChildForm> guard(form);
            form->setWindowModality(Qt::ApplicationModal);
            form->show();
            QEventLoop loop;
            connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
            QTimer poll;
            connect(&poll, &QTimer::timeout, &loop, [&] {
                if (!guard || !guard->isVisible())
                    loop.quit();
            });
            poll.start(100);
            loop.exec();
            return;
        }
        default: // 'S': a non-modal child window, one per class
            windows.CreateShowForm(className);
            return;
        }
    };
}

std::function<void()> TfmMain::report(const QString& file, const QString& view, bool isTemplate,
                                      const QString& caption)
{
    // Reports open in the report window with their definition and view; the
    // view names the window's instance.
    const QString className =
        isTemplate ? QStringLiteral("TfmTemplateReportForm") : QStringLiteral("TfmReportForm");
    return [this, className, file, view, caption] {
        if (!TqmWindows::IsFormClassRegistered(className)) {
            notAvailable(caption);
            return;
        }
        TqmChildForm* form = TqmWindows::GetWindows().CreateShowForm(className, view);
        if (form)
            form->setProperty("ReportFile", file);
    };
}

void TfmMain::buildMenus()
{
    using M = TqmFormMenu;
    auto popup = [this](M which) {
        auto* menu = new QMenu(this);
        QFont font(QStringLiteral("宋体"));
        font.setPointSize(11);
        menu->setFont(font);
        m_caption->SetPopupMenu(which, menu);
        return menu;
    };
    const QString bo = QStringLiteral("_DINING_BILL_OPEN");
    const QString ws = QStringLiteral("_DINING_WORKSHIFT");
    const QString sys = QStringLiteral("_SETTING_SYS");

    // 餐厅营业
    QMenu* dining = popup(M::hfmDining);
    dining->setObjectName(QStringLiteral("dxPopoMenuDining"));
    addCommand(dining, "顾客开台 F1", bo, home("CustomerTableOpen", "顾客开台"));
    addCommand(dining, "修改登记", bo, home("CustomerTableEdit", "修改登记"));
    addCommand(dining, "更换餐台", bo, home("DiningChangeTable", "更换餐台"));
    addCommand(dining, "点菜下单 F4", "_DINING_BILL_ADD", home("TableAddBill", "点菜下单"), true);
    addCommand(dining, "顾客结帐 F5", "_DINING_BILL", home("DiningBill", "顾客结帐"));
    addCommand(dining, "消费清单", "_DINING_BILL", window('S', "TfmDiningBillList", "消费清单"));
    addCommand(dining, "快餐外卖 F6", "_DINING_SHORT_BILL",
               window('N', "TfmDiningShortOrder", "快餐外卖"), true);
    addCommand(dining, "预订管理", "_DINING_RESERVE",
               window('M', "TfmDiningReserveSheet", "预订管理"), true);
    addCommand(dining, "交班", ws, window('N', "TfmWorkShift", "交班", {"Page=HANDOVER"}), true);
    addCommand(dining, "交班清单", ws,
               window('N', "TfmWorkShift", "交班清单", {"Page=HANDOVER_LIST"}));
    addCommand(
        dining, "打开钱箱 F12", ws, [] { (void)OpenMoneyBox(); }, true);
    addCommand(
        dining, "锁屏密码修改", QString(),
        [this] {
            TfrmScreenLockPwd setter(m_env, this);
            setter.exec();
        },
        true);
    addCommand(dining, "当前操作员密码修改", QString(),
               [this] { TfmUserLoginPassword::LoadForm(this); });
    actSwitchOperator = addCommand(dining, "切换操作员", QString(), [this] {
        if (SwitchOperator)
            SwitchOperator();
    });
    actExit = addCommand(dining, "退出系统", QString(), [this] { close(); });

    // 货品管理
    QMenu* stock = popup(M::hfmStock);
    stock->setObjectName(QStringLiteral("dxPopoMenuStock"));
    addCommand(stock, "采购入库", "_PURCHASE_RECEIVE", window('D', "TfmReceive", "采购入库"));
    addCommand(stock, "采购退货", "_PURCHASE_RECEIVE_RE",
               window('D', "TfmReceiveReturn", "采购退货"));
    addCommand(stock, "领料出库", "_STOCK_TAKE", window('D', "TfmStockTake", "领料出库"), true);
    addCommand(stock, "退料入库", "_STOCK_TAKE_RETURN",
               window('D', "TfmStockTakeReturn", "退料入库"));
    addCommand(stock, "仓库调拨", "_STOCK_TRANSFER", window('D', "TfmStockTransfer", "仓库调拨"),
               true);
    addCommand(stock, "仓库盘点", "_STOCK_CHECK", window('D', "TfmStockCheck", "仓库盘点"));
    addCommand(stock, "成本计算", "_STOCK_COST_CALC", window('M', "TfmCostCalculate", "成本计算"),
               true);

    // 营业分析: six sub-menus of reports.
    QMenu* reports = popup(M::hfmReport);
    reports->setObjectName(QStringLiteral("dxPopoMenuReport"));
    struct Rpt {
        const char* caption;
        const char* file;
        const char* view;
        bool isTemplate;
        bool separatorBefore;
    };
    auto fill = [this](QMenu* sub, std::initializer_list<Rpt> entries) {
        for (const Rpt& r : entries)
            addCommand(sub, QString::fromUtf8(r.caption), QString(),
                       report(QString::fromUtf8(r.file), QString::fromUtf8(r.view), r.isTemplate,
                              QString::fromUtf8(r.caption)),
                       r.separatorBefore);
    };
    fill(addSubMenu(reports, "营业报表", "_DINING_REPORT"),
         {{"营业综合统计报表(小票打)", "TemplateReport/ZhongHeTongjiRpt.xml", "ZhongheTongji_80",
           true, false},
          {"营业收入日汇总表(小票打)", "DiningBillPayRpt.xml", "DiningBillPay80", false, true},
          {"营业收入成本利润报表(小票打)", "TemplateReport/YingyeLirenRpt.xml", "YingyeLiren_80",
           true, false},
          {"菜品分类明细汇总(小票打)", "TemplateReport/DiningProductRpt.xml", "DiningProduct_80",
           true, true},
          {"会员消费日汇总表(小票打)", "MemberDiningRpt.xml", "MemberDiningRpt", false, true},
          {"会员充值卡消费报表", "MemberICCardRpt.xml", "MemberICCardRpt", false, false},
          {"会员信息报表", "MemberRpt.xml", "MemberRpt", false, false},
          {"会员挂账单", "DiningBillRpt.xml", "DiningBillSign", false, false}});
    fill(addSubMenu(reports, "营业分析", "_DINING_REPORT"),
         {{"消费账单", "DiningBillRpt.xml", "DiningBillDetail", false, false},
          {"消费账单汇总(按餐台汇总)", "DiningBillRpt.xml", "DiningBillTotal", false, false},
          {"消费明细清单", "DiningBillLineRpt.xml", "DiningBillLineList", false, true},
          {"消费明细分析表[按菜品]", "DiningBillLineRpt.xml", "DiningBillLineTotalProduct", false,
           false},
          {"消费明细分析表[按餐台]", "DiningBillLineRpt.xml", "DiningBillLineTotalDining", false,
           false},
          {"库存货品吧台消费(毛利)表", "StockDiningBillLineRpt.xml",
           "StockDiningBillLineRptProduct", false, true}});
    fill(addSubMenu(reports, "采购分析", "_STOCK_REPORT"),
         {{"货品采购明细表", "PurchaseRpt.xml", "PurchaseDetail", false, false},
          {"货品采购汇总表[货品]", "PurchaseRpt.xml", "PurchaseCategoryDetail", false, true},
          {"货品采购汇总表[供应商]", "PurchaseRpt.xml", "PurchaseSupplierTotal", false, false}});
    fill(addSubMenu(reports, "领料出库分析", "_STOCK_REPORT"),
         {{"领料退料明细表", "StockTakeRpt.xml", "StockTakeDetail", false, false},
          {"领料退料汇总表", "StockTakeRpt.xml", "StockTakeTotal", false, false}});
    fill(addSubMenu(reports, "盘点分析", "_STOCK_REPORT"),
         {{"盘点报盈报亏明细表", "StockCheckRpt.xml", "StockCheckDetail", false, false},
          {"盘点报盈报亏汇总表", "StockCheckRpt.xml", "StockCheckTotal", false, false}});
    fill(addSubMenu(reports, "库存分析", "_STOCK_REPORT"),
         {{"库存货品分布表", "StockBalanceRpt.xml", "StockBanlanceDetail", false, false},
          {"库存货品分布表(小票打)", "StockBalanceRpt.xml", "StockBanlanceDetailProduct80", false,
           false},
          {"库存货品流水明细帐", "StockFlowDetailRpt.xml", "StockFlowDetail", false, true},
          {"库存货品进出汇总表", "StockFlowTotalRpt.xml", "StockFlowTotal", false, true},
          {"库存货品进出分类汇总表", "StockFlowCategoryTotalRpt.xml", "StockFlowCategoryTotalRpt",
           false, false}});

    // 系统设置
    QMenu* system = popup(M::hfmSystem);
    system->setObjectName(QStringLiteral("dxPopoMenuSystem"));
    addCommand(system, "菜品、原料", "_SETTING_PRODUCT",
               window('S', "TfmProductTreeView", "菜品、原料"));
    addCommand(system, "餐台", "_SETTING_TABLE", window('M', "TfmDiningTableMasterList", "餐台"),
               true);
    addCommand(system, "仓库", "_SETTING_STOCK", window('M', "TfmStockList", "仓库"));
    addCommand(system, "部门/服务员(员工)", "_SETTING_EMPLOYEE",
               window('S', "TfmDepartmentTreeView", "部门/服务员(员工)"), true);
    addCommand(system, "服务员等级", "_SETTING_EMPLOYEE",
               window('M', "TfmEmployeeRankList", "服务员等级"));
    addCommand(system, "操作人员", sys, window('M', "TfmUserLoginList", "操作人员"));
    addCommand(system, "供应商", "_SETTING_SUPPLIER",
               window('M', "TfmSupplierMasterList", "供应商"), true);
    addCommand(system, "会员管理", "_DINING_MEMBER",
               window('M', "TfmMemberMasterList", "会员管理"));
    addCommand(system, "支付方式", sys, window('M', "TfmPayMethodList", "支付方式"), true);
    addCommand(system, "营业时段", sys, window('M', "TfmBusinessTimeList", "营业时段"));
    addCommand(system, "点菜备注", "_SETTING_DATA", window('M', "TfmDiningMemoList", "点菜备注"));
    addCommand(system, "收银设置", sys, window('E', "TfmPosSetting", "收银设置", {"POS_SETTING"}),
               true);
    addCommand(system, "收银站点", sys, window('M', "TfmPosSiteList", "收银站点"));
    addCommand(system, "打印设置(前台、后厨)", sys,
               window('E', "TfmPrintSetting", "打印设置(前台、后厨)"), true);
    addCommand(system, "打印模版", sys, window('M', "TPrintTplMainForm", "打印模版"));
    addCommand(system, "打印服务后台运行状态", QString(),
               [this] { notAvailable(QStringLiteral("打印服务后台运行状态")); });
    addCommand(
        system, "帐套管理", sys, [this] { notAvailable(QStringLiteral("帐套管理")); }, true);
    addCommand(system, "数据回收站", sys, window('M', "TfmDataRecycle", "数据回收站"));
    QMenu* logs = addSubMenu(system, "操作日志", QString());
    addCommand(logs, "操作日志", sys, window('S', "TfmLogsList", "操作日志"));
    addCommand(logs, "消费单补打日志", sys, window('S', "TfmPrintLogList", "消费单补打日志"));

    // 帮助
    QMenu* help = popup(M::hfmHelp);
    help->setObjectName(QStringLiteral("dxPopoMenuHelp"));
    addCommand(help, "帮助手册", QString(), [this] { notAvailable(QStringLiteral("帮助手册")); });
    addCommand(help, "关于", QString(), [this] {
        TfmAbout about(this);
        about.exec();
    });
}

void TfmMain::buildToolBar()
{
    m_toolBar = new QToolBar(QStringLiteral("工具条"), this);
    m_toolBar->setObjectName(QStringLiteral("dxBarManagerMainBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(12);
    font.setBold(true);
    m_toolBar->setFont(font);
    m_toolBar->setStyleSheet(QStringLiteral("QToolButton { min-width: 56px; min-height: 44px; }"));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    QToolBar* t = m_toolBar;
    addCommand(t, " 开台 ", "_DINING_BILL_OPEN", home("CustomerTableOpen", "开台"));
    addCommand(t, "点菜", "_DINING_BILL_ADD", home("TableAddBill", "点菜"));
    addCommand(t, " 结帐 ", "_DINING_BILL", home("DiningBill", "结帐"));
    addCommand(t, " 快餐 ", "_DINING_SHORT_BILL", window('N', "TfmDiningShortOrder", "快餐"), true);
    addCommand(t, "清单", "_DINING_BILL", window('S', "TfmDiningBillList", "清单"));
    addCommand(t, " 预订 ", "_DINING_RESERVE", window('M', "TfmDiningReserveSheet", "预订"), true);
    addCommand(t, "沽清", "_DINING_OUTDINING", window('E', "TfmOutDining", "沽清"));
    addCommand(t, " 会员 ", "_DINING_MEMBER", window('M', "TfmMemberMasterList", "会员"));
    addCommand(
        t, "钱箱", QString(), [] { (void)OpenMoneyBox(); }, true);
    addCommand(t, " 交班 ", "_DINING_WORKSHIFT",
               window('N', "TfmWorkShift", "交班", {"Page=HANDOVER"}));
    addCommand(t, "锁屏", QString(), [this] { TfrmScreenLock::LoadScreenLock(m_env, this); });
    addCommand(t, "货品", QString(), window('S', "TfmStockHome", "货品"), true);
    addCommand(t, "报表", QString(), window('S', "TfmReportHome", "报表"));
    addCommand(t, "设置", QString(), window('S', "TfmSettingHome", "设置"));
    addCommand(
        t, " 关闭 ", QString(), [this] { close(); }, true);
}

void TfmMain::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("dxStatusBarMain"));
    bar->setSizeGripEnabled(false);
    auto panel = [bar](int width, const QString& style, bool stretch) {
        auto* label = new QLabel(bar);
        label->setMinimumWidth(stretch ? 100 : width);
        if (!stretch)
            label->setFixedWidth(width);
        label->setStyleSheet(style);
        if (stretch)
            bar->addWidget(label, 1);
        else
            bar->addWidget(label);
        return label;
    };
    lblStore = panel(120, QStringLiteral("color: #800000;"), false);
    lblKeys = panel(220, QString(), false);
    lblKeys->setText(QStringLiteral("F4点菜 F6 快餐  F12 钱箱"));
    lblSite = panel(160, QStringLiteral("color: #008000;"), false);
    lblBookUser = panel(200, QString(), true);
    lblBookUser->setAlignment(Qt::AlignCenter);
    lblKeyboard = panel(142, QString(), false);
    // Qt gives no portable reading of the lock keys; the program types in
    // insert mode.
    lblKeyboard->setText(QStringLiteral("INS"));
    lblKeyboard->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TfmMain::UpdateStatusBar()
{
    QString siteName;
    QString stockName;
    try {
        siteName = TPosSiteService::GetPosSiteNameByID(m_env.LocalPosSiteID, false);
        stockName = TPosSiteService::GetPosSiteStockNameByID(m_env.LocalPosSiteID);
    } catch (const TqmException&) {
        // A book that cannot be read now leaves the panel without names.
    }
    lblStore->setText(m_env.StoreName);
    lblSite->setText(QStringLiteral("本机站点:[") + siteName + QLatin1Char('(') + stockName +
                     QStringLiteral(")]"));
    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    lblBookUser->setText(
        QStringLiteral("帐套名:") + m_env.BookName + QStringLiteral("  用户名:") +
        (user ? user->Name + QLatin1Char('[') + user->LoginName + QLatin1Char(']') : QString()));
    if (!m_env.StoreName.trimmed().isEmpty())
        setWindowTitle(m_env.StoreName + QStringLiteral(" [Velmaro软件]"));
    m_caption->update();
}

void TfmMain::SetMenuPermission()
{
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    for (QAction* action : std::as_const(m_codedCommands))
        action->setEnabled(rights.HasPermission(action->property("KeyTip").toString()));
}

void TfmMain::ShowTipMessage(const QString& message)
{
    FToast->ShowText(message, TfmToast::DefaultKeepTime);
}

void TfmMain::ShowPrintFailure(const QString& text)
{
    if (auto log = TqmLog::CreateErrorLog())
        log->Write(text);
    FToast->ShowText(text, PrintFailureKeepMs);
    const QJsonObject notify{
        {QStringLiteral("NotifyText"), text},
        {QStringLiteral("Time"), TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("PosSiteID"), m_env.LocalPosSiteID},
        {QStringLiteral("PosSiteName"), QStringLiteral("打印程序")},
    };
    for (TqmChildForm* form : TqmWindows::GetWindows().Windows())
        if (auto* home = qobject_cast<TfmDiningHome*>(form))
            home->AddNotifyMessage(notify);
}

QAction* TfmMain::FindCommand(const QString& caption) const
{
    for (QAction* action : m_menuCommands)
        if (action->text() == caption)
            return action;
    for (QAction* action : m_toolBar->actions())
        if (action->text() == caption)
            return action;
    return nullptr;
}

void TfmMain::setShape()
{
    // Only the two top corners are rounded.
    if (isMaximized() || isFullScreen()) {
        clearMask();
        return;
    }
    QRegion shape(QRect(0, 6, width(), height() - 6));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 6, 6);
    shape += QRegion(rounded.toFillPolygon().toPolygon());
    setMask(shape);
}

void TfmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    setShape();
}

void TfmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (!m_caption)
        return;
    if (event->type() == QEvent::WindowStateChange) {
        setShape();
        m_caption->update();
    } else if (event->type() == QEvent::WindowTitleChange) {
        m_caption->update();
    }
}

void TfmMain::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, 1, height()), kFrameFill);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), kFrameFill);
    painter.fillRect(QRect(0, height() - 1, width(), 1), kFrameFill);
    painter.setPen(kFrameLine);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfmMain::CloseWithoutQuery()
{
    m_skipQuery = true;
    close();
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    if (!m_skipQuery && CloseQuery && !CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    m_window.Close();
    if (!m_closed) {
        m_closed = true;
        if (OnClosed)
            OnClosed();
    }
}
