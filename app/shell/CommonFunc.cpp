#include "CommonFunc.h"

#include "qmAppEnv.h"
#include "qmCurrency.h"
#include "qmFigureText.h"
#include "qmLog.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>
#include <QValidator>
#include <QtEndian>
#include <array>
#include <optional>
#include <stdexcept>

// ---------------------------------------------------------------------------
// Sounds

namespace {

constexpr int kSoundCount = 6;

int soundIndex(TFeedAudioEnum audioEnum)
{
    const int i = static_cast<int>(audioEnum);
    return i >= 0 && i < kSoundCount ? i : 0;
}

// One parsed wave per kind, played through an audio sink of its own. The
// sounds are short PCM files of our own, so they are read here rather than
// through the effect player, whose loader thread can outlive the application
// and keep a closing program from ending.
struct TWave {
    QAudioFormat format;
    QByteArray pcm;
};

TWave readWave(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("无法读取声音 %1").arg(path).toStdString());
    const QByteArray wav = file.readAll();
    if (wav.size() < 12 || wav.left(4) != "RIFF" || wav.mid(8, 4) != "WAVE")
        throw std::runtime_error(QStringLiteral("声音 %1 不是 WAV 文件").arg(path).toStdString());
    TWave wave;
    qsizetype at = 12;
    bool haveFormat = false;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        const qsizetype body = at + 8;
        if (size < 0 || body + size > wav.size())
            break;
        if (id == "fmt " && size >= 16) {
            const char* f = wav.constData() + body;
            const quint16 bits = qFromLittleEndian<quint16>(f + 14);
            if (qFromLittleEndian<quint16>(f) != 1 || (bits != 8 && bits != 16))
                break;
            wave.format.setChannelCount(qFromLittleEndian<quint16>(f + 2));
            wave.format.setSampleRate(int(qFromLittleEndian<quint32>(f + 4)));
            wave.format.setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
            haveFormat = true;
        } else if (id == "data") {
            wave.pcm = wav.mid(body, size);
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat || wave.pcm.isEmpty())
        throw std::runtime_error(QStringLiteral("声音 %1 不是 PCM 波形").arg(path).toStdString());
    return wave;
}

class TFeedSounds : public QObject {
public:
    TFeedSounds()
        : QObject(QCoreApplication::instance())
    {
    }

    void Play(TFeedAudioEnum audioEnum)
    {
        const int i = soundIndex(audioEnum);
        if (!m_waves[size_t(i)])
            m_waves[size_t(i)] = readWave(TCommonFunc::SoundResourcePath(audioEnum));
        const TWave& wave = *m_waves[size_t(i)];

        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(wave.format))
            return; // a station without speakers stays silent
        m_buffer = new QBuffer(this);
        m_buffer->setData(wave.pcm);
        m_buffer->open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(device, wave.format, this);
        connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::IdleState)
                stop();
        });
        m_sink->start(m_buffer);
        if (m_sink->error() != QAudio::NoError) {
            TqmLog::CreateErrorLog()->Write(
                QStringLiteral("无法播放声音 %1").arg(TCommonFunc::SoundResourceName(audioEnum)));
            stop();
        }
    }

    static TFeedSounds& Get()
    {
        static QPointer<TFeedSounds> sounds;
        if (!sounds)
            sounds = new TFeedSounds;
        return *sounds;
    }

private:
    void stop()
    {
        if (m_sink) {
            m_sink->disconnect(this);
            m_sink->stop();
            m_sink->deleteLater();
            m_sink = nullptr;
        }
        if (m_buffer) {
            m_buffer->deleteLater();
            m_buffer = nullptr;
        }
    }

    std::array<std::optional<TWave>, kSoundCount> m_waves{};
    QAudioSink* m_sink = nullptr;
    QBuffer* m_buffer = nullptr;
};

QString g_lastSound;

} // namespace

QString TCommonFunc::SoundResourceName(TFeedAudioEnum audioEnum)
{
    static const char* const names[kSoundCount] = {"WAV_CLICK",         "WAV_OK",
                                                   "WAV_ERROR",         "WAV_NOTIFY",
                                                   "WAV_NOTIFY_ONLINE", "WAV_NOTIFY_OFFLINE"};
    return QString::fromLatin1(names[soundIndex(audioEnum)]);
}

QString TCommonFunc::SoundResourcePath(TFeedAudioEnum audioEnum)
{
    return QStringLiteral(":/qmShell/sounds/%1.wav").arg(SoundResourceName(audioEnum));
}

QString TCommonFunc::LastSound()
{
    return g_lastSound;
}

bool TCommonFunc::Beep(TFeedAudioEnum audioEnum, bool force)
{
    if (!force && !TqmAppEnv::getAppEnv()->IsFeedBackAudio)
        return false;
    try {
        TFeedSounds::Get().Play(audioEnum);
    } catch (const std::exception& e) {
        TqmLog::CreateErrorLog()->Write(QString::fromLocal8Bit(e.what()));
        return false;
    }
    g_lastSound = SoundResourceName(audioEnum);
    return true;
}

// ---------------------------------------------------------------------------
// Member cards

bool IsStoredValueCard(const QString& cardKind)
{
    return cardKind == QLatin1String("H") || cardKind == QLatin1String("V");
}

QString GetCardKindCaption(const QString& cardKind)
{
    if (cardKind == QLatin1String("H"))
        return QStringLiteral("充值实卡");
    if (cardKind == QLatin1String("D"))
        return QStringLiteral("折扣实卡");
    if (cardKind == QLatin1String("V"))
        return QStringLiteral("充值虚卡");
    if (cardKind == QLatin1String("N"))
        return QStringLiteral("无卡");
    return {};
}

// ---------------------------------------------------------------------------
// Money edits

bool DecimalEditKeyDown(const QKeyEvent& key, QLineEdit* edit)
{
    if (!edit || key.modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))
        return false;
    const bool isDigit = key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9;
    const bool isPoint = key.key() == Qt::Key_Period;
    if (!isDigit && !isPoint)
        return false;
    // Typing replaces a selection, whatever it holds.
    if (edit->hasSelectedText())
        return false;
    const QString text = edit->text();
    const int caret = edit->cursorPosition();
    const int point = int(text.indexOf(QLatin1Char('.'))); // 0-based, -1 when none
    if (point < 0 || caret >= text.size())
        return false;
    if (isPoint && point == caret) {
        edit->setCursorPosition(caret + 1);
        return true;
    }
    if (isDigit && caret > point) {
        // The digit goes in where the next decimal was.
        QString shorter = text;
        shorter.remove(caret, 1);
        edit->setText(shorter);
        edit->setCursorPosition(caret);
    }
    return false;
}

namespace {

class TDecimalEditFilter : public QObject {
public:
    explicit TDecimalEditFilter(QLineEdit* edit)
        : QObject(edit)
        , m_edit(edit)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_edit && event->type() == QEvent::KeyPress)
            return DecimalEditKeyDown(*static_cast<QKeyEvent*>(event), m_edit);
        return false;
    }

private:
    QLineEdit* m_edit;
};

QLineEdit* lineOf(QWidget* edit)
{
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(edit))
        return spin->findChild<QLineEdit*>();
    return nullptr;
}

// The amount as "0.00": the sign, the whole units and two decimals.
QString twoDecimals(TqmCurrency value)
{
    const qint64 raw = value.RoundTo(-2).Raw();
    const qint64 abs = raw < 0 ? -raw : raw;
    return QStringLiteral("%1%2.%3")
        .arg(raw < 0 ? QStringLiteral("-") : QString())
        .arg(abs / TqmCurrency::kScale)
        .arg((abs % TqmCurrency::kScale) / 100, 2, 10, QLatin1Char('0'));
}

// What a figure box takes: see SetFigureValidator.
class TFigureValidator : public QValidator {
public:
    TFigureValidator(int wholeDigits, int decimals, QObject* parent)
        : QValidator(parent)
        , m_whole(wholeDigits)
        , m_decimals(decimals)
    {
    }

    State validate(QString& input, int&) const override
    {
        // A Chinese input method gives its full stop for the point key.
        input.replace(QChar(u'\u3002'), QChar(u'.'));
        const QString typed = input.normalized(QString::NormalizationForm_KC).trimmed();
        // Room for the digits, their separators and a point (and a blank or
        // two around them); no more.
        const qsizetype room = m_whole + m_whole / 3 + m_decimals + 1;
        if (typed.size() > room || input.size() > room + 2)
            return tooLong();
        for (const QChar c : typed) {
            // A minus is no key of these boxes, and is not dropped unsaid:
            // "-1" left as "1" would be another figure.
            if (c == u'-') {
                tell(NegativeFigureMessage());
                return Invalid;
            }
            if (!(c >= u'0' && c <= u'9') && c != u'.' && c != u',' && !c.isSpace())
                return Invalid;
        }
        // Nothing typed is taken: each box says what an empty box means.
        if (typed.isEmpty())
            return Acceptable;
        const std::optional<QString> plain = TqmFigureText::Plain(typed);
        if (!plain)
            return Intermediate;
        const qsizetype point = plain->indexOf(u'.');
        const qsizetype whole = point < 0 ? plain->size() : point;
        const qsizetype decimals = point < 0 ? 0 : plain->size() - point - 1;
        if (whole > m_whole || decimals > m_decimals)
            return tooLong();
        return Acceptable;
    }

    // Asked when Enter, or a grid cell being left, would take a text that is
    // no figure: the text stays (a cell keeps what it had), and the box says
    // why nothing was taken.
    void fixup(QString& input) const override
    {
        if (IsNoFigure(input))
            tell(NotAFigureMessage(input));
    }

private:
    // A key the box does not take for its digits is not dropped silently:
    // the box says how many it takes.
    State tooLong() const
    {
        tell(FigureDigitsMessage(m_whole, m_decimals));
        return Invalid;
    }
    void tell(const QString& message) const
    {
        if (auto* edit = qobject_cast<QLineEdit*>(parent()); edit && edit->isVisible())
            QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), message, edit);
    }

    int m_whole;
    int m_decimals;
};

} // namespace

void InstallDecimalEditKeyDown(QWidget* edit)
{
    if (QLineEdit* line = lineOf(edit))
        line->installEventFilter(new TDecimalEditFilter(line));
}

void SetFigureValidator(QLineEdit* edit, int wholeDigits, int decimals)
{
    edit->setValidator(new TFigureValidator(wholeDigits, decimals, edit));
}

QString FigureDigitsMessage(int wholeDigits, int decimals)
{
    return decimals > 0
               ? QStringLiteral("最多录入%1位整数和%2位小数").arg(wholeDigits).arg(decimals)
               : QStringLiteral("最多录入%1位整数").arg(wholeDigits);
}

bool IsNoFigure(const QString& typed)
{
    return !typed.trimmed().isEmpty() && !TqmFigureText::Plain(typed);
}

QString NegativeFigureMessage()
{
    return QStringLiteral("此处不能录入负数");
}

QString NotAFigureMessage(const QString& typed)
{
    return QStringLiteral("“%1”不是有效的数字，请重新录入！").arg(typed.trimmed());
}

TqmCurrency MoneyOfEdit(const QLineEdit* edit)
{
    // Read as every typed figure is: "12,5" is no amount, "1,250" is; kept
    // to the cent the box shows.
    try {
        return TqmCurrency::Parse(edit->text()).value_or(TqmCurrency()).RoundTo(-2);
    } catch (const std::exception&) {
        return TqmCurrency(); // beyond the range of money: counts as nothing typed
    }
}

QString TooMuchMoneyMessage(const QString& caption)
{
    return caption +
           QStringLiteral("超出范围，金额最大为%1!").arg(TqmCurrency::MaxTyped().Format(QString()));
}

void AddAmountToEdit(int amount, QLineEdit* edit)
{
    if (!edit)
        return;
    const TqmCurrency sum =
        MoneyOfEdit(edit) + TqmCurrency::FromRaw(qint64(amount) * TqmCurrency::kScale);
    const QString written = twoDecimals(sum);
    edit->setText(written);
    const int point = int(written.indexOf(QLatin1Char('.')));
    edit->setCursorPosition(point < 0 ? int(written.size()) : point);
}

// ---------------------------------------------------------------------------
// Grids

namespace {

// The rows the grid shows whole, at least one.
int shownRows(const QTableView* grid, int topRow)
{
    const int height = grid->viewport()->height();
    const int rows = grid->model() ? grid->model()->rowCount() : 0;
    int shown = 0;
    for (int r = topRow; r < rows; ++r) {
        if (grid->rowViewportPosition(r) + grid->rowHeight(r) > height)
            break;
        ++shown;
    }
    return qMax(1, shown);
}

// The header over the view's columns: a table's or a tree's.
const QHeaderView* columnsHeader(const QAbstractItemView* view)
{
    if (const auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    if (const auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    return nullptr;
}

// Where the view's columns start now, in pixels.
int columnsOffset(const QAbstractItemView* view)
{
    const QHeaderView* header = columnsHeader(view);
    return header ? header->offset() : view->horizontalScrollBar()->value();
}

// Scrolls the view so that its columns start at the pixel offset (clamped to
// the columns there are), by pixels or by whole columns as the view scrolls.
void scrollColumnsTo(QAbstractItemView* view, int offset)
{
    QScrollBar* bar = view->horizontalScrollBar();
    const QHeaderView* header = columnsHeader(view);
    if (view->horizontalScrollMode() == QAbstractItemView::ScrollPerPixel || !header) {
        bar->setValue(offset);
        return;
    }
    // The bar counts the columns shown: the last one starting at or before
    // the offset is the first in view.
    int shown = -1;
    int first = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        ++shown;
        if (header->sectionPosition(logical) <= offset)
            first = shown;
    }
    // A column wider than the step is passed all the same: a gesture moves
    // by one column at least.
    const int from = bar->value();
    if (offset > columnsOffset(view) && first <= from)
        first = from + 1;
    else if (offset < columnsOffset(view) && first >= from)
        first = from - 1;
    bar->setValue(first);
}

} // namespace

void GridGesture(QAbstractItemView* grid, int gestureID, bool& handled)
{
    if (!grid)
        return;
    const int step = int(grid->viewport()->width() * 0.9);
    switch (gestureID) {
    case sgiLeft:
        scrollColumnsTo(grid, columnsOffset(grid) + step);
        break;
    case sgiRight:
        scrollColumnsTo(grid, qMax(0, columnsOffset(grid) - step));
        break;
    case sgiUp:
    case sgiDown: {
        if (auto* table = qobject_cast<QTableView*>(grid)) {
            const int rows = table->model() ? table->model()->rowCount() : 0;
            const int top = qMax(0, table->rowAt(0));
            if (rows > 0) {
                const int page = shownRows(table, top);
                const int target =
                    qBound(0, gestureID == sgiUp ? top + page : top - page, rows - 1);
                table->scrollTo(table->model()->index(target, qMax(0, table->columnAt(0))),
                                QAbstractItemView::PositionAtTop);
            }
        } else {
            // A tree or a list: its bar counts the rows it shows, or pixels.
            QScrollBar* bar = grid->verticalScrollBar();
            const int page = qMax(1, bar->pageStep());
            bar->setValue(bar->value() + (gestureID == sgiUp ? page : -page));
        }
        break;
    }
    default:
        return;
    }
    handled = true;
}

// ---- paging by a finger

namespace {

// A finger that moves this far from its press no longer taps.
constexpr int kSwipeTapTolerance = 16;
// A release this far from its press, and mostly one way, is a swipe.
constexpr int kSwipeDistance = 60;

bool isFinger(const QMouseEvent* event)
{
    return event->source() != Qt::MouseEventNotSynthesized ||
           (event->pointingDevice() &&
            event->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen);
}

// The list or grid whose rows the widget shows.
QAbstractItemView* viewOfViewport(QObject* watched)
{
    auto* w = qobject_cast<QWidget*>(watched);
    auto* view = w ? qobject_cast<QAbstractItemView*>(w->parentWidget()) : nullptr;
    return view && view->viewport() == w ? view : nullptr;
}

} // namespace

TGridSwipe::TGridSwipe(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("TGridSwipe"));
}

void TGridSwipe::Install()
{
    if (!qApp || qApp->findChild<TGridSwipe*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new TGridSwipe(qApp));
}

bool TGridSwipe::IsInstalled()
{
    return qApp && qApp->findChild<TGridSwipe*>(QString(), Qt::FindDirectChildrenOnly);
}

int TGridSwipe::GestureOf(const QPoint& moved)
{
    const int x = moved.x();
    const int y = moved.y();
    if (std::abs(y) >= kSwipeDistance && std::abs(y) > 2 * std::abs(x))
        return y < 0 ? sgiUp : sgiDown;
    if (std::abs(x) >= kSwipeDistance && std::abs(x) > 2 * std::abs(y))
        return x < 0 ? sgiLeft : sgiRight;
    return 0;
}

void TGridSwipe::restoreAutoScroll()
{
    if (m_view)
        m_view->setAutoScroll(m_autoScroll);
    m_view = nullptr;
}

bool TGridSwipe::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!isFinger(mouse))
        return false;
    QAbstractItemView* view = viewOfViewport(watched);
    if (!view)
        return false;
    // Where the finger is on the list: the press grabs the moves and the
    // release, which keep to the list's own frame wherever the finger goes.
    const QPoint at = mouse->position().toPoint();
    switch (type) {
    case QEvent::MouseButtonPress:
        // The press chooses the row as a tap does, but the view does not
        // scroll to it a moment later, which would undo the page a swipe
        // turns.
        if (mouse->button() == Qt::LeftButton) {
            restoreAutoScroll();
            m_view = view;
            m_press = at;
            m_swiping = false;
            m_autoScroll = view->hasAutoScroll();
            view->setAutoScroll(false);
        }
        return false;
    case QEvent::MouseMove:
        if (view != m_view || !(mouse->buttons() & Qt::LeftButton))
            return false;
        // A finger that moves on pages the view: no rows are dragged over.
        if (!m_swiping && (at - m_press).manhattanLength() > kSwipeTapTolerance)
            m_swiping = true;
        return m_swiping;
    default: {
        if (view != m_view || mouse->button() != Qt::LeftButton)
            return false;
        if (!m_swiping) {
            restoreAutoScroll();
            return false;
        }
        m_swiping = false;
        restoreAutoScroll();
        bool handled = false;
        GridGesture(view, GestureOf(at - m_press), handled);
        // The press ends away from every row, so the view takes no click.
        QMouseEvent end(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1),
                        mouse->globalPosition(), Qt::LeftButton, Qt::NoButton, mouse->modifiers(),
                        QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(view->viewport(), &end);
        return true;
    }
    }
}

TGridIndicator::TGridIndicator(QTableView* grid)
    : QHeaderView(Qt::Vertical, grid)
    , m_grid(grid)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

TGridIndicator* TGridIndicator::DrawGridIndicator(QTableView* grid)
{
    auto* indicator = new TGridIndicator(grid);
    grid->setVerticalHeader(indicator);
    // The corner button is the indicator's header cell.
    if (auto* corner = grid->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        corner->installEventFilter(indicator);
    // The focused row's number turns bold.
    if (grid->selectionModel())
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, indicator,
                [indicator] { indicator->viewport()->update(); });
    return indicator;
}

bool TGridIndicator::IsBoldRow(int logicalIndex) const
{
    return m_grid->currentIndex().isValid() && m_grid->currentIndex().row() == logicalIndex;
}

namespace {

void drawIndicatorCell(QPainter* painter, const QWidget* widget, const QRect& rect,
                       const QString& text, bool bold)
{
    QStyleOptionHeader option;
    option.initFrom(widget);
    option.rect = rect;
    option.palette.setColor(QPalette::Button, widget->palette().color(QPalette::Button));
    widget->style()->drawControl(QStyle::CE_HeaderSection, &option, painter, widget);
    painter->save();
    QFont font = widget->font();
    font.setBold(bold);
    painter->setFont(font);
    painter->setPen(widget->palette().color(QPalette::WindowText));
    painter->drawText(rect.adjusted(1, 1, -1, -1), Qt::AlignCenter, text);
    painter->restore();
}

} // namespace

void TGridIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    drawIndicatorCell(painter, this, rect, QString::number(visualIndex(logicalIndex) + 1),
                      IsBoldRow(logicalIndex));
}

bool TGridIndicator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        if (auto* corner = qobject_cast<QAbstractButton*>(watched)) {
            QPainter painter(corner);
            drawIndicatorCell(&painter, corner, corner->rect(), QStringLiteral("行"), false);
            return true;
        }
    }
    return QHeaderView::eventFilter(watched, event);
}
