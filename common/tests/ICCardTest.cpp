#include "qmICCard.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

// Puts the process-wide card key back as it was, so the cases stay apart.
class CardKeyGuard {
public:
    CardKeyGuard()
        : m_saved(GetIssueCardPass())
    {
    }
    ~CardKeyGuard() { SetIssueCardPass(m_saved); }
    CardKeyGuard(const CardKeyGuard&) = delete;
    CardKeyGuard& operator=(const CardKeyGuard&) = delete;

private:
    QString m_saved;
};

} // namespace

TEST(ICCardKeyTest, KeySetOnOneThreadIsReadOnAnother)
{
    CardKeyGuard guard;
    std::unique_ptr<QThread> setter(
        QThread::create([] { SetIssueCardPass(QStringLiteral("K3y!9z")); }));
    setter->start();
    ASSERT_TRUE(setter->wait());
    EXPECT_EQ(GetIssueCardPass(), QStringLiteral("K3y!9z"));

    SetIssueCardPass(QString());
    EXPECT_TRUE(GetIssueCardPass().isEmpty());
}
