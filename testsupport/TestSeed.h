#pragma once
// The seeds of the tests that draw their cases at random. A failure prints
// its seed, and the variable it names replays it: a seed of any size up to
// 64 bits (read as a 32-bit int, every seed from 2147483648 on ran as seed
// 0, another day than the one that failed).
#include <QByteArray>
#include <QRandomGenerator>
#include <QtGlobal>

#include <random>
#include <stdexcept>
#include <string>

// The seed the environment variable names, else a new one. A text that is
// no whole number of up to 64 bits fails the test at once rather than
// running another seed under its name.
inline quint64 TestSeed(const char* variable)
{
    if (!qEnvironmentVariableIsSet(variable))
        return QRandomGenerator::global()->generate64();
    const QByteArray text = qgetenv(variable).trimmed();
    bool ok = false;
    const quint64 seed = text.toULongLong(&ok);
    if (!ok)
        throw std::invalid_argument(std::string(variable) + "=" + text.toStdString() +
                                    " is no seed: a whole number of up to 64 bits replays one");
    return seed;
}

// A generator seeded with every bit of the seed; a seed below 2^32 seeds it
// as that number always did, so the seeds printed before replay the same.
template <class Engine>
Engine SeededEngine(quint64 seed)
{
    if (seed <= 0xffffffffULL)
        return Engine(typename Engine::result_type(seed));
    std::seed_seq words{quint32(seed), quint32(seed >> 32)};
    return Engine(words);
}

inline QRandomGenerator SeededQtGenerator(quint64 seed)
{
    const quint32 words[] = {quint32(seed), quint32(seed >> 32)};
    return QRandomGenerator(words, seed <= 0xffffffffULL ? 1 : 2);
}
