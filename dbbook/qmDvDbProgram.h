#pragma once
// The book manager program DvDb: its command line, its splash window and its
// start. It runs once per user: a second start asks the running one to come
// forward and ends.
#include <QStringList>
#include <QWidget>

class QProgressBar;
class QTimer;
class TqmAppEnv;

struct TDvDbOptions {
    // The default book's server is taken without the login dialog when it
    // answers.
    bool IsAutoOpen = false;
    // Only the tray icon shows at start.
    bool IsStartedRun = false;
    bool ShowSplash = true;
    // A second start ends without a sign.
    bool Silent = false;

    // Only the first argument counts, in any letter case: "-silent",
    // "-startrun", "-autoopen", anything else.
    static TDvDbOptions Parse(const QStringList& AArguments);
};

// The picture shown while the program starts.
class TfmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfmSplash(QWidget* parent = nullptr);

    QProgressBar* ProgressBar = nullptr;

private:
    QTimer* m_timer = nullptr;
};

class TDvDbProgram {
public:
    // What the program sets on its application before anything shows: its
    // name, that it lives on in the tray when its windows close, the fonts
    // its windows name, and Qt's own texts (the standard buttons of its
    // messages and questions) in Chinese. False when Qt's Chinese
    // translations are not installed.
    static bool SetUpApplication();
    // Runs the program with the options; its exit code.
    static int Run(TqmAppEnv& env, const TDvDbOptions& AOptions);
    // The splash's time on screen; tests shorten it.
    static int& SplashStepMs();
};
