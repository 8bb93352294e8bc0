#pragma once
// TTransparentButton: a glyph button for touch screens with several glyph
// states, frame styles and text placement around the glyph. The table map's
// page strip, the table-area strip and the login window use it.
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QMenu;
class QShortcut;

enum class TFrameStyle { fsRegular, fsIndent, fsExplorer, fsNone, fsLight, fsDark, fsMono };
enum class TButtonState { bsUp, bsDown, bsExclusive };
// Where the text stands relative to the glyph.
enum class TTextAlign {
    ttaTopLeft,
    ttaTop,
    ttaTopRight,
    ttaRight,
    ttaBottomRight,
    ttaBottom,
    ttaBottomLeft,
    ttaLeft,
    ttaCenter
};

class TTransparentButton : public QWidget {
    Q_OBJECT
public:
    explicit TTransparentButton(QWidget* parent = nullptr);
    ~TTransparentButton() override;

    // Up to four images side by side: up, disabled, down, pointer inside.
    // An image without transparency takes its lower left pixel's colour as
    // the transparent colour.
    const QImage& Glyph() const { return m_glyph; }
    void SetGlyph(const QImage& glyph);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int value);

    bool AutoGray() const { return m_autoGray; }
    void SetAutoGray(bool value);
    TFrameStyle FrameStyle() const { return m_frameStyle; }
    void SetFrameStyle(TFrameStyle value);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int value);
    // "&" marks the accelerator letter.
    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& value);
    TTextAlign TextAlign() const { return m_textAlign; }
    void SetTextAlign(TTextAlign value);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int value);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);
    bool ShowPressed() const { return m_showPressed; }
    void SetShowPressed(bool value);
    // A button set down stays down until set up again.
    bool Down() const { return m_down; }
    void SetDown(bool value);
    bool Movable() const { return m_movable; }
    void SetMovable(bool value) { m_movable = value; }
    // Shown under the button when it is pressed; not owned.
    QMenu* PopUpMenu() const;
    void SetPopUpMenu(QMenu* menu);

    TButtonState State() const { return m_state; }
    bool MouseInControl() const { return m_mouseInControl; }

    // The images cut from the glyph, then a grey and a disabled image made
    // from the first.
    const QList<QImage>& Images() const { return m_images; }
    int GrayImageIndex() const { return m_numGlyphs; }
    int DisabledImageIndex() const { return m_numGlyphs + 1; }
    // The image the button draws in its present state; -1 without a glyph.
    int CurrentImageIndex() const;

    void Click();

signals:
    void OnClick();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void OnMouseMove(Qt::KeyboardModifiers modifiers, QPoint pos);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void OnMouseEnter();
    void OnMouseExit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildImages();
    void updateShortcut();
    void handlePress(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void handleRelease(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void drawFrame(QPainter& p, bool down) const;
    void drawGlyphAndText(QPainter& p, bool down) const;

    QImage m_glyph;
    int m_numGlyphs = 1;
    bool m_autoGray = true;
    TFrameStyle m_frameStyle = TFrameStyle::fsExplorer;
    int m_borderWidth = 1;
    QString m_caption;
    TTextAlign m_textAlign = TTextAlign::ttaCenter;
    int m_spacing = 2;
    bool m_wordWrap = false;
    bool m_transparent = true;
    bool m_showPressed = true;
    bool m_down = false;
    bool m_movable = false;
    QPointer<QMenu> m_popUpMenu;

    TButtonState m_state = TButtonState::bsUp;
    bool m_mouseInControl = false;
    bool m_pressing = false;
    QPoint m_dragStart;
    QList<QImage> m_images;
    QShortcut* m_shortcut = nullptr;
};

// A scroll or page button of the touch strips: no frame, four states cut from
// the named picture (up, disabled, down, pointer inside).
TTransparentButton* CreateStripButton(QWidget* parent, const QString& picture, QSize size);
