#pragma once
// TGraphicButton: a picture button (normal, hover and pressed pictures),
// optionally a toggle, optionally tied to a label that acts as part of the
// button. The home screens and the keyboard window are built from it.
#include "TouchImages.h"

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QWidget>

class QLabel;

class TGraphicButton : public QWidget {
    Q_OBJECT
public:
    explicit TGraphicButton(QWidget* parent = nullptr);
    ~TGraphicButton() override;

    const QImage& Glyph() const { return m_glyph; }
    // A null image clears the picture.
    void SetGlyph(const QImage& image);
    // The host's own hover and pressed pictures cover the whole button. When
    // none is given, the shared frames are drawn and the glyph sits inside.
    const QImage& HoverGlyph() const { return m_hoverGlyph; }
    void SetHoverGlyph(const QImage& image);
    const QImage& PressGlyph() const { return m_pressGlyph; }
    void SetPressGlyph(const QImage& image);

    // A toggle button stays down after a release until released again.
    bool CanDown() const { return m_canDown; }
    void SetCanDown(bool value) { m_canDown = value; }
    bool IsDown() const { return m_isDown; }
    void SetIsDown(bool value);
    // Free for the host.
    QString KeyTag;

    // A label whose click is the button's click and whose hover is the
    // button's hover; it is disabled with the button. The button does not own it.
    QLabel* LabelControl() const;
    void SetLabelControl(QLabel* label);

    bool MouseInControl() const { return m_mouseInControl; }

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
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isDownToggle() const { return m_canDown && m_isDown; }
    void pointerEntered();
    void pointerLeft();
    void setLabelHot(bool hot);

    QImage m_glyph;
    QImage m_hoverGlyph;
    QImage m_pressGlyph;
    bool m_hoverOwn = false;
    bool m_pressOwn = false;
    TTouchPicture m_sharedHover;
    TTouchPicture m_sharedPress;
    bool m_canDown = false;
    bool m_isDown = false;
    bool m_mouseInControl = false;
    bool m_pressing = false;

    QPointer<QLabel> m_label;
    QFont m_labelFont;
    QPalette m_labelPalette;
};
