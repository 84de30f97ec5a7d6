#include "platform/audio_pulse.hpp"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <functional>

namespace kroa {
namespace {

// A server that neither answers nor fails must not hang a worker forever.
constexpr pa_usec_t kReplyTimeoutUs = 5 * PA_USEC_PER_SEC;
// Capture period asked of the server; its own default for recording is seconds long.
constexpr pa_usec_t kFragmentUs = 20 * PA_USEC_PER_MSEC;

// One threaded main loop with one connected context.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() {
        if (!ml_) return;
        if (ctx_) {
            pa_threaded_mainloop_lock(ml_);
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
            pa_threaded_mainloop_unlock(ml_);
        }
        pa_threaded_mainloop_stop(ml_);
        if (ctx_) pa_context_unref(ctx_);
        pa_threaded_mainloop_free(ml_);
    }

    Status connect() {
        ml_ = pa_threaded_mainloop_new();
        if (!ml_) return err("pa_threaded_mainloop_new failed");
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Kroa");
        if (!ctx_) return err("pa_context_new failed");
        pa_context_set_state_callback(ctx_, &Connection::on_state, this);
        if (pa_threaded_mainloop_start(ml_) < 0) return err("pa_threaded_mainloop_start failed");
        Lock l(*this);
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return error();
        wait_until([&] {
            auto s = pa_context_get_state(ctx_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (pa_context_get_state(ctx_) != PA_CONTEXT_READY) return error();
        return ok_status();
    }

    // The library's text for the last failure (a timeout of ours counts as one).
    Err error() const {
        if (timed_out_) return err(pa_strerror(PA_ERR_TIMEOUT));
        return err(pa_strerror(pa_context_errno(ctx_)));
    }

    struct Lock {
        explicit Lock(Connection& c) : c_(c) { pa_threaded_mainloop_lock(c_.ml_); }
        ~Lock() { pa_threaded_mainloop_unlock(c_.ml_); }
        Connection& c_;
    };

    // With the loop locked: waits until done() or the reply timeout. True when done.
    bool wait_until(const std::function<bool()>& done) {
        timed_out_ = false;
        pa_time_event* timer =
            pa_context_rttime_new(ctx_, pa_rtclock_now() + kReplyTimeoutUs, &Connection::on_timer, this);
        while (!done() && !timed_out_) pa_threaded_mainloop_wait(ml_);
        if (timer) pa_threaded_mainloop_get_api(ml_)->time_free(timer);
        return done();
    }

    // With the loop locked: runs one operation to its end; false on failure or timeout.
    bool finish(pa_operation* op, const bool& done) {
        if (!op) return false;
        // A connection that breaks meanwhile never answers; stop waiting at once.
        bool ok = wait_until([&] { return done || !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)); }) && done;
        if (!ok) pa_operation_cancel(op);
        pa_operation_unref(op);
        return ok;
    }

    void signal() { pa_threaded_mainloop_signal(ml_, 0); }
    pa_context* ctx() { return ctx_; }

private:
    static void on_state(pa_context*, void* self) { static_cast<Connection*>(self)->signal(); }
    static void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* c = static_cast<Connection*>(self);
        c->timed_out_ = true;
        c->signal();
    }

    pa_threaded_mainloop* ml_ = nullptr;
    pa_context* ctx_ = nullptr;
    bool timed_out_ = false;
};

// Answers of source queries, filled on the loop's thread.
struct SourceReply {
    Connection* conn = nullptr;
    bool done = false;
    bool failed = false;
    std::vector<InputDevice> devices;
    pa_sample_spec spec{};
    std::string default_name;
};

void on_source(pa_context*, const pa_source_info* i, int eol, void* p) {
    auto* r = static_cast<SourceReply*>(p);
    if (eol != 0) {
        r->failed = eol < 0;
        r->done = true;
        r->conn->signal();
        return;
    }
    // A monitor carries what the PC plays, not a room: it is never an input, even when the
    // server names it its default source for want of any other.
    if (i->monitor_of_sink != PA_INVALID_INDEX) return;
    r->spec = i->sample_spec;
    r->devices.push_back({i->name ? i->name : "", i->description ? i->description : ""});
}

void on_server(pa_context*, const pa_server_info* i, void* p) {
    auto* r = static_cast<SourceReply*>(p);
    if (i && i->default_source_name) r->default_name = i->default_source_name;
    r->failed = i == nullptr;
    r->done = true;
    r->conn->signal();
}

// The one input of that server name; nothing when the server knows no such source or it is
// a monitor.
Result<std::optional<InputDevice>> source_by_name(Connection& c, const std::string& id, pa_sample_spec* spec) {
    SourceReply r;
    r.conn = &c;
    bool ok = c.finish(pa_context_get_source_info_by_name(c.ctx(), id.c_str(), on_source, &r), r.done);
    if (!ok || r.failed) {
        if (ok && pa_context_errno(c.ctx()) == PA_ERR_NOENTITY) return std::optional<InputDevice>();
        return c.error();
    }
    if (r.devices.empty()) return std::optional<InputDevice>();
    if (spec) *spec = r.spec;
    return std::optional<InputDevice>(r.devices.front());
}

pa_sample_format_t pulse_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::I32: return PA_SAMPLE_S32NE;
        case SampleFormat::U8: return PA_SAMPLE_U8;
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        default: return PA_SAMPLE_INVALID;
    }
}

class PulseStream final : public CaptureStream {
public:
    explicit PulseStream(CaptureCallback cb) : cb_(std::move(cb)) {}
    ~PulseStream() override {
        if (!stream_) return;
        Connection::Lock l(conn_);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    Status open(const InputDevice& device, const AudioConfig& config) {
        if (auto s = conn_.connect(); !s) return s;
        pa_sample_spec spec{pulse_format(config.format), config.rate, static_cast<uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&spec) || config.channels > PA_CHANNELS_MAX)
            return err(pa_strerror(PA_ERR_INVALID));
        Connection::Lock l(conn_);
        stream_ = pa_stream_new(conn_.ctx(), "Kroa", &spec, nullptr);
        if (!stream_) return conn_.error();
        pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
        pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUs, &spec));
        // DONT_MOVE: when the device goes away the stream ends instead of quietly
        // recording another device; the worker then notices the silence and reopens.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, device.id.c_str(), &attr, flags) < 0) return conn_.error();
        conn_.wait_until([&] {
            auto s = pa_stream_get_state(stream_);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return conn_.error();
        return ok_status();
    }

    Status start() override {
        Connection::Lock l(conn_);
        corked_done_ = false;
        corked_ok_ = false;
        if (!conn_.finish(pa_stream_cork(stream_, 0, &PulseStream::on_uncorked, this), corked_done_) ||
            !corked_ok_)
            return conn_.error();
        return ok_status();
    }

private:
    static void on_state(pa_stream*, void* self) { static_cast<PulseStream*>(self)->conn_.signal(); }
    static void on_uncorked(pa_stream*, int success, void* self) {
        auto* s = static_cast<PulseStream*>(self);
        s->corked_ok_ = success != 0;
        s->corked_done_ = true;
        s->conn_.signal();
    }
    static void on_read(pa_stream* st, size_t, void* self) {
        auto* s = static_cast<PulseStream*>(self);
        while (pa_stream_readable_size(st) > 0) {
            const void* data = nullptr;
            size_t n = 0;
            if (pa_stream_peek(st, &data, &n) < 0 || n == 0) return;
            if (data) s->cb_(data, n);  // a hole (data null) carries no sound
            pa_stream_drop(st);
        }
    }

    CaptureCallback cb_;
    Connection conn_;  // declared after cb_ so its thread stops before cb_ goes
    pa_stream* stream_ = nullptr;
    bool corked_done_ = false;
    bool corked_ok_ = false;
};

class PulseAudioHost final : public AudioHost {
public:
    Result<std::vector<InputDevice>> list_inputs() override {
        Connection c;
        if (auto s = c.connect(); !s) return err(s.error());
        Connection::Lock l(c);
        SourceReply r;
        r.conn = &c;
        if (!c.finish(pa_context_get_source_info_list(c.ctx(), on_source, &r), r.done) || r.failed)
            return c.error();
        // A source without a description has no name to show or to choose it by.
        std::vector<InputDevice> out;
        for (auto& d : r.devices)
            if (!d.name.empty()) out.push_back(std::move(d));
        return out;
    }

    Result<std::optional<InputDevice>> default_input() override {
        Connection c;
        if (auto s = c.connect(); !s) return err(s.error());
        Connection::Lock l(c);
        SourceReply r;
        r.conn = &c;
        if (!c.finish(pa_context_get_server_info(c.ctx(), on_server, &r), r.done) || r.failed) return c.error();
        if (r.default_name.empty()) return std::optional<InputDevice>();
        return source_by_name(c, r.default_name, nullptr);
    }

    Result<AudioConfig> default_config(const InputDevice& device) override {
        Connection c;
        if (auto s = c.connect(); !s) return err(s.error());
        Connection::Lock l(c);
        pa_sample_spec spec{};
        auto found = source_by_name(c, device.id, &spec);
        if (!found) return err(found.error());
        if (!*found) return err(pa_strerror(PA_ERR_NOENTITY));
        AudioConfig out;
        out.channels = spec.channels;
        out.rate = spec.rate;
        // The server converts for free, so every source is offered in a form the capture
        // takes: 16-bit as it is, 8-bit and companded as 16-bit, everything wider as float.
        switch (spec.format) {
            case PA_SAMPLE_U8:
            case PA_SAMPLE_ALAW:
            case PA_SAMPLE_ULAW:
            case PA_SAMPLE_S16LE:
            case PA_SAMPLE_S16BE: out.format = SampleFormat::I16; break;
            default: out.format = SampleFormat::F32; break;
        }
        return out;
    }

    Result<std::unique_ptr<CaptureStream>> open_stream(const InputDevice& device, const AudioConfig& config,
                                                       CaptureCallback callback) override {
        auto s = std::make_unique<PulseStream>(std::move(callback));
        if (auto st = s->open(device, config); !st) return err(st.error());
        return std::unique_ptr<CaptureStream>(std::move(s));
    }
};

}  // namespace

std::shared_ptr<AudioHost> pulse_audio_host() {
    static const std::shared_ptr<AudioHost> host = std::make_shared<PulseAudioHost>();
    return host;
}

}  // namespace kroa
