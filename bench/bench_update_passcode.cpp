// The two deliberate costs of the release and passcode code:
//   - checking the signature of a 100 MB package (one streaming BLAKE2b-512 pass and an Ed25519
//     check), goal at most 0.5 s;
//   - checking a passcode, whose Argon2id derivation must cost at least 20 ms (so a stolen digest is
//     slow to guess) and the whole check at most 50 ms.
// Each figure is the median of several rounds; the load average is printed with them.
#include "clock/clock.h"
#include "passcode/passcode.h"
#include "prefs/local_keys.h"
#include "update/minisign.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <class F>
double medianMs(int rounds, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
  std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);

  std::string dirTemplate = (fs::temp_directory_path() / "vorsel-bench-XXXXXX").string();
  if (!mkdtemp(dirTemplate.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path dir = dirTemplate;
  int status = 0;

  {
    // A 100 MB package of pseudo-random bytes, signed once.
    fs::path package = dir / "package.tar.gz";
    {
      std::ofstream out(package, std::ios::binary);
      std::mt19937_64 random(7);
      std::vector<std::uint64_t> block(1 << 16);
      for (std::size_t written = 0; written < (100u << 20); written += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
      }
    }
    auto key = vorsel::generateMinisignKey();
    auto signature = vorsel::parseMinisignSignature(vorsel::signMinisignFile(key, package, "bench"));
    auto publicKey = vorsel::publicKeyOf(key);
    bool ok = true;
    double ms = medianMs(5, [&] { ok = ok && vorsel::verifyMinisignFile(publicKey, *signature, package); });
    std::printf("signature check of a 100 MB package: %.1f ms (goal <= 500 ms)%s\n", ms, ok ? "" : "  VERIFY FAILED");
    if (!ok) status = 1;
  }

  {
    vorsel::LocalKeyStore storage(dir / "storage");
    vorsel::ManualClock clock(1'800'000'000'000);
    vorsel::Passcode passcode(storage, clock);
    passcode.set("2580");
    double derive = medianMs(9, [] { (void)vorsel::passcodeDigest("00112233445566778899aabbccddeeff", "2580"); });
    bool ok = true;
    double check = medianMs(9, [&] { ok = ok && passcode.check("2580").ok; });
    std::printf("passcode key derivation (Argon2id, t=%llu, %zu MiB): %.1f ms (goal >= 20 ms)\n",
                vorsel::kKdfPasses, vorsel::kKdfMemoryBytes >> 20, derive);
    std::printf("passcode check: %.1f ms (goal <= 50 ms)%s\n", check, ok ? "" : "  CHECK FAILED");
    if (!ok) status = 1;
  }

  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
