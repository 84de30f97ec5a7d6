#include "updates/update_state.hpp"

#include "base/thread.hpp"
#include "store/settings.hpp"

namespace kroa {

namespace {

// One check's outcome: an error text, nothing newer, or the newer version.
Result<std::optional<UpdateOffer>> ask(UpdateState& u) {
    Result<std::unique_ptr<Updater>> updater = u.make_updater();
    if (!updater) return err(updater.error());
    return (*updater)->check();
}

// Runs the sequence with the flag already taken; the text of its failure.
Status install_steps(UpdateState& u) {
    Result<std::unique_ptr<Updater>> made = u.make_updater();
    if (!made) return err(made.error());
    Updater& updater = **made;
    Result<std::optional<UpdateOffer>> found = updater.check();
    if (!found) return err(found.error());
    if (!*found) return err(std::string(kUpToDate));
    const UpdateOffer& offer = **found;
    if (Status s = updater.can_install(); !s) return s;
    Result<std::string> package = updater.download(offer);
    if (!package) return err(package.error());
    // Only a package that will be installed stops the camera clip and the tunnel.
    if (u.before_install) u.before_install();
    Status installed = updater.install(offer, *package);
    // A program that is quitting starts neither the camera nor the tunnel again.
    if (!installed && u.install_failed && !u.stop.stop_requested()) u.install_failed();
    return installed;
}

}  // namespace

Stare check_for_update(UpdateState& u) {
    Result<std::optional<UpdateOffer>> found = ask(u);
    auto s = u.stare.lock();
    s->verificat_la = u.clock->now_ms();
    if (!found) {
        s->eroare = found.error();
    } else if (!*found) {
        s->noua.clear();
        s->note.clear();
        s->eroare.clear();
    } else {
        s->noua = (*found)->version;
        s->note = (*found)->notes;
        s->eroare.clear();
    }
    return *s;
}

Status install_update(UpdateState& u) {
    {
        auto s = u.stare.lock();
        if (s->instaleaza) return ok_status();
        s->instaleaza = true;
        s->eroare.clear();
    }
    Status result = install_steps(u);
    // After a good install the program is quitting for the new one: the flag stays up.
    if (result) {
        u.handed_over = true;
        return result;
    }
    auto s = u.stare.lock();
    s->instaleaza = false;
    s->eroare = result.error();
    return result;
}

bool in_install_hours(int local_hour) { return static_cast<unsigned>(local_hour - 2) <= 2u; }

void update_loop(UpdateState& u, const UpdateSleep& sleep) {
    if (sleep(kFirstCheckDelayMs)) return;
    for (;;) {
        (void)check_for_update(u);
        for (int round = 1; round <= kRoundsPerCheck; ++round) {
            const int hour = u.clock->local(u.clock->now_ms()).tm_hour;
            if (settings_snapshot(*u.store).actualizari_auto && in_install_hours(hour)) {
                Stare now = *u.stare.lock();
                // Its outcome stands in the status.
                if (!now.noua.empty() && install_update(u) && u.handed_over) {
                    if (u.quit) u.quit();
                    return;
                }
            }
            if (sleep(kRoundMs)) return;
        }
    }
}

void update_task_start(const std::shared_ptr<UpdateState>& u) {
    u->running = true;
    const bool started = spawn_named_thread("actualizari", [u] {
        update_loop(*u, [&u](int64_t ms) { return u->stop.sleep_for_ms(ms); });
        u->running = false;
    });
    // No thread: no background checks until the program starts again; the commands work.
    if (!started) u->running = false;
}

bool update_task_stop(UpdateState& u, int64_t timeout_ms) {
    u.stop.request_stop();
    if (u.restarter) u.restarter->abandon();
    return wait_until_cleared(u.running, timeout_ms);
}

}  // namespace kroa
