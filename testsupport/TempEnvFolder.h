#pragma once
// Points an environment variable that names a folder (XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR, ...) at a temporary folder of its own for its lifetime, so
// a test neither sees nor touches the user's; child programs started
// meanwhile inherit it.
#include <QByteArray>
#include <QTemporaryDir>

class TTempEnvFolder {
public:
    explicit TTempEnvFolder(const char* variable)
        : m_variable(variable)
        , m_old(qgetenv(variable))
        , m_hadOld(qEnvironmentVariableIsSet(variable))
    {
        qputenv(variable, m_dir.path().toUtf8());
    }
    ~TTempEnvFolder()
    {
        if (m_hadOld)
            qputenv(m_variable, m_old);
        else
            qunsetenv(m_variable);
    }
    TTempEnvFolder(const TTempEnvFolder&) = delete;
    TTempEnvFolder& operator=(const TTempEnvFolder&) = delete;

    QString path() const { return m_dir.path(); }

private:
    const char* m_variable;
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};
