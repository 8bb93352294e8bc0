#include "CommonFunc.h"

#include "qmAppEnv.h"
#include "qmCurrency.h"
#include "qmLog.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSoundEffect>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QUrl>
#include <array>

// ---------------------------------------------------------------------------
// Sounds

namespace {

constexpr int kSoundCount = 6;

int soundIndex(TFeedAudioEnum audioEnum)
{
    const int i = static_cast<int>(audioEnum);
    return i >= 0 && i < kSoundCount ? i : 0;
}

// One loaded effect per kind, so a sound starts at once; they live on the
// window thread as long as the application.
class TFeedSounds : public QObject {
public:
    TFeedSounds()
        : QObject(QCoreApplication::instance())
    {
    }

    QSoundEffect* Effect(TFeedAudioEnum audioEnum)
    {
        const int i = soundIndex(audioEnum);
        if (!m_effects[size_t(i)]) {
            auto* effect = new QSoundEffect(this);
            const QString name = TCommonFunc::SoundResourceName(audioEnum);
            connect(effect, &QSoundEffect::statusChanged, this, [effect, name] {
                if (effect->status() == QSoundEffect::Error)
                    TqmLog::CreateErrorLog()->Write(QStringLiteral("无法播放声音 %1").arg(name));
            });
            effect->setSource(
                QUrl(QStringLiteral("qrc") + TCommonFunc::SoundResourcePath(audioEnum)));
            m_effects[size_t(i)] = effect;
        }
        return m_effects[size_t(i)];
    }

    void Play(TFeedAudioEnum audioEnum)
    {
        QSoundEffect* effect = Effect(audioEnum);
        if (m_playing && m_playing != effect)
            m_playing->stop();
        m_playing = effect;
        effect->play();
    }

    static TFeedSounds& Get()
    {
        static QPointer<TFeedSounds> sounds;
        if (!sounds)
            sounds = new TFeedSounds;
        return *sounds;
    }

private:
    std::array<QSoundEffect*, kSoundCount> m_effects{};
    QPointer<QSoundEffect> m_playing;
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

} // namespace

void InstallDecimalEditKeyDown(QWidget* edit)
{
    if (QLineEdit* line = lineOf(edit))
        line->installEventFilter(new TDecimalEditFilter(line));
}

void AddAmountToEdit(int amount, QLineEdit* edit)
{
    if (!edit)
        return;
    QString text = edit->text();
    text.remove(QLatin1Char(','));
    std::optional<TqmCurrency> value;
    try {
        value = TqmCurrency::Parse(text);
    } catch (const std::exception&) {
        value.reset(); // beyond the range of money: counts as nothing typed
    }
    const TqmCurrency sum =
        value.value_or(TqmCurrency()) + TqmCurrency::FromRaw(qint64(amount) * TqmCurrency::kScale);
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

// Scrolls the grid so that its columns start at the pixel offset (clamped to
// the columns there are), by pixels or by whole columns as the grid scrolls.
void scrollColumnsTo(QTableView* grid, int offset)
{
    QScrollBar* bar = grid->horizontalScrollBar();
    if (grid->horizontalScrollMode() == QAbstractItemView::ScrollPerPixel) {
        bar->setValue(offset);
        return;
    }
    const QHeaderView* header = grid->horizontalHeader();
    int visual = 0;
    while (visual + 1 < header->count() &&
           header->sectionPosition(header->logicalIndex(visual + 1)) <= offset)
        ++visual;
    bar->setValue(visual);
}

} // namespace

void GridGesture(QTableView* grid, int gestureID, bool& handled)
{
    if (!grid)
        return;
    const int step = int(grid->viewport()->width() * 0.9);
    const int rows = grid->model() ? grid->model()->rowCount() : 0;
    const int top = qMax(0, grid->rowAt(0));
    switch (gestureID) {
    case sgiLeft:
        scrollColumnsTo(grid, grid->horizontalHeader()->offset() + step);
        break;
    case sgiRight:
        scrollColumnsTo(grid, qMax(0, grid->horizontalHeader()->offset() - step));
        break;
    case sgiUp:
    case sgiDown: {
        if (rows > 0) {
            const int page = shownRows(grid, top);
            const int target = qBound(0, gestureID == sgiUp ? top + page : top - page, rows - 1);
            grid->scrollTo(grid->model()->index(target, qMax(0, grid->columnAt(0))),
                           QAbstractItemView::PositionAtTop);
        }
        break;
    }
    default:
        return;
    }
    handled = true;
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
