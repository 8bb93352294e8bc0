/*
 * A timer on the owner's thread drives a lost/present switch: while the book is present, Check
 * only reads the session state, and while it is lost each look also starts a server test unless
 * one is still running. The test thread reports through a shared flag, and serverTested then
 * reopens the session and leaves it to Check to emit Back.
 */
#include "qmBookLink.h"

#include "qmBookGuard.h"
#include "qmSession.h"

#include <QThread>
#include <QTimer>
#include <utility>

TqmBookLink::TqmBookLink(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kCheckIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TqmBookLink::Check);
    m_timer->start();
}

TqmBookLink::~TqmBookLink()
{
    if (m_test) {
        m_test->wait();
        delete m_test;
    }
}

QString TqmBookLink::UnreachableText()
{
    return QStringLiteral("连接数据库失败，请与管理员联系!（详细信息已写入错误日志）");
}

void TqmBookLink::Check()
{
    const TqmBookState state = CurrentThreadBookState();
    if (!m_lost) {
        if (state != TqmBookState::Lost)
            return;
        m_lost = true;
        emit Lost();
    } else if (state == TqmBookState::Open) {
        m_lost = false;
        emit Back();
        return;
    }
    testServer();
}

void TqmBookLink::testServer()
{
    if (m_test)
        return;
    // The settings are read here, on the window thread that changes them.
    TqmDatabaseInfo info = TqmSession::DefaultDatabaseInfo();
    info.ConnectionTimeout = 5;
    // A fresh flag for each test, captured by value: the thread shares ownership of it and never
    // touches this object's members.
    m_answered = std::make_shared<std::atomic<bool>>(false);
    m_test = QThread::create([info, answered = m_answered] {
        try {
            TqmSession test(info);
            answered->store(true);
        } catch (...) {
            // Not answered: the next look tries again.
        }
    });
    connect(m_test, &QThread::finished, this, &TqmBookLink::serverTested);
    m_test->start();
}

void TqmBookLink::serverTested()
{
    // finished is emitted just before the thread really ends, and deleting a QThread that still
    // runs aborts the program.
    m_test->wait();
    delete std::exchange(m_test, nullptr);
    // Check may have cleared m_lost during the test, when an action had already reopened the
    // session.
    if (!m_lost || !m_answered->load())
        return;
    try {
        TqmSession::GetSession();
    } catch (const TqmBookVersionException& e) {
        emit Refused(e.message());
        return;
    } catch (const std::exception&) {
        return; // gone again: the next look tries once more
    }
    Check();
}
