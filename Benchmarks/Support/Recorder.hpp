#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace brivel {

// Prints the usual table and keeps each benchmark's time per iteration, in the table's unit, so
// that a program can print its ratio after the runs. A repeated benchmark keeps its median.
class Recorder : public benchmark::ConsoleReporter {
public:
    Recorder() : ConsoleReporter(OO_Tabular) {}

    // Runs the benchmarks the command line selects and returns what they recorded.
    static Recorder run(int& argc, char** argv) {
        benchmark::Initialize(&argc, argv);
        Recorder recorder;
        benchmark::RunSpecifiedBenchmarks(&recorder);
        benchmark::Shutdown();
        return recorder;
    }

    // By "function", or "function/argument" for benchmarks that take one.
    std::map<std::string, double> times;

    // The sum of the times of every function that ran with `argument`.
    double total(const std::string& argument) const {
        double sum = 0;
        const std::string suffix = "/" + argument;
        for (const auto& [name, time] : times) {
            if (name.size() > suffix.size() && name.ends_with(suffix)) sum += time;
        }
        return sum;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool kept = run.repetitions > 1 ? run.aggregate_name == "median" : run.run_type == Run::RT_Iteration;
            if (!kept) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace brivel
