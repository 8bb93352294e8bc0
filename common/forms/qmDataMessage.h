#pragma once
// TqmDataMessage: one message on the window bus. A window that changed data
// broadcasts its data-change name (such as "wmDiningBill") with what happened
// ("EDIT", "DELETE") and, as a rule, the entity's ID; a command to one window
// carries the command name in OperatorType instead.
#include <QEvent>
#include <QPointer>
#include <QString>
#include <memory>

class TqmChildForm;

class TqmDataMessage {
public:
    TqmDataMessage() = default;
    TqmDataMessage(TqmChildForm* form, const QString& dataType, const QString& data = QString());

    // Copies every field, the text included.
    void Assign(const TqmDataMessage& source);

    QString DataType;            // the data-change name
    QPointer<TqmChildForm> Form; // the sender; empty once it is gone
    QString OperatorType;        // "EDIT", "DELETE" or a command name
    QString Data;                // as a rule an entity ID; empty when none
};

// The events that carry a posted message to a window. The event owns its copy
// of the message, so the copy goes with the event however it ends: handled,
// or dropped because the window was destroyed first.
inline constexpr QEvent::Type WM_NotityDataUpdate = static_cast<QEvent::Type>(QEvent::User + 1124);
inline constexpr QEvent::Type WM_NotityCommand = static_cast<QEvent::Type>(QEvent::User + 1125);

class TqmDataMessageEvent : public QEvent {
public:
    TqmDataMessageEvent(QEvent::Type type, TqmChildForm* sender,
                        std::unique_ptr<TqmDataMessage> message);
    ~TqmDataMessageEvent() override;

    TqmChildForm* Sender() const;
    const TqmDataMessage& Message() const { return *m_message; }

private:
    QPointer<TqmChildForm> m_sender;
    std::unique_ptr<TqmDataMessage> m_message;
};
