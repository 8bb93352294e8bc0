#pragma once
// The server program's start with its window: one program per user, the
// splash while the server starts, then the console.
#include "WirelessConsoleChannel.h"
#include "WirelessServer.h"

#include <QStringList>
#include <memory>

class TfmQorvanServerConsole;
class TqmAppEnv;

// Whether the command line asks for a start that hides the console: the
// argument "-startrun" in any letter case.
bool IsStartRunArgument(const QStringList& arguments);

class TWirelessConsoleProgram {
public:
    explicit TWirelessConsoleProgram(TqmAppEnv& env);
    ~TWirelessConsoleProgram();

    // False when another server program runs: it was asked to show its
    // console, and this one ends. Otherwise the server is started (when its
    // book opens) and the console shown; startRun hides it one second later.
    // checkPrintProgram: make sure the print program runs, as a real start
    // does.
    bool Start(bool startRun, bool checkPrintProgram = true);

    TfmQorvanServerConsole* Console() const { return m_console.get(); }
    TJsonServer& Server() { return m_server; }
    TWirelessConsoleChannel& Channel() { return m_channel; }

private:
    void checkPrintProgram();

    TqmAppEnv& m_env;
    TWirelessConsoleChannel m_channel;
    TJsonServer m_server;
    std::unique_ptr<TfmQorvanServerConsole> m_console;
};
