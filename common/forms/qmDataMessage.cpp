/*
 * Builds and copies bus messages and wraps them in events, holding senders weakly so one may be
 * freed before delivery.
 */
#include "qmDataMessage.h"

#include "qmChildForm.h"

// OperatorType stays empty here; a sender that needs one sets it afterwards.
TqmDataMessage::TqmDataMessage(TqmChildForm* form, const QString& dataType, const QString& data)
    : DataType(dataType)
    , Form(form)
    , Data(data)
{
}

void TqmDataMessage::Assign(const TqmDataMessage& source)
{
    Form = source.Form;
    DataType = source.DataType;
    OperatorType = source.OperatorType;
    Data = source.Data;
}

TqmDataMessageEvent::TqmDataMessageEvent(QEvent::Type type, TqmChildForm* sender,
                                         std::unique_ptr<TqmDataMessage> message)
    : QEvent(type)
    , m_sender(sender)
    , m_message(std::move(message))
{
}

TqmDataMessageEvent::~TqmDataMessageEvent() = default;

TqmChildForm* TqmDataMessageEvent::Sender() const
{
    // Null if the sender was destroyed while the event was queued.
    return m_sender.data();
}
