#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Taking turns, as bench/turns.mjs does for the scripts: each round times the
// program, then its floor, so the machine's drift falls on both alike, and the ratio
// is the median of the rounds' own ratios.
struct Turns {
  std::vector<double> program;
  std::vector<double> floor;
  std::string load_before;
  std::string load_after;

  static double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
  }
  double program_median() const { return median(program); }
  double floor_median() const { return median(floor); }
  double ratio() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < program.size() && i < floor.size(); ++i) {
      if (floor[i] > 0) {
        ratios.push_back(program[i] / floor[i]);
      }
    }
    return median(ratios);
  }
  // "5 rounds in turns, load 3.10 2.80 2.55 at the start, 4.02 3.00 2.61 at the end"
  std::string describe() const {
    return std::to_string(program.size()) + " rounds in turns, load " + load_before +
           " at the start, " + load_after + " at the end";
  }
};

// The load averages over 1, 5 and 15 minutes, as uptime prints them.
inline std::string load_averages() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// `program(round)` and `floor(round)` each give one figure a round.
template <typename Program, typename Floor>
Turns take_turns(int rounds, Program program, Floor floor) {
  Turns turns;
  turns.load_before = load_averages();
  for (int round = 0; round < rounds; ++round) {
    turns.program.push_back(program(round));
    turns.floor.push_back(floor(round));
  }
  turns.load_after = load_averages();
  return turns;
}
