/*
 * Connects to the sound server through the libpulse functions that LoadPulse supplies and turns
 * the connection's main loop by hand. Open takes the first turns itself until the context is
 * ready; from then on Tick treats any other state as a broken connection, and RunUntil repeats
 * Tick until its condition holds. libpulse calls back from within a turn, on the calling thread,
 * so ListPulseDevices shares its Listing with the callbacks without a lock.
 */
#include "internal/platform/pulse_connection.h"

#include "internal/platform/pulse_library.h"

namespace velmar::platform {

const base::Error kErrNoSoundServer =
    base::Error::Sentinel("当前系统暂不支持本机音频设备：无法连接声音服务", base::ErrorKind::kUnavailable);

namespace {

bool Failed(pa_context_state_t state) { return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED; }

}  // namespace

base::Result<std::unique_ptr<PulseConnection>> PulseConnection::Open(const base::Context& ctx,
                                                                     std::string_view client_name) {
  VELMAR_ASSIGN_OR_RETURN(const PulseLibrary* pulse, LoadPulse());
  // The connection owns the loop and the context from here on, so an early return below frees
  // whatever was made so far.
  std::unique_ptr<PulseConnection> connection(new PulseConnection(*pulse));
  connection->loop_ = pulse->pa_mainloop_new();
  if (connection->loop_ == nullptr) return base::Fail(kErrNoSoundServer);
  connection->context_ = pulse->pa_context_new(pulse->pa_mainloop_get_api(connection->loop_), std::string(client_name).c_str());
  if (connection->context_ == nullptr) return base::Fail(kErrNoSoundServer);
  // A negative result is an immediate refusal; a server that fails to answer shows later, as a
  // failed state in the loop below.
  if (pulse->pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return base::Fail(kErrNoSoundServer);
  // Until the context is ready Tick would call it broken, so the first turns are taken here.
  for (;;) {
    const pa_context_state_t state = pulse->pa_context_get_state(connection->context_);
    if (state == PA_CONTEXT_READY) break;
    if (Failed(state)) return base::Fail(kErrNoSoundServer);
    if (auto err = ctx.Err()) return base::Fail(*err);
    if (!connection->turn()) return base::Fail(kErrNoSoundServer);
  }
  return connection;
}

// The context goes first because it was made on the loop's API. Either may be null when Open
// stopped early.
PulseConnection::~PulseConnection() {
  if (context_ != nullptr) {
    pulse_.pa_context_disconnect(context_);
    pulse_.pa_context_unref(context_);
  }
  if (loop_ != nullptr) pulse_.pa_mainloop_free(loop_);
}

bool PulseConnection::turn() {
  // prepare takes microseconds: 5 * 1000 is a wait of 5 ms at most. The three calls must run in
  // this order, and the first failure skips the rest.
  return pulse_.pa_mainloop_prepare(loop_, kPulseTickMilliseconds * 1000) >= 0 && pulse_.pa_mainloop_poll(loop_) >= 0 &&
         pulse_.pa_mainloop_dispatch(loop_) >= 0;
}

base::Status PulseConnection::Tick() {
  if (!turn()) return base::Fail(kErrNoSoundServer);
  if (pulse_.pa_context_get_state(context_) != PA_CONTEXT_READY) return base::Fail(kErrNoSoundServer);
  return {};
}

base::Status PulseConnection::RunUntil(const base::Context& ctx, const std::function<bool()>& done) {
  // done is asked before ctx, so a condition that already holds succeeds without a turn, even when
  // ctx has ended.
  while (!done()) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    VELMAR_TRY(Tick());
  }
  return {};
}

namespace {

struct Listing {
  PulseDevices devices;
  int pending = 2;  // the source and the sink lists
};

void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* listing = static_cast<Listing*>(userdata);
  // A non-zero eol closes the list and comes without a device, so info must not be read.
  if (eol != 0) {
    --listing->pending;
    return;
  }
  // A source with a valid index here replays what a sink plays, so it is no input.
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;
  listing->devices.Sources.push_back({info->name ? info->name : "", info->description ? info->description : ""});
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* listing = static_cast<Listing*>(userdata);
  if (eol != 0) {
    --listing->pending;
    return;
  }
  listing->devices.Sinks.push_back({info->name ? info->name : "", info->description ? info->description : ""});
}

}  // namespace

base::Result<PulseDevices> ListPulseDevices(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<PulseConnection> connection, PulseConnection::Open(ctx, "velmar-devices"));
  const PulseLibrary& pulse = connection->Library();
  Listing listing;
  // These calls just send the requests; the callbacks fill listing during the turns of RunUntil.
  pa_operation* sources = pulse.pa_context_get_source_info_list(connection->Context(), &OnSource, &listing);
  pa_operation* sinks = pulse.pa_context_get_sink_info_list(connection->Context(), &OnSink, &listing);
  base::Status listed = (sources && sinks) ? connection->RunUntil(ctx, [&] { return listing.pending == 0; })
                                           : base::Status(base::Fail(kErrNoSoundServer));
  for (pa_operation* operation : {sources, sinks}) {
    if (operation == nullptr) continue;
    // After an early end a request may still be running; cancelling it keeps its callback from
    // writing to listing once that is gone. This comes before the error is returned, so both
    // operations are released on failure too.
    if (pulse.pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pulse.pa_operation_cancel(operation);
    pulse.pa_operation_unref(operation);
  }
  VELMAR_TRY(listed);
  return std::move(listing.devices);
}

}  // namespace velmar::platform
