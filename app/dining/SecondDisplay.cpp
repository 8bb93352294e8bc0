/*
 * Keeps a single customer-facing window on a monitor other than the primary one and passes dishes
 * and bills to the panel inside it. The static functions manage the shared window: showForm
 * creates or reuses it, and CloseForm destroys it. GetForm opens it on demand, and the display
 * methods are then called on the window it returns. A shared flag keeps GetForm from repeating the
 * missing-monitor message.
 */
#include "SecondDisplay.h"

#include "qmWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// QPointer turns null when the window is deleted, so testing it tells whether a window exists.
QPointer<TfmSecondDisplay> fmSecondDisplay;
// The missing monitor has been told this run.
bool toldNoSecondScreen = false;

} // namespace

TfmSecondDisplay::TfmSecondDisplay()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fmSecondDisplay"));
    // Closing only hides the window; CloseForm does the deleting.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setWindowOpacity(1.0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FFacePlay = new TqmFacePlay(this);
    layout->addWidget(FFacePlay);
}

TfmSecondDisplay::~TfmSecondDisplay() = default;

int TfmSecondDisplay::CustomerScreenIndex(int screenCount, int primaryIndex)
{
    if (screenCount <= 1)
        return -1;
    // With two screens, primary 0 gives 1 and primary 1 gives 0; with three and primary 2 the
    // result is 1.
    return primaryIndex == 1 ? 0 : 1;
}

QString TfmSecondDisplay::NoSecondScreenMessage()
{
    return QStringLiteral(
        "开启第二屏显失败，没有找到第二个显示器，请在确认您的电脑连接了第二个显示屏！"
        "\n并在系统的“显示器”设置中，将“多显示器”设置为:扩展这些显示！");
}

void TfmSecondDisplay::showForm(bool tellMissingScreen)
{
    // A window that exists but is hidden passes this test and is placed and shown again below.
    if (fmSecondDisplay && fmSecondDisplay->isVisible())
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int index = CustomerScreenIndex(int(screens.size()),
                                          int(screens.indexOf(QGuiApplication::primaryScreen())));
    if (index < 0) {
        if (tellMissingScreen)
            TqmWindows::GetWindows().ShowMessage(NoSecondScreenMessage());
        // Set even when this call stayed silent; CloseForm clears it.
        toldNoSecondScreen = true;
        return;
    }
    QScreen* screen = screens.at(index);
    if (!fmSecondDisplay) {
        fmSecondDisplay = new TfmSecondDisplay();
        // The program's end takes the window with it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, fmSecondDisplay,
                         [] { CloseForm(); });
    }
    TfmSecondDisplay* form = fmSecondDisplay;
    // windowHandle() is null until the native window exists, so create() must come before
    // setScreen.
    form->create();
    form->windowHandle()->setScreen(screen);
    form->setGeometry(screen->geometry());
    form->show();
    form->raise();
}

void TfmSecondDisplay::ShowForm()
{
    showForm(true);
}

void TfmSecondDisplay::CloseForm()
{
    // Cleared before the early return, so the message is re-armed even when no window was ever
    // opened.
    toldNoSecondScreen = false;
    if (!fmSecondDisplay)
        return;
    fmSecondDisplay->close();
    delete fmSecondDisplay.data();
}

// Returns null without a second monitor, so callers must test the result. A hidden window is
// returned as it is, without being shown.
TfmSecondDisplay* TfmSecondDisplay::GetForm()
{
    if (!fmSecondDisplay)
        showForm(!toldNoSecondScreen);
    return fmSecondDisplay;
}

// Ownership of the product moves on to the panel; the caller's pointer is empty afterwards.
void TfmSecondDisplay::DisplayProduct(std::unique_ptr<TqmFacePlay::TProduct> product)
{
    FFacePlay->DisplayProduct(std::move(product));
}

void TfmSecondDisplay::DisplayBill(std::unique_ptr<TqmFacePlay::TBill> bill)
{
    FFacePlay->DisplayBill(std::move(bill));
}

void TfmSecondDisplay::ClearProduct()
{
    FFacePlay->ClearProduct();
}
