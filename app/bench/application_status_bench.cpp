// The status record as the page polls it (every 300 ms on the settings tab): built from
// fresh copies and written, with 50 phones and 10 web accounts. Budget: 200 µs per request.
// Reference in the same run: only the copies every build must take (settings and register).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/setup.hpp"
#include "application/status.hpp"
#include "platform/autostart.hpp"
#include "shell/shell_headless.hpp"
#include "support/audio_fake.hpp"
#include "support/clock_fake.hpp"
#include "support/secret_box_fake.hpp"
#include "support/temp_dir.hpp"

namespace application_status_bench {
namespace {

namespace fs = std::filesystem;
using namespace kroa;
using namespace kroa::test_support;
constexpr double kBudgetUs = 200.0;

struct World {
    TempDir tmp;
    fs::path dir = tmp.path();
    HeadlessShell shell;
    std::unique_ptr<XdgAutostart> autostart;
    std::unique_ptr<App> app;

    World() {
        autostart = std::make_unique<XdgAutostart>((dir / "autostart/kroa.desktop").string(), "/usr/bin/kroa");
        autostart->set_enabled(true);
        app = std::make_unique<App>(shell, *autostart, std::vector<std::string>{"kroa"}, (dir / "data").string(),
                                    std::make_shared<MemorySecretBox>(), std::make_shared<FakeClock>(),
                                    std::make_shared<FakeAudioHost>());
        if (!setup_app(*app)) throw std::runtime_error("setup");
        auto l = app->state()->store->state.lock();
        for (int i = 0; i < 50; ++i) {
            Device d;
            d.id = "telefon-" + std::to_string(i);
            d.key_hash = std::string(64, 'a');
            d.nume = "Camera " + std::to_string(i);
            d.model = "Pixel 7";
            d.producator = "Google";
            d.android = "14";
            d.stare = i % 5 == 0 ? DeviceStatus::asteptare : DeviceStatus::acceptat;
            d.ultimul_ip = "192.168.1." + std::to_string(i + 10);
            d.fisiere = 1000 + i;
            d.octeti = 123'456'789;
            d.telefon.eroare = "";
            l->devices.push_back(d);
        }
        for (int i = 0; i < 10; ++i) {
            WebAccount a;
            a.utilizator = "cont" + std::to_string(i);
            a.parola = "pbkdf2-sha256$150000$" + std::string(32, 'b') + "$" + std::string(64, 'c');
            if (i % 2) a.surse = std::vector<std::string>{"PC", "Camera 1", "Camera 2"};
            l->settings.web_conturi.push_back(a);
        }
        l->settings.program.activ = true;
        l->settings.program.intervale = {{{1, 2, 3, 4, 5}, "22:00", "07:00"}};
    }
};

World& world() {
    static World w;
    return w;
}

template <class Write>
void run(benchmark::State& state, Write write) {
    World& w = world();
    AppState& st = *w.app->state();
    using clk = std::chrono::steady_clock;
    double full_s = 0, ref_s = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = clk::now();
        std::string out = write(build_status(*w.app, st));
        auto t1 = clk::now();
        Settings copy = settings_snapshot(*st.store);
        std::vector<Device> devices = st.store->state.lock()->devices;
        auto t2 = clk::now();
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(devices);
        bytes = out.size();
        full_s += std::chrono::duration<double>(t1 - t0).count();
        ref_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["us_per_status"] = full_s / n * 1e6;
    state.counters["x_copies_only"] = full_s / ref_s;
    state.counters["of_budget"] = full_s / n * 1e6 / kBudgetUs;
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_StatusTextForm(benchmark::State& state) {
    run(state, [](const StatusSnapshot& s) { return status_to_json(s); });
}
BENCHMARK(BM_StatusTextForm);

void BM_StatusValueForm(benchmark::State& state) {
    run(state, [](const StatusSnapshot& s) { return dump_compact(status_to_value(s)); });
}
BENCHMARK(BM_StatusValueForm);

}  // namespace
}  // namespace application_status_bench
