#pragma once
// TCardReadController: what the card read dialogs do between the reader and
// the book, apart from any widget. A card arrives from the station's RF
// reader (reader "R", polled) or as the characters a magnetic or ID card
// reader types (reader "C"); its code is looked up in the book and the
// outcome is what the dialog shows. The checkout read takes every live card;
// the top-up read refuses discount cards, which hold no money.
#include <QString>

class TCardReadController {
public:
    enum class TPurpose { Checkout, TopUp };

    TCardReadController(TPurpose purpose, QString readerType);

    const QString& ReaderType() const { return m_readerType; }
    bool IsRFReader() const { return m_readerType == u"R"; }
    bool IsKeyReader() const { return m_readerType == u"C"; }

    // One read of the RF reader: the read status line when it fails, else
    // the code read is looked up. True when the book knew the code.
    bool ReadReader();

    // A character typed while reader "C" waits for a card goes to the key
    // buffer: true when taken. Once a card is read, keys are the user's.
    bool TakeKey(const QString& text);
    // Enter from reader "C": looks up the trimmed buffer and empties it.
    // True when the book knew the code.
    bool LookUpBuffer();

    // Looks the code up (live cards first); an empty code does nothing.
    // True when the book knew it: that card becomes the dialog's card.
    bool LookUp(const QString& code);
    // Makes a known card the dialog's card without a read (the card the
    // top-up proposes for the focused member); true when it exists.
    bool Propose(const QString& icCardID);

    // ---- the outcome
    const QString& ICCardID() const { return m_icCardID; }
    // The card may be confirmed.
    bool IsReadOk() const { return m_isReadOk; }
    // A card was found: waiting (animation, poll, read status) is over.
    bool IsCardFound() const { return m_isCardFound; }
    const QString& MemberText() const { return m_memberText; }
    const QString& CardCode() const { return m_cardCode; }
    // "充值卡" or "折扣卡" (checkout read).
    const QString& KindText() const { return m_kindText; }
    const QString& StatusText() const { return m_statusText; }
    const QString& ReadStatusText() const { return m_readStatusText; }
    const QString& KeyBuffer() const { return m_keyBuffer; }

private:
    void takeCard(const QString& icCardID, const QString& cardType, const QString& memberCode,
                  const QString& memberName, const QString& code);

    TPurpose m_purpose;
    QString m_readerType;
    QString m_icCardID;
    bool m_isReadOk = false;
    bool m_isCardFound = false;
    QString m_memberText;
    QString m_cardCode;
    QString m_kindText;
    QString m_statusText;
    QString m_readStatusText;
    QString m_keyBuffer;
};
