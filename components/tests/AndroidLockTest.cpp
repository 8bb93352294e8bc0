// The pattern lock: traces reported as digits, the letter mode and the check
// of typed letters.
#include "AndroidLockControl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

void send(TDxAndroidLock& lock, QEvent::Type type, QPoint pos,
          Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, pos, lock.mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(&lock, &event);
}

// Presses on the first point of the path, slides through the others and
// lifts; hands back what the control reported.
QString trace(TDxAndroidLock& lock, const QList<QPoint>& path)
{
    QSignalSpy spy(&lock, &TDxAndroidLock::OnInputPwd);
    send(lock, QEvent::MouseMove, path.first());
    send(lock, QEvent::MouseButtonPress, path.first());
    for (const QPoint& p : path.mid(1))
        send(lock, QEvent::MouseMove, p);
    send(lock, QEvent::MouseButtonRelease, path.last());
    EXPECT_EQ(spy.count(), 1);
    return spy.isEmpty() ? QStringLiteral("<none>") : spy.first().first().toString();
}

QList<QPoint> points(TDxAndroidLock& lock, const QList<int>& values)
{
    QList<QPoint> path;
    for (int v : values)
        path << lock.ItemCenter(v);
    return path;
}

QString shownLetters(const TDxAndroidLock& lock)
{
    QString letters;
    for (int v = 1; v <= 9; ++v)
        letters += lock.LetterOf(v);
    return letters;
}

} // namespace

TEST(AndroidLock, TracesAreReportedAsTheDigitsOfThePointsInOrder)
{
    TDxAndroidLock lock;
    struct Case {
        QList<int> path;
        const char* reported;
    };
    const Case cases[] = {
        {{1, 2, 3}, "123"},
        // Back onto a point traces it again.
        {{1, 2, 1}, "121"},
        // Nothing fills in the point passed over between 1 and 3 when the
        // pointer is never reported inside it.
        {{1, 3}, "13"},
        {{7, 5, 3, 6, 9}, "75369"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trace(lock, points(lock, c.path)), QString::fromLatin1(c.reported));
}

TEST(AndroidLock, APressAndReleaseOutsideEveryPointReportsAnEmptyText)
{
    TDxAndroidLock lock;
    // Between point 1 and point 2, and the last pixel row of point 1's area.
    EXPECT_EQ(trace(lock, {QPoint(60, 25)}), QString());
    EXPECT_EQ(trace(lock, {QPoint(25, 49)}), QString());
    EXPECT_EQ(trace(lock, {QPoint(25, 48)}), QStringLiteral("1"));
}

TEST(AndroidLock, ARightButtonStartsNoTrace)
{
    TDxAndroidLock lock;
    QSignalSpy spy(&lock, &TDxAndroidLock::OnInputPwd);
    send(lock, QEvent::MouseButtonPress, lock.ItemCenter(1), Qt::RightButton);
    send(lock, QEvent::MouseMove, lock.ItemCenter(2));
    EXPECT_FALSE(lock.IsTracing());
    for (const auto& item : lock.Items())
        EXPECT_FALSE(item->IsChecked);
    send(lock, QEvent::MouseButtonRelease, lock.ItemCenter(2), Qt::RightButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.first().first().toString(), QString());
}

TEST(AndroidLock, PointsKeepTheLayoutOfTheirCreation)
{
    TDxAndroidLock lock;
    lock.SetItemRaidio(40);
    lock.SetItemSpace(30);
    EXPECT_EQ(lock.size(), QSize(190, 190));
    const int at[] = {25, 95, 165};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const int value = row * 3 + col + 1;
            EXPECT_EQ(lock.ItemCenter(value), QPoint(at[col], at[row])) << value;
            EXPECT_EQ(lock.Items()[static_cast<size_t>(value - 1)]->r.size(), QSize(50, 50));
        }
}

TEST(AndroidLock, ShownLettersAreDistinctNeverZAndShuffledOnlyWhenTheModeChanges)
{
    for (int round = 0; round < 50; ++round) {
        TDxAndroidLock lock;
        const QString letters = shownLetters(lock);
        EXPECT_EQ(QSet<QChar>(letters.begin(), letters.end()).size(), 9) << letters.toStdString();
        EXPECT_FALSE(letters.contains(u'Z')) << letters.toStdString();
        for (QChar c : letters)
            EXPECT_TRUE(c >= u'A' && c <= u'Y');
    }
    TDxAndroidLock lock;
    // Setting the value held shuffles nothing.
    QString before = shownLetters(lock);
    lock.SetDisplayChar(false);
    EXPECT_EQ(shownLetters(lock), before);
    // Switching on twice shuffles once: the second call keeps the letters.
    lock.SetDisplayChar(true);
    const QString shown = shownLetters(lock);
    lock.SetDisplayChar(true);
    EXPECT_EQ(shownLetters(lock), shown);
    // Each switch draws anew; over a few switches the letters change.
    bool changed = false;
    for (int i = 0; i < 10 && !changed; ++i) {
        lock.SetDisplayChar(false);
        lock.SetDisplayChar(true);
        changed = shownLetters(lock) != shown;
    }
    EXPECT_TRUE(changed);
}

TEST(AndroidLock, TypedLettersOfTheStoredPatternAreAcceptedInAnyCase)
{
    TDxAndroidLock lock;
    lock.SetDisplayChar(true);
    lock.SetPassword(QStringLiteral("1593"));
    const QString typed =
        QString(lock.LetterOf(1)) + lock.LetterOf(5) + lock.LetterOf(9) + lock.LetterOf(3);
    EXPECT_TRUE(lock.ValidateDisplayPassword(typed));
    EXPECT_TRUE(lock.ValidateDisplayPassword(typed.toLower()));
    EXPECT_FALSE(lock.ValidateDisplayPassword(typed.left(3)));
    EXPECT_FALSE(lock.ValidateDisplayPassword(QString()));
    EXPECT_EQ(lock.DisplayPasswordToDigits(typed.toLower()), QStringLiteral("1593"));
    // A letter on no point gives no pattern at all.
    EXPECT_EQ(lock.DisplayPasswordToDigits(typed + u'Z'), QString());

    // An empty pattern accepts only an empty text.
    lock.SetPassword(QString());
    EXPECT_TRUE(lock.ValidateDisplayPassword(QString()));
    EXPECT_FALSE(lock.ValidateDisplayPassword(QString(lock.LetterOf(1))));
}
