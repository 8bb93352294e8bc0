#pragma once
// Stations racing each other: several threads, each on its own book session,
// take the same step at the same moment, round after round. The test thread
// prepares each round before it starts and checks what came of it after all
// stations are done with it.
#include "qmSession.h"

#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// race(station, round) runs on the station threads; what it raises as a
// TqmException reaches check as that station's error text (empty when none).
inline void
RunRaceRounds(int rounds, int stations, const std::function<void(int round)>& prepare,
              const std::function<void(int station, int round)>& race,
              const std::function<void(int round, const std::vector<std::string>& errors)>& check)
{
    std::barrier sync(stations + 1);
    std::vector<std::string> errors(stations);
    std::vector<std::thread> threads;
    for (int t = 0; t < stations; ++t)
        threads.emplace_back([&, t] {
            TqmSession::GetSession(); // connected before the race starts
            for (int r = 0; r < rounds; ++r) {
                sync.arrive_and_wait(); // the round is ready
                try {
                    race(t, r);
                } catch (const TqmException& e) {
                    errors[t] = e.what();
                }
                sync.arrive_and_wait(); // done
            }
            TqmSession::FreeCurrentThreadSession();
        });
    for (int r = 0; r < rounds; ++r) {
        prepare(r);
        std::fill(errors.begin(), errors.end(), std::string());
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        check(r, errors);
    }
    for (auto& th : threads)
        th.join();
}
