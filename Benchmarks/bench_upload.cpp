// Peak memory of a film upload through the publishing client: the multipart body is written to a
// temporary file in 1 MiB pieces and streamed from it, so a 200 MB film must not need more memory
// than a 20 MB one. Each upload runs in a child process of its own (this program again), which
// reports its peak resident size (VmHWM) after the upload to the loopback HTTPS test server.
//
// ratio: the peak resident size of the 200 MB upload over that of the 20 MB upload (1.0 is flat;
// a body held in memory would give about 10).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Publishing/DistributionAPI.hpp"
#include "Support/HttpsServer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brivel;

constexpr std::size_t megabyte = 1'000'000;

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

void writeFilm(const fs::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string piece(megabyte, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 131 >> 4);
    for (std::size_t written = 0; written < bytes; written += piece.size()) out.write(piece.data(), piece.size());
}

Http::Transport routing(int port, const std::string& authority) {
    Http::Transport transport;
    transport.extraAuthorities = authority;
    transport.direct = true;
    transport.connectTo.push_back("api.upload-post.com:443:127.0.0.1:" + std::to_string(port));
    return transport;
}

void upload(const fs::path& film) {
    const DistributionAPI api;
    api.call(Publisher::overseas, PublishingAccount("bench", "bench-key-1"), "upload", std::nullopt, film,
             {{"user", "bench"}, {"platform[]", "youtube"}});
}

// The child: one upload, then its peak resident size on standard output.
int child(const char* film, const char* port, const char* authority) {
    Http::setTransport(routing(std::atoi(port), authority));
    upload(film);
    std::printf("%ld\n", peakKilobytes());
    return 0;
}

struct Setup {
    testing::HttpsServer server{{"api.upload-post.com"}};
    TemporaryFolder folder{"brivel-bench-upload-"};
    fs::path small = folder.path() / "small.mp4";
    fs::path large = folder.path() / "large.mp4";

    Setup() {
        server.route("/api/upload", R"({"success":true,"request_id":"r"})");
        writeFilm(small, 20 * megabyte);
        writeFilm(large, 200 * megabyte);
    }

    long peak(const fs::path& film) const {
        Process::Launch launch(fs::canonical("/proc/self/exe"),
                               {"--upload-child", film.string(), std::to_string(server.port()), server.authority().string()});
        launch.output = Process::Output::capture(1000);
        Process process(std::move(launch));
        const Process::Result result = process.wait();
        if (!result.succeeded()) throw std::runtime_error("the upload child failed");
        return std::stol(Text::trimmed(result.output));
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void upload20MB(benchmark::State& state) {
    Http::ScopedTransport transport(routing(setup().server.port(), setup().server.authority().string()));
    for (auto _ : state) upload(setup().small);
    state.SetBytesProcessed(std::int64_t(state.iterations() * 20 * megabyte));
}
BENCHMARK(upload20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--upload-child") return child(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const long small = setup().peak(setup().small);
    const long large = setup().peak(setup().large);
    std::printf("peak resident size: 20 MB upload %ld kB, 200 MB upload %ld kB\n", small, large);
    std::printf("ratio %.3f\n", static_cast<double>(large) / static_cast<double>(small));
    return 0;
}
