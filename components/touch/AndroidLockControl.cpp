/*
 * Shows a grid of points on which a pattern is traced, and reports the trace as a string of point
 * numbers. The mouse handlers gather points in PwdItems between press and release, and the release
 * emits OnInputPwd. Each point can also show a random letter, so the pattern can be typed instead;
 * ValidateDisplayPassword and DisplayPasswordToDigits translate through the letters of the moment,
 * so typed text only makes sense until the next shuffle.
 */
#include "AndroidLockControl.h"

#include "TouchImages.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QRandomGenerator>
#include <algorithm>

namespace {

// Loaded on the first call, not at program start, and then shared by all controls.
const TTouchPicture& lockIn()
{
    static const TTouchPicture picture = TTouchPicture::Load(QStringLiteral("LOCK_IN"));
    return picture;
}

const TTouchPicture& lockOut()
{
    static const TTouchPicture picture = TTouchPicture::Load(QStringLiteral("LOCK_OUT"));
    return picture;
}

} // namespace

TDxAndroidLock::TDxAndroidLock(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The points light up under the pointer before any button is down.
    setMouseTracking(true);
    // The height is three diameters and two gaps; the width is a fixed number and does not follow
    // the radius or the spacing.
    setFixedSize(190, 6 * FItemRaidio + 2 * FItemSpace);
    // The points must exist before CalcItemRects fills them in. Each is allocated separately, so
    // the plain pointers in LastInItem and PwdItems stay good.
    for (int i = 0; i < FRowCount * FColCount; ++i)
        m_items.push_back(std::make_unique<TDxLockItem>());
    RandomCharArray();
    CalcItemRects();
}

TDxAndroidLock::~TDxAndroidLock() = default;

void TDxAndroidLock::SetDisplayChar(bool value)
{
    // Returning early keeps the letters as they are when nothing changes; a real switch, on or
    // off, shuffles them.
    if (value == FDisplayChar)
        return;
    RandomCharArray();
    FDisplayChar = value;
    update();
}

void TDxAndroidLock::SetDisplayFingerLine(bool value)
{
    FDisplayFingerLine = value;
    update();
}

void TDxAndroidLock::RandomCharArray()
{
    // Only the first nine places are ever shown, so the letters on the points
    // are distinct; the draw leaves out the last place, so Z never shows.
    QRandomGenerator* random = QRandomGenerator::global();
    // Swapping only reorders the array, so no letter is lost or doubled. bounded(25) gives 0 to
    // 24.
    for (int i = 1; i <= 9; ++i)
        std::swap(FCharArray[static_cast<size_t>(i - 1)],
                  FCharArray[static_cast<size_t>(random->bounded(25))]);
}

void TDxAndroidLock::CalcItemRects()
{
    const int r = FItemRaidio;
    const int s = FItemSpace;
    for (int i = 1; i <= FRowCount; ++i)
        for (int j = 1; j <= FColCount; ++j) {
            TDxLockItem& item = *m_items[static_cast<size_t>((i - 1) * FColCount + (j - 1))];
            // Points count from 1, row by row: with three columns, row 2, column 3 is point 6,
            // centred at x = 5r + 2s, y = 3r + s.
            item.Value = (i - 1) * FColCount + j;
            item.FRadio = QPoint(r + (j - 1) * (2 * r + s), r + (i - 1) * (2 * r + s));
            item.r = QRect(QPoint(item.FRadio.x() - r, item.FRadio.y() - r), QSize(2 * r, 2 * r));
        }
}

QPoint TDxAndroidLock::ItemCenter(int value) const
{
    if (value < 1 || value > static_cast<int>(m_items.size()))
        return {};
    return m_items[static_cast<size_t>(value - 1)]->FRadio;
}

QChar TDxAndroidLock::LetterOf(int value) const
{
    // Callers rely on the null letter for bad values, such as the -1 digitValue gives for a
    // character that is no digit.
    if (value < 1 || value > 9)
        return {};
    return QLatin1Char(FCharArray[static_cast<size_t>(value - 1)]);
}

bool TDxAndroidLock::ValidateDisplayPassword(const QString& displayPassword) const
{
    QString letters;
    for (const QChar digit : FPassword) {
        const QChar letter = LetterOf(digit.digitValue());
        // A stored pattern comes from a trace; anything else has no letter
        // and can never be typed.
        if (letter.isNull())
            return false;
        letters += letter;
    }
    // With K on point 1 and B on point 4, a stored 14 accepts "kb". An empty pattern matches only
    // empty input.
    return letters.toUpper() == displayPassword.toUpper();
}

QString TDxAndroidLock::DisplayPasswordToDigits(const QString& displayPassword) const
{
    QString digits;
    for (const QChar typed : displayPassword) {
        int found = 0;
        for (int value = 1; value <= 9 && !found; ++value)
            if (LetterOf(value) == typed.toUpper())
                found = value;
        // One letter that is not on the points voids the whole input, so the result is empty,
        // never partial.
        if (!found)
            return {};
        digits += QChar(u'0' + found);
    }
    return digits;
}

TDxLockItem* TDxAndroidLock::hitTest(const QPoint& pos) const
{
    for (const auto& item : m_items)
        if (item->r.adjusted(1, 1, -1, -1).contains(pos))
            return item.get();
    return nullptr;
}

void TDxAndroidLock::trackPointer(const QPoint& pos)
{
    TDxLockItem* previous = LastInItem;
    LastInItem = hitTest(pos);
    if (LastInItem) {
        LastInItem->IsEnter = true;
        LastInItem->IsChecked = IsDown;
    }
    // Moves within one point end here; otherwise each would add the point again.
    if (LastInItem == previous)
        return;
    if (previous)
        previous->IsEnter = false;
    if (!IsDown)
        return;
    // Leaving a point and entering it again traces it again; the points
    // between two traced ones are not filled in.
    if (LastInItem)
        PwdItems.append(LastInItem);
    update();
}

void TDxAndroidLock::mousePressEvent(QMouseEvent* event)
{
    IsDown = event->button() == Qt::LeftButton;
    if (!IsDown)
        return;
    // A finger lands without moving first: the point under it is found here,
    // not left to the last move.
    TDxLockItem* previous = LastInItem;
    // Setting LastInItem here also keeps the first move on the same point from adding it a second
    // time.
    LastInItem = hitTest(event->position().toPoint());
    if (previous && previous != LastInItem)
        previous->IsEnter = false;
    if (LastInItem) {
        LastInItem->IsEnter = true;
        LastInItem->IsChecked = true;
        PwdItems.append(LastInItem);
    }
    update();
}

void TDxAndroidLock::mouseMoveEvent(QMouseEvent* event)
{
    trackPointer(event->position().toPoint());
}

void TDxAndroidLock::mouseReleaseEvent(QMouseEvent*)
{
    IsDown = false;
    for (const auto& item : m_items)
        item->IsChecked = false;
    // Points 1, 4 and 7 give "147"; one digit per point works as long as values stay at 9 or
    // below. A release without a trace emits an empty text.
    QString text;
    for (const TDxLockItem* item : std::as_const(PwdItems))
        text += QChar(u'0' + item->Value);
    // Cleared before the signal, so a slot finds the control ready for the next trace.
    PwdItems.clear();
    update();
    emit OnInputPwd(text);
}

void TDxAndroidLock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), FBgColor);
    const QSize inner(2 * FItemInRaidio, 2 * FItemInRaidio);
    auto drawInner = [&](const TDxLockItem& item) {
        lockIn().Draw(painter, QRect(item.FRadio - QPoint(FItemInRaidio, FItemInRaidio), inner));
    };
    if (!PwdItems.isEmpty()) {
        // Without the finger line the traced points get no ring either, so the pattern does not
        // show on screen.
        if (FDisplayFingerLine) {
            painter.setPen(QPen(QColor(0, 108, 208), 8, Qt::SolidLine, Qt::RoundCap));
            for (qsizetype i = 1; i < PwdItems.size(); ++i)
                painter.drawLine(PwdItems[i - 1]->FRadio, PwdItems[i]->FRadio);
        }
        for (const auto& item : m_items) {
            if (item->IsChecked && FDisplayFingerLine)
                lockOut().Draw(painter, QRect(item->r.topLeft(), QSize(50, 50)));
            drawInner(*item);
        }
    } else {
        for (const auto& item : m_items)
            drawInner(*item);
    }
    // Drawn last, or the pictures would cover the letters.
    if (FDisplayChar) {
        QFont font(QStringLiteral("宋体"));
        font.setPointSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        const QFontMetrics metrics(font);
        for (const auto& item : m_items) {
            const QString letter(LetterOf(item->Value));
            const int w = metrics.horizontalAdvance(letter);
            const int h = metrics.height();
            painter.drawText(QRect(item->FRadio.x() - w / 2, item->FRadio.y() - h / 2, w, h),
                             Qt::AlignCenter, letter);
        }
    }
}
