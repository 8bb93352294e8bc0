#pragma once
// TDxAndroidLock: a 3 x 3 pattern lock for touch screens. The user presses
// on one point, slides through further points and lifts; the control then
// reports the traced points as digits ("1" to "9", row by row). In letter
// mode every point shows a random capital letter, so the same pattern can be
// typed on a keyboard without showing the pattern itself.
//
// The points are laid out once, when the control is made: ItemSpace and
// ItemRaidio set later are kept but move nothing, so a window that sets them
// keeps the control's own layout.
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

// One point of the lock.
struct TDxLockItem {
    QRect r;              // the hit area
    bool IsEnter = false; // the pointer is over the point
    bool IsChecked = false;
    int Value = 0; // 1 to 9, row by row
    QPoint FRadio; // the centre
};

class TDxAndroidLock : public QWidget {
    Q_OBJECT
public:
    // The 26 capital letters in alphabetical order, the source of the
    // letters shown on the points.
    static constexpr std::array<char, 26> CCharArray{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
                                                     'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R',
                                                     'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};

    explicit TDxAndroidLock(QWidget* parent = nullptr);
    ~TDxAndroidLock() override;

    int ItemSpace() const { return FItemSpace; }
    void SetItemSpace(int value) { FItemSpace = value; }
    int ItemRaidio() const { return FItemRaidio; }
    void SetItemRaidio(int value) { FItemRaidio = value; }
    QColor BgColor() const { return FBgColor; }
    void SetBgColor(const QColor& value) { FBgColor = value; }
    bool DisplayChar() const { return FDisplayChar; }
    // Switching the letters on or off shuffles them anew; setting the value
    // held changes nothing.
    void SetDisplayChar(bool value);
    bool DisplayFingerLine() const { return FDisplayFingerLine; }
    void SetDisplayFingerLine(bool value);
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& value) { FPassword = value; }

    // Whether the typed letters (any case) are the letters shown on the
    // points of Password, in order.
    bool ValidateDisplayPassword(const QString& displayPassword) const;
    // The digits of the points whose shown letters were typed (any case), in
    // order; empty when a typed character is on no point. Lets a window that
    // keeps only a hash of the pattern check a typed pattern.
    QString DisplayPasswordToDigits(const QString& displayPassword) const;
    // The letter shown on the point of that value (1 to 9).
    QChar LetterOf(int value) const;

    const std::vector<std::unique_ptr<TDxLockItem>>& Items() const { return m_items; }
    // The centre of the point of that value (1 to 9), in control coordinates.
    QPoint ItemCenter(int value) const;
    bool IsTracing() const { return IsDown; }

signals:
    // A trace ended; inputPwd holds its digits, empty when no point was hit.
    void OnInputPwd(const QString& inputPwd);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RandomCharArray();
    void CalcItemRects();
    TDxLockItem* hitTest(const QPoint& pos) const;
    // Marks the point under the pointer as the last move would.
    void trackPointer(const QPoint& pos);

    int FItemSpace = 20;
    int FRowCount = 3;
    int FColCount = 3;
    int FItemInRaidio = 15;
    int FItemRaidio = 25;
    std::vector<std::unique_ptr<TDxLockItem>> m_items;
    bool FDisplayChar = false;
    QString FPassword;
    bool IsDown = false;
    TDxLockItem* LastInItem = nullptr;
    QList<TDxLockItem*> PwdItems; // a point may occur more than once
    QColor FBgColor{255, 255, 200};
    bool FDisplayFingerLine = true;
    std::array<char, 26> FCharArray = CCharArray;
};
