// The driver of a fuzz target where libFuzzer is not (the Windows builds, run under Wine): every
// seed of the corpus folders, then random mutations of them until the time is up. There is no
// coverage guidance and no sanitizer there: it finds what aborts, throws or crashes, and leaves
// the input that did it in CRASH_FILE.
// Usage: fuzz_<target>.exe SECONDS CRASH_FILE CORPUS_FOLDER... (KESTO_FUZZ_SEED: the random seed)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;  // as libFuzzer's -max_len for these targets' seeds

using Input = std::vector<std::uint8_t>;
const Input* g_current = nullptr;
const char* g_crashFile = nullptr;

// The input that brought the process down, kept for replaying it.
void SaveCurrent(int signal) {
    if (g_current != nullptr) {
        if (std::FILE* f = std::fopen(g_crashFile, "wb")) {
            std::fwrite(g_current->data(), 1, g_current->size(), f);
            std::fclose(f);
        }
        std::fprintf(stderr, "fuzz: signal %d on an input of %zu bytes, saved in %s\n", signal, g_current->size(),
                     g_crashFile);
    }
    std::_Exit(1);
}

void Run(const Input& input) {
    g_current = &input;
    try {
        LLVMFuzzerTestOneInput(input.data(), input.size());
    } catch (...) {
        SaveCurrent(0);  // the targets catch what they expect; anything else is a finding
    }
    g_current = nullptr;
}

Input Mutate(const std::vector<Input>& seeds, std::mt19937& random) {
    auto below = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    Input input = seeds[below(seeds.size())];
    static const std::uint8_t kInteresting[] = {0, 0xff, 0x7f, 0x80, '\r', '\n', '"', '{', '}', ':', ' ', '\\', '%'};
    for (std::size_t steps = 1 + below(4); steps > 0; --steps) {
        std::size_t at = below(input.size() + 1);
        switch (below(6)) {
            case 0:  // flip a bit
                if (!input.empty()) input[below(input.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 1:  // a byte of the kind parsers trip on
                input.insert(input.begin() + at, kInteresting[below(sizeof kInteresting)]);
                break;
            case 2:  // a random byte
                input.insert(input.begin() + at, static_cast<std::uint8_t>(below(256)));
                break;
            case 3:  // cut a stretch out
                input.erase(input.begin() + at, input.begin() + std::min(input.size(), at + 1 + below(16)));
                break;
            case 4: {  // repeat a stretch
                std::size_t n = std::min(input.size() - std::min(at, input.size()), 1 + below(64));
                Input part(input.begin() + at, input.begin() + at + n);
                input.insert(input.begin() + at, part.begin(), part.end());
                break;
            }
            default: {  // splice in another seed's tail
                const Input& other = seeds[below(seeds.size())];
                std::size_t from = below(other.size() + 1);
                input.resize(at);
                input.insert(input.end(), other.begin() + from, other.end());
            }
        }
        if (input.size() > kMaxInput) input.resize(kMaxInput);
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SECONDS CRASH_FILE CORPUS_FOLDER...\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    g_crashFile = argv[2];
    std::signal(SIGABRT, SaveCurrent);
    std::signal(SIGSEGV, SaveCurrent);
    std::signal(SIGILL, SaveCurrent);
    std::signal(SIGFPE, SaveCurrent);

    std::vector<Input> seeds;
    for (int i = 3; i < argc; ++i)
        for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
            if (entry.is_regular_file() && entry.file_size() <= kMaxInput) {
                std::ifstream in(entry.path(), std::ios::binary);
                seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
    if (seeds.empty()) seeds.emplace_back();
    for (const Input& seed : seeds) Run(seed);

    const char* seedText = std::getenv("KESTO_FUZZ_SEED");
    std::mt19937 random(seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 2026u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long long runs = seeds.size();
    while (std::chrono::steady_clock::now() < deadline) {
        Input input = Mutate(seeds, random);
        Run(input);
        ++runs;
    }
    std::printf("fuzz: %llu runs (%zu seeds, then mutations) in %.0f s, nothing failed\n", runs, seeds.size(), seconds);
    return 0;
}
