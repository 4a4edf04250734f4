// Cost of deciding one invoke call on the access table: the look-up, the label globs and, for
// a remote caller, parsing its address and the pattern tests.
#include <benchmark/benchmark.h>
#include <build_settings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context/access_authority.h"

namespace {

const context::AccessAuthority& authority() {
  static const context::AccessAuthority built = [] {
    auto a = context::build_access_authority();
    if (!a) {
      std::fprintf(stderr, "access table: %s\n", a.error().c_str());
      std::exit(1);
    }
    return std::move(*a);
  }();
  return built;
}

const std::string kPanel = "https://" + std::string(build_settings::kWebHost) + "/app/tessel?standalone=1&sv=1.0.0.2";
const std::string kSubdomain = "https://a.b." + std::string(build_settings::kPlatformDomain) + "/x";

void decide(benchmark::State& state, const char* key, const char* window, velka::CallerOrigin origin, bool expect) {
  const context::AccessTable& table = authority().table;
  if (table.decide(key, window, window, origin).has_value() != expect) {
    state.SkipWithError("unexpected decision");
    return;
  }
  for (auto _ : state) {
    auto grant = table.decide(key, window, window, origin);
    benchmark::DoNotOptimize(grant);
  }
}

// The common call: the panel in "main" asking for one of the program's commands.
void BM_PanelAppCommand(benchmark::State& s) { decide(s, "pilmo_signin_mint", "main", {false, kPanel}, true); }
void BM_PanelCoreCommand(benchmark::State& s) { decide(s, "plugin:event|listen", "main", {false, kPanel}, true); }
void BM_SubdomainPage(benchmark::State& s) { decide(s, "tts_speak", "private-7", {false, kSubdomain}, true); }
void BM_LocalPage(benchmark::State& s) { decide(s, "plugin:app|version", "main", {true, ""}, true); }
// Refusals: the label fails before the address is parsed; the key is not in the table.
void BM_RefusedWindowLabel(benchmark::State& s) { decide(s, "plugin:event|listen", "pilmo-game", {false, kPanel}, false); }
void BM_RefusedUnknownKey(benchmark::State& s) { decide(s, "plugin:window|close", "main", {false, kPanel}, false); }
void BM_RefusedPlainHttp(benchmark::State& s) {
  decide(s, "pilmo_window_ctl", "main", {false, "http://" + std::string(build_settings::kWebHost) + "/app"}, false);
}

BENCHMARK(BM_PanelAppCommand);
BENCHMARK(BM_PanelCoreCommand);
BENCHMARK(BM_SubdomainPage);
BENCHMARK(BM_LocalPage);
BENCHMARK(BM_RefusedWindowLabel);
BENCHMARK(BM_RefusedUnknownKey);
BENCHMARK(BM_RefusedPlainHttp);

}  // namespace

BENCHMARK_MAIN();
