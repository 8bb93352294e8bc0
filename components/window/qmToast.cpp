#include "qmToast.h"

#include "qmWindows.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

namespace {

constexpr int LabelLeft = 20;
constexpr int LabelTop = 10;
constexpr int ExtraWidth = 40;  // beside the tip
constexpr int ExtraHeight = 24; // above and below it
constexpr qreal CornerRadius = 2;
// Kept free between a tip and the edges of the main window or the screen.
constexpr int EdgeMargin = 10;
// A window system that never says the tip is on the screen still sees it go.
constexpr int MaxUnseenRounds = 3;

} // namespace

TfmToast::TfmToast(QWidget* parent)
    // A tool tip window floats above the program's windows without a frame
    // and without taking the focus from them.
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("fmToast"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowOpacity(200.0 / 255.0);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lblTip"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(16);
    font.setBold(true);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);
    m_label->move(LabelLeft, LabelTop);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Its time starts again once it is on the screen.
        if (!m_seen && !onScreen() && ++m_unseenRounds < MaxUnseenRounds) {
            m_timer.start();
            return;
        }
        m_timer.stop();
        hide(); // kept for the next tip
    });
}

bool TfmToast::onScreen() const
{
    const QWindow* window = windowHandle();
    return isVisible() && window && window->isExposed();
}

bool TfmToast::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watched && event->type() == QEvent::Expose && !m_seen && onScreen()) {
        m_seen = true;
        m_timer.start();
    }
    return QWidget::eventFilter(watched, event);
}

QString TfmToast::Text() const
{
    return m_label->text();
}

void TfmToast::ShowText(const QString& text, int keepTime)
{
    m_timer.stop();
    QScreen* screen = nullptr;
    QWidget* mainWindow = TqmWindows::GetWindows().MainWindow();
    if (mainWindow)
        screen = mainWindow->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    // A tip wider than the main window (or the screen) wraps within it, so
    // its whole text stands on the screen.
    int room = area.width();
    if (mainWindow && mainWindow->isVisible())
        room = qMin(room, mainWindow->width());
    room -= ExtraWidth + 2 * EdgeMargin;
    m_label->setText(text);
    m_label->setWordWrap(false);
    m_label->adjustSize();
    if (m_label->width() > room) {
        m_label->setWordWrap(true);
        m_label->resize(room, m_label->heightForWidth(room));
    }
    resize(m_label->width() + ExtraWidth, m_label->height() + ExtraHeight);

    // Centred across the work area, its middle at three quarters of its height.
    move(area.left() + area.width() / 2 - width() / 2,
         area.top() + area.height() - area.height() / 4 - height() / 2);

    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
    setMask(QRegion(corners.toFillPolygon().toPolygon()));

    m_timer.setInterval(keepTime);
    m_seen = false;
    m_unseenRounds = 0;
    show();
    raise();
    if (QWindow* window = windowHandle(); window && window != m_watched) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = window;
        window->installEventFilter(this);
    }
    // Painted now: the caller often goes on with slow work right after.
    repaint();
    m_seen = onScreen();
    m_timer.start();
}

void TfmToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(27, 27, 27));
    // A darker edge stands in for the shadow, which a masked window cannot cast.
    painter.setPen(QColor(8, 8, 8));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
