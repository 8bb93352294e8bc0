#include "qmWindowsTab.h"

#include "qmChildForm.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTab>
#include <QToolButton>
#include <cmath>

namespace {

// The strip that follows the manager: the newest one.
QPointer<TqmWindowsTabControl>& currentStrip()
{
    static QPointer<TqmWindowsTabControl> strip;
    return strip;
}

// Holds the main window's drawing while a window comes to the front, so the
// cashier never sees it pass through its normal size.
class TUpdatesHold {
public:
    explicit TUpdatesHold(QWidget* window)
        : m_window(window)
        , m_was(window && window->updatesEnabled())
    {
        if (m_was)
            m_window->setUpdatesEnabled(false);
    }
    ~TUpdatesHold()
    {
        if (m_was && m_window)
            m_window->setUpdatesEnabled(true);
    }
    TUpdatesHold(const TUpdatesHold&) = delete;
    TUpdatesHold& operator=(const TUpdatesHold&) = delete;

private:
    QPointer<QWidget> m_window;
    bool m_was;
};

} // namespace

// ---- the tabs

TqmWindowsTabBar::TqmWindowsTabBar(QWidget* parent)
    : QTabBar(parent)
{
    setMouseTracking(true);
    setExpanding(false);
    setUsesScrollButtons(true);
    setDrawBase(false);
    // Narrowed tabs cut their titles in the middle: the documents of one
    // kind begin alike ("采购入库", "采购退货") and are told apart by their
    // ends.
    setElideMode(Qt::ElideMiddle);
    // The widths follow the current tab.
    connect(this, &QTabBar::currentChanged, this, [this] { setElideMode(elideMode()); });
}

QString TqmWindowsTabBar::ShownText(int index) const
{
    QStyleOptionTab option;
    initStyleOption(&option, index);
    return option.text;
}

QRect TqmWindowsTabBar::TitleRect(int index) const
{
    QStyleOptionTab option;
    initStyleOption(&option, index);
    return style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
}

void TqmWindowsTabBar::initStyleOption(QStyleOptionTab* option, int tabIndex) const
{
    QTabBar::initStyleOption(option, tabIndex);
    if (tabIndex < 1)
        return;
    // The glyph is drawn, not a button of the tab's: the style leaves it the
    // room of a button on the tab's right, and the title is cut to what is
    // left, so the glyph never covers its last character.
    const QRect glyph = CloseGlyphRect(tabIndex);
    option->rightButtonSize = QSize(tabRect(tabIndex).right() + 1 - glyph.left(), glyph.height());
    const QRect text = style()->subElementRect(QStyle::SE_TabBarTabText, option, this);
    option->text = option->fontMetrics.elidedText(tabText(tabIndex), elideMode(), text.width(),
                                                  Qt::TextShowMnemonic);
}

QSize TqmWindowsTabBar::tabSizeHint(int) const
{
    return {150, 30};
}

QSize TqmWindowsTabBar::minimumTabSizeHint(int index) const
{
    // Tabs the strip cannot hold at their width share it: no tab ever
    // scrolls out of sight, the first (the cashier's home screen) least of
    // all. The current tab keeps its width, its title readable; the others
    // share what it leaves.
    const QSize full = tabSizeHint(index);
    if (count() <= 1)
        return {qBound(1, width(), full.width()), full.height()};
    const int current = qBound(1, width() / 2, full.width());
    if (index == currentIndex())
        return {current, full.height()};
    const int others = count() - (currentIndex() >= 0 ? 1 : 0);
    const int share = (width() - (currentIndex() >= 0 ? current : 0)) / others;
    return {qBound(1, share, full.width()), full.height()};
}

QRect TqmWindowsTabBar::CloseGlyphRect(int index) const
{
    if (index < 1 || index >= count())
        return {};
    const QRect tab = tabRect(index);
    const int right = tab.right() + 1;
    const int c = static_cast<int>(std::ceil((tab.bottom() + 1 - tab.top()) / 2.0));
    return {QPoint(right - 24, c - 9), QPoint(right - 8, c + 7)};
}

void TqmWindowsTabBar::paintEvent(QPaintEvent* event)
{
    QTabBar::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int k = 1; k < count(); ++k) {
        const QRect glyph = CloseGlyphRect(k);
        if (!glyph.intersects(rect()))
            continue;
        QColor cross(150, 150, 150); // a tab neither selected nor lit
        if (k == m_hot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(220, 60, 50));
            painter.drawEllipse(glyph);
            cross = Qt::white;
        } else if (k == currentIndex()) {
            cross = QColor(60, 60, 60);
        }
        painter.setPen(QPen(cross, 2));
        const QRect x = glyph.adjusted(5, 5, -5, -5);
        painter.drawLine(x.topLeft(), x.bottomRight());
        painter.drawLine(x.topRight(), x.bottomLeft());
    }
}

void TqmWindowsTabBar::mouseMoveEvent(QMouseEvent* event)
{
    QTabBar::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const int k = tabAt(pos);
    // The first tab has no glyph: passing over it leaves a lit glyph lit.
    if (k < 1)
        return;
    const int hot = CloseGlyphRect(k).contains(pos) ? k : -1;
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
}

void TqmWindowsTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    QTabBar::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    const int k = tabAt(pos);
    if (k >= 1 && CloseGlyphRect(k).contains(pos))
        emit CloseGlyphReleased(k);
}

// ---- the strip

TqmWindowsTabControl::TqmWindowsTabControl(QWidget* parent)
    : QWidget(parent)
    , m_bar(new TqmWindowsTabBar(this))
    , m_goToButton(new QToolButton(this))
    , m_closeButton(new QToolButton(this))
    , FHomeWindows{QStringLiteral("TfmDiningHome"), QStringLiteral("TfmStockHome"),
                   QStringLiteral("TfmReportHome"), QStringLiteral("TfmSettingHome")}
{
    setObjectName(QStringLiteral("qmWindowsTabControl1"));
    // A click on a tab brings its window forward with the keys; the strip
    // itself never takes them.
    m_bar->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 0);
    layout->setSpacing(2);
    layout->addWidget(m_bar, 1, Qt::AlignBottom);
    layout->addWidget(m_goToButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_closeButton, 0, Qt::AlignVCenter);

    m_goToButton->setText(QStringLiteral("▼"));
    m_goToButton->setToolTip(QStringLiteral("打开的窗口"));
    m_goToButton->setPopupMode(QToolButton::InstantPopup);
    m_goToButton->setMinimumSize(30, 30);
    auto* menu = new QMenu(m_goToButton);
    m_goToButton->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &TqmWindowsTabControl::fillGoToMenu);
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setToolTip(QStringLiteral("关闭"));
    m_closeButton->setMinimumSize(30, 30);
    connect(m_closeButton, &QToolButton::clicked, this, &TqmWindowsTabControl::OnCanCloseHandler);

    connect(m_bar, &QTabBar::currentChanged, this, &TqmWindowsTabControl::OnChangeHandler);
    connect(m_bar, &TqmWindowsTabBar::CloseGlyphReleased, this, &TqmWindowsTabControl::closeFormAt);

    currentStrip() = this;
    TqmWindows& windows = TqmWindows::GetWindows();
    connect(&windows, &TqmWindows::OnFormShow, this, &TqmWindowsTabControl::OnFormShowHandler);
    connect(&windows, &TqmWindows::OnFormClose, this, &TqmWindowsTabControl::OnFormCloseHandler);
    connect(&windows, &TqmWindows::OnFormActivate, this,
            &TqmWindowsTabControl::OnFormActivateHandler);
}

TqmWindowsTabControl::~TqmWindowsTabControl() = default;

int TqmWindowsTabControl::HotCloseButtonIndex() const
{
    return m_bar->HotCloseButtonIndex();
}

QList<TqmChildForm*> TqmWindowsTabControl::FormList() const
{
    QList<TqmChildForm*> forms;
    for (const QPointer<TqmChildForm>& form : FFormList)
        forms.append(form.data());
    return forms;
}

int TqmWindowsTabControl::indexOf(const TqmChildForm* form) const
{
    for (qsizetype i = 0; i < FFormList.size(); ++i)
        if (FFormList[i] == form)
            return static_cast<int>(i);
    return -1;
}

void TqmWindowsTabControl::OnFormShowHandler(const TqmWindowMessage& msg)
{
    if (currentStrip() != this || !msg.Form)
        return;
    TqmChildForm* form = msg.Form;
    if (!msg.IsNew) {
        const int open = indexOf(form);
        if (open >= 0)
            m_bar->setCurrentIndex(open);
        return;
    }
    const QSignalBlocker batch(m_bar);
    int a = m_bar->addTab(form->windowTitle());
    FFormList.append(form);
    // A window freed without closing takes its tab with it.
    connect(form, &QObject::destroyed, this, [this] {
        for (int i = static_cast<int>(FFormList.size()) - 1; i >= 0; --i)
            if (!FFormList[i])
                removeTab(i);
    });
    connect(form, &QWidget::windowTitleChanged, this, [this, form](const QString& title) {
        const int i = indexOf(form);
        if (i >= 0)
            m_bar->setTabText(i, title);
    });
    const QString className = QString::fromLatin1(form->metaObject()->className());
    const qsizetype n = FHomeWindows.indexOf(className);
    if (n >= 0) {
        // The open home windows stand in their fixed order ahead of the rest.
        int target = static_cast<int>(n);
        for (qsizetype h = 0; h < n; ++h) {
            bool open = false;
            for (const QPointer<TqmChildForm>& f : std::as_const(FFormList))
                if (f && QString::fromLatin1(f->metaObject()->className()) == FHomeWindows[h])
                    open = true;
            if (!open)
                --target;
        }
        if (target < a) {
            m_bar->moveTab(a, target);
            FFormList.move(a, target);
            a = target;
        }
    }
    m_bar->setCurrentIndex(a);
    // The batch held back the change: the window the cashier just opened
    // comes to the front here.
    OnChangeHandler(a);
}

void TqmWindowsTabControl::OnFormCloseHandler(const TqmWindowMessage& msg)
{
    if (currentStrip() != this || !msg.IsMdi)
        return;
    const int i = indexOf(msg.Form);
    if (i >= 0)
        removeTab(i);
}

void TqmWindowsTabControl::OnFormActivateHandler(const TqmWindowMessage& msg)
{
    if (currentStrip() != this || !msg.IsMdi)
        return;
    const int i = indexOf(msg.Form);
    if (i >= 0)
        m_bar->setCurrentIndex(i);
}

void TqmWindowsTabControl::removeTab(int index)
{
    FFormList.removeAt(index);
    // The window may be going down with its MDI frame right now: the window
    // of the tab that is selected next comes forward once that is over.
    const QSignalBlocker quiet(m_bar);
    m_bar->removeTab(index);
    QMetaObject::invokeMethod(
        this, [this] { OnChangeHandler(m_bar->currentIndex()); }, Qt::QueuedConnection);
}

void TqmWindowsTabControl::OnChangeHandler(int index)
{
    if (index < 0 || index >= FFormList.size() || !FFormList[index])
        return;
    TqmChildForm* form = FFormList[index];
    TUpdatesHold hold(TqmWindows::GetWindows().MainWindow());
    if (QMdiSubWindow* frame = form->MdiSubWindow()) {
        if (frame->mdiArea() && frame->mdiArea()->activeSubWindow() != frame)
            frame->mdiArea()->setActiveSubWindow(frame);
        frame->raise();
        frame->showMaximized();
        TqmWindows::FocusWindowContent(form);
    } else {
        form->raise();
        form->showMaximized();
    }
}

void TqmWindowsTabControl::OnCanCloseHandler()
{
    const int selected = m_bar->currentIndex();
    // The first tab is the station's first window; the strip never closes it.
    if (selected < 1)
        return;
    closeFormAt(selected);
}

void TqmWindowsTabControl::closeFormAt(int index)
{
    if (index < 1 || index >= FFormList.size() || !FFormList[index])
        return;
    // The window decides; its close reaches the manager, whose message takes
    // the tab away. A window that refuses keeps its tab.
    FFormList[index]->close();
}

void TqmWindowsTabControl::fillGoToMenu()
{
    QMenu* menu = m_goToButton->menu();
    menu->clear();
    for (int i = 0; i < m_bar->count(); ++i) {
        QAction* action = menu->addAction(m_bar->tabText(i));
        action->setCheckable(true);
        action->setChecked(i == m_bar->currentIndex());
        connect(action, &QAction::triggered, this, [this, i] {
            if (i < m_bar->count())
                m_bar->setCurrentIndex(i);
        });
    }
}
