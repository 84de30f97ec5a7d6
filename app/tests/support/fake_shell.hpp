// Test doubles of the shell and of start with the system: they record what the core asked
// for, and the shell's main thread is whoever calls run_posted().
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/autostart.hpp"
#include "platform/shell.hpp"
#include "support/audio_fake.hpp"
#include "support/clock_fake.hpp"
#include "support/secret_box_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa::test_support {

class FakeShell : public Shell {
public:
    FakeShell() : main_(std::this_thread::get_id()) {}

    void post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> l(mu_);
        posted_.push_back(std::move(fn));
    }
    bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
    // Runs what was posted so far (and what that posts), in order; gives how many ran.
    int run_posted() {
        int n = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> l(mu_);
                if (posted_.empty()) return n;
                fn = std::move(posted_.front());
                posted_.pop_front();
            }
            fn();
            ++n;
        }
    }

    void show_main_window() override { record("show"); }
    void hide_main_window() override { record("hide"); }
    bool has_main_window() const override { return window; }
    Status create_tray(const std::string& language) override {
        record("tray " + language);
        if (!tray_error.empty()) return err(tray_error);
        return ok_status();
    }
    void relabel_tray(const std::string& language) override { record("relabel " + language); }
    void notify(const std::string& title, const std::string& body) override {
        record("notify " + title + " | " + body);
    }
    Status open_folder(const std::string& path) override {
        record("open " + path);
        if (!open_error.empty()) return err(open_error);
        return ok_status();
    }
    Status show_file(const std::string& path) override {
        record("reveal " + path);
        if (!open_error.empty()) return err(open_error);
        return ok_status();
    }
    int run() override {
        run_posted();
        return 0;
    }
    void exit(int code) override { record("exit " + std::to_string(code)); }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> l(mu_);
        return events_;
    }
    void clear_events() {
        std::lock_guard<std::mutex> l(mu_);
        events_.clear();
    }

    bool window = true;
    std::string tray_error;
    std::string open_error;

private:
    void record(std::string e) {
        std::lock_guard<std::mutex> l(mu_);
        events_.push_back(std::move(e));
    }
    std::thread::id main_;
    std::mutex mu_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::string> events_;
};

class FakeAutostart : public Autostart {
public:
    Result<bool> enabled() override {
        ++reads;
        if (!read_error.empty()) return err(read_error);
        return on;
    }
    Status set_enabled(bool value) override {
        calls.push_back(value);
        if (!write_error.empty()) return err(write_error);
        on = value;
        return ok_status();
    }
    bool on = false;
    int reads = 0;
    std::vector<bool> calls;
    std::string read_error;
    std::string write_error;
};

// A private folder and HOME (the default recordings folder lies under it), the fake shell
// and start with the system, a secret box, a clock and a sound system, for tests that run setup.
struct AppTest : ::testing::Test {
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv profile{"USERPROFILE", std::nullopt};
    FakeShell shell;
    FakeAutostart autostart;
    std::shared_ptr<MemorySecretBox> box = std::make_shared<MemorySecretBox>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeAudioHost> audio = std::make_shared<FakeAudioHost>();
    std::string data_folder() const { return (dir / "data").string(); }
};

}  // namespace kroa::test_support
