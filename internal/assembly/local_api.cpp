/*
 * Builds the local API out of its parts and controls their start and stop. LocalAPI::New connects
 * store, engine, run tracker, messaging gateway, board dispatcher, agent tools and route groups.
 * The order matters, because later parts take hooks or pointers from earlier ones, and links that
 * point backwards are bound afterwards or held weakly. New ends by cancelling the runs that a
 * previous process left unfinished. Server combines the assembled route groups with the caller's
 * and Routes turns that into a handler. The remaining methods start or stop background work:
 * social events, tracked runs, the clean-up drain and the start-up passes.
 */
#include "internal/assembly/local_api.h"

#include <utility>

#include "internal/api/audio/routes.h"
#include "internal/api/chairmantodos/routes.h"
#include "internal/api/longmemory/routes.h"
#include "internal/api/conversations/automatic_team_name.h"
#include "internal/api/conversations/client_routes.h"
#include "internal/api/conversations/routes.h"
#include "internal/api/employees/routes.h"
#include "internal/api/employees/team_hiring.h"
#include "internal/api/notices/routes.h"
#include "internal/api/observability/routes.h"
#include "internal/api/permissions/routes.h"
#include "internal/api/plugins/routes.h"
#include "internal/api/reminders/routes.h"
#include "internal/api/settings/routes.h"
#include "internal/api/skills/clawhub_client.h"
#include "internal/api/skills/routes.h"
#include "internal/api/social/event_broker.h"
#include "internal/api/social/event_loop.h"
#include "internal/api/social/social_groups.h"
#include "internal/api/teamtasks/routes.h"
#include "internal/assembly/gateway_board_messenger.h"
#include "internal/assembly/observability_scopes.h"
#include "internal/assembly/tool_registry_composer.h"
#include "internal/desktoppet/launcher.h"
#include "internal/gateway/message_tools.h"
#include "internal/plugins/service.h"
#include "internal/runtime/runtime.h"
#include "internal/speech/run_speech_push.h"
#include "internal/tools/builtins.h"
#include "internal/tools/businesscircle/business_circle_tools.h"
#include "internal/cloudnode/manager.h"
#include "internal/tools/team/team_management.h"
#include "internal/tools/teamtasks/board_tools.h"

namespace velmar::assembly {
namespace {

// Replaces the engine's registry by itself extended with tools, when it is a StaticRegistry.
void extendToolRegistry(runtime::Runtime* engine, const toolapi::ToolList& tools) {
  if (engine == nullptr) return;
  // Any other kind of registry fails the cast and stays as it is, without the extra tools.
  auto current = std::dynamic_pointer_cast<const toolapi::StaticRegistry>(engine->Tools());
  if (!current) return;
  // The current registry is const, so the extended one is a new object put in its place rather
  // than a change to the one in use.
  engine->ReplaceTools(std::make_shared<const toolapi::StaticRegistry>(current->With(tools)));
}

// delete_team as the program runs it: once the team is gone, the engine drops its cached session
// and the tracker cancels the runs it had going, so that none of its agents works on. The engine
// holds its registry and the tracker holds the engine, so the tool reaches both weakly.
std::shared_ptr<const toolapi::Tool> trackedDeleteTeam(
    const std::shared_ptr<store::Store>& store, const std::shared_ptr<runtime::Runtime>& engine,
    const std::shared_ptr<runtracking::RunTracker>& tracker) {
  // Taken outside the lambdas so that these capture no shared pointer. Without an engine the weak
  // pointer is empty, its lock yields null, and dropping the session does nothing.
  const std::weak_ptr<runtime::Runtime> weak_engine = engine;
  const std::weak_ptr<runtracking::RunTracker> weak_tracker = tracker;
  return std::make_shared<const tools::team::DeleteTeamTool>(tools::team::DeleteTeamToolDeps{
      .Conversations = store,
      .Employees = store,
      .Runs = store,
      .DropSession =
          [weak_engine](std::string_view conversation_id) {
            // The locked pointer keeps the engine alive for the length of the call.
            if (auto live = weak_engine.lock()) live->DeleteSession(conversation_id);
          },
      .CancelConversationRuns =
          [weak_tracker](std::string_view, const std::vector<domain::ID>& run_ids) {
            auto live = weak_tracker.lock();
            if (!live) return;
            for (const domain::ID& run_id : run_ids) {
              // A run for which the tracker has no cancel function is passed over and the loop
              // goes on with the rest.
              if (base::CancelFunc cancel = live->GetRunCancel(run_id)) cancel();
            }
          }});
}

// The composer of the engine's tool registry, which adds the bound tools again at every
// composition; null without an engine.
std::shared_ptr<ToolRegistryComposer> toolRegistryComposer(const LocalAPIOptions& options,
                                                           toolapi::ToolList bound_tools) {
  const std::shared_ptr<runtime::Runtime>& engine = options.Engine;
  if (!engine) return nullptr;
  ToolRegistryComposerDeps deps{.Engine = engine,
                                .Builtins = tools::Builtins({.Stores = tools::BuiltinStores::Of(options.Store),
                                                             .ProgramPrivatePaths = options.ProgramPrivatePaths}),
                                .Extensions = engine->Extensions(),
                                .Settings = options.Store,
                                .BoundTools = std::move(bound_tools),
                                .McpLoad = options.McpLoad};
  // The closure shares the service and asks it for its tools at each call, so a later composition
  // picks up plugins changed since. Without a service PluginTools stays unset.
  if (std::shared_ptr<plugins::Service> plugins = options.Plugins) {
    deps.PluginTools = [plugins](const base::Context& ctx) { return plugins->RuntimeTools(ctx); };
  }
  return std::make_shared<ToolRegistryComposer>(std::move(deps));
}

// The plugin service's check of a message's mentions; absent without a service.
decltype(api::conversations::ConversationRoutesDeps::ValidatePluginMentions) pluginMentionCheck(
    std::shared_ptr<plugins::Service> plugins) {
  // Gives an empty function, so that the conversation routes can tell that there is no check from
  // one that accepts every mention.
  if (!plugins) return nullptr;
  return [plugins](const base::Context& ctx, const std::vector<domain::PluginMention>& mentions) {
    return plugins->ValidateMentions(ctx, mentions);
  };
}

// The settings endpoints, reaching the engine through its model client, its fallback model and the
// composer of its tool registry.
std::shared_ptr<api::RouteGroup> settingsRoutes(const LocalAPIOptions& options,
                                                std::shared_ptr<ToolRegistryComposer> composer) {
  api::settings::SettingsRoutesDeps deps{.Settings = options.Store,
                                         .Conversations = options.Store,
                                         .Employees = options.Store,
                                         .Tools = std::move(composer),
                                         .OpenAICodex = options.OpenAICodex,
                                         .Clock = options.Clock};
  // Without an engine the model client and the run defaults stay unset, and the endpoints work on
  // the stored settings alone.
  if (const std::shared_ptr<runtime::Runtime>& engine = options.Engine) {
    deps.ModelClient = engine->LLM();
    deps.SetRunDefaults = [engine](const std::string& model, const std::string& reasoning_effort) {
      engine->SetModelDefaults({.Model = model, .ReasoningEffort = reasoning_effort});
    };
  }
  return std::make_shared<api::settings::SettingsRoutes>(std::move(deps));
}

}  // namespace

// Wraps the launch in the callback type that New takes as LaunchDesktopPet. Nothing starts until
// the callback is invoked with a server URL.
api::desktoppet::DesktopPetLauncher ProcessDesktopPetLauncher() {
  return [](const base::Context& ctx, std::string_view server_url) {
    return desktoppet::Launch(ctx, server_url);
  };
}

// Takes the options by value and empties some of its fields as it goes, so a field that has been
// moved from must not be read further down.
std::unique_ptr<LocalAPI> LocalAPI::New(LocalAPIOptions options) {
  std::unique_ptr<LocalAPI> api(new LocalAPI(options.Logger));
  const std::shared_ptr<store::Store>& store = options.Store;
  const std::shared_ptr<runtime::Runtime>& engine = options.Engine;
  // Parts given &clock therefore always have a clock, while those given options.Clock may receive
  // null. The address goes into long-lived parts, so a clock passed in has to outlive the API.
  const base::Clock& clock = options.Clock ? *options.Clock : base::SystemClock();
  // Hands over a bare pointer, which gives the permission service no share in the store's
  // ownership.
  if (options.Permissions) options.Permissions->AttachStore(store.get());
  // Without the service there are no diagnostics and no clean-up drain; ShutdownTrackedRuns tests
  // for the missing drain.
  if (options.Observability) {
    // The checker has to take the scopes before the drain is built, because that moves them out of
    // options.
    options.Observability->SetScopeChecker(ObservabilityScopeChecker(options.ObservabilityScopes));
    api->observability_ = options.Observability;
    api->diagnostics_ = api::observability::ObservabilityRoutes(
        {.Service = options.Observability, .Settings = store, .Clock = options.Clock});
    api->cleanup_drain_ = std::make_unique<ObservabilityCleanupDrain>(std::move(options.ObservabilityScopes),
                                                                      options.Observability, options.Clock);
    // Runs from here until ShutdownTrackedRuns stops it.
    api->cleanup_drain_->Start();
  }

  // One inbox and one notice service for the engine, the gateway and the handlers.
  MessagingCore& messaging = api->messaging_;
  messaging = std::move(options.Messaging);
  // Each half is filled in on its own. With only an inbox given, a whole core is made, its notice
  // service is adopted and its inbox is dropped in favour of the given one.
  if (!messaging.Inbox || !messaging.Notices) {
    MessagingCore made = NewMessagingCore(store, options.Clock);
    if (!messaging.Inbox) messaging.Inbox = std::move(made.Inbox);
    if (!messaging.Notices) messaging.Notices = std::move(made.Notices);
  }

  // A completed run's reply is read aloud to the clients, live only.
  auto speech_push =
      std::make_shared<const speech::RunSpeechPush>(speech::RunSpeechPushDeps{.Settings = store,
                                                                              .Runs = store,
                                                                              .Messages = store,
                                                                              .Live = options.Bus,
                                                                              .Log = options.Logger,
                                                                              .Clock = &clock});
  // Made before the gateway, which needs the tracker's hooks in its constructor. The reverse link
  // is set by BindGateway once the gateway exists.
  api->tracker_ = runtracking::RunTracker::New(
      {.Runs = store,
       .Turns = store,
       .TurnHistory = store,
       .Events = options.Bus,
       .Engine = engine,
       .SpeechPush = [speech_push](const base::Context& ctx,
                                   const domain::ID& run_id) { return speech_push->Push(ctx, run_id); },
       .Clock = &clock});
  // Runs start only through the tracker, so the gateway needs no engine of its own for runs it
  // would start itself. Keeping it out also keeps the engine, whose registry holds the
  // gateway-bound tools, from being owned by the gateway in turn.
  // The online group sender posts through the secretary's side of the groups, made below with the
  // gateway's hints; the gateway holds it weakly, so neither keeps the other alive.
  auto social_groups_ref = std::make_shared<std::weak_ptr<social::SocialGroups>>();
  // The tracker's hooks are how the gateway starts runs and learns that they ended. The sender
  // captures a shared slot holding a weak pointer, which is still empty here and is filled near
  // the end of this function, once the social groups exist.
  api->gateway_ = std::make_shared<gateway::Service>(gateway::ServiceDeps{
      .Stores = gateway::ServiceStores::Of(store),
      .Events = options.Bus,
      .LiveEvents = options.Bus,
      .Inbox = messaging.Inbox,
      .Notices = messaging.Notices,
      .StartRun = api->tracker_->StartRunHook(),
      .RunEnded = api->tracker_->RunEndedHook(),
      .SocialGroupSender = [social_groups_ref](const base::Context& ctx, std::string_view group_id,
                                               std::string_view sender_agent_id, std::string_view content,
                                               std::string_view urgency,
                                               const std::vector<domain::MessageRecipient>& recipients)
          -> base::Result<domain::ID> {
        // The lock fails while the slot is still empty and again once the groups are gone; in both
        // cases the sender gets an error instead of a message id.
        const std::shared_ptr<social::SocialGroups> groups = social_groups_ref->lock();
        if (!groups) return base::Fail(base::Error::New("在线群聊发送能力不可用"));
        return groups->SendSocialGroupSecretaryMessage(ctx, group_id, sender_agent_id, content, urgency, recipients);
      },
      .Clock = options.Clock});
  // Closes the circle between the two: the tracker was built without the gateway because the
  // gateway needed the tracker first.
  api->tracker_->BindGateway(api->gateway_);

  // Shared by the dispatcher, which publishes to it, and the board's routes, so that changes by
  // agents and by endpoints appear in one stream.
  api->team_task_events_ = std::make_shared<teamtask::dispatch::TeamTaskEventBroker>(clock);
  api->dispatcher_ = std::make_shared<teamtask::dispatch::Dispatcher>(
      teamtask::dispatch::DispatcherDeps{.Tasks = store,
                                         .Conversations = store,
                                         .Employees = store,
                                         .Messenger = std::make_shared<GatewayBoardMessenger>(api->gateway_),
                                         .Events = api->team_task_events_,
                                         .Clock = &clock});

  // Used only by the default tool set; a GatewayTools function in the options receives just the
  // gateway.
  tools::team::OrganisationStores organisation = tools::team::OrganisationStores::Of(store);
  organisation.Clock = &clock;
  toolapi::ToolList bound_tools = options.GatewayTools
                                      ? options.GatewayTools(api->gateway_)
                                      : gateway::GatewayBoundTools(api->gateway_, std::move(organisation));
  // Added after either choice above, so a caller that supplies its own gateway tools still gets
  // delete_team and the board tools.
  bound_tools.push_back(trackedDeleteTeam(store, engine, api->tracker_));
  // The agents' board tools announce and hand on what they change as the board's endpoints do.
  for (auto& tool : tools::teamtasks::BoardTools({.Tasks = store,
                                                  .Conversations = store,
                                                  .Employees = store,
                                                  .Hooks = api->dispatcher_,
                                                  .Clock = &clock})) {
    bound_tools.push_back(std::move(tool));
  }
  // These tools act through the cloud node as their client, so without one they are left out of
  // the list entirely.
  if (options.CloudNode) {
    for (auto& tool : tools::businesscircle::BusinessCircleTools({.Employees = store, .Client = options.CloudNode})) {
      bound_tools.push_back(std::move(tool));
    }
  }
  // Makes the tools available at once. The list is only read here, because the composer further
  // down needs the same tools for every registry it composes later; a tool added to the list after
  // this line would be missing until then.
  extendToolRegistry(engine.get(), bound_tools);

  // One namer for both chat entries: a team is named once, whichever entry its first message came
  // through.
  auto team_namer = api::conversations::AutomaticTeamNamer::New(
      {.Settings = store,
       .Conversations = store,
       .Events = options.Bus,
       .Tracker = api->tracker_,
       .Model = engine ? engine->LLM() : nullptr,
       .DefaultModel = [engine] { return engine ? engine->modelDefaults().Model : std::string(); },
       .Clock = &clock});
  // One hiring desk for both conversation entries.
  auto hiring = std::make_shared<api::employees::TeamHiring>(api::employees::TeamHiringDeps{
      .Settings = store, .Conversations = store, .Employees = store, .Clock = options.Clock});
  // Works without an engine too: the pointer is passed on as null. Moving ClipboardFiles leaves
  // the option empty for anything below.
  auto conversations =
      std::make_shared<api::conversations::ConversationRoutes>(api::conversations::ConversationRoutesDeps{
          .Settings = store,
          .Conversations = store,
          .Employees = store,
          .Turns = store,
          .TurnHistory = store,
          .Runs = store,
          .SelfReviews = options.SelfReviews,
          .Events = options.Bus,
          .Engine = engine,
          .Tracker = api->tracker_,
          .Gateway = api->gateway_,
          .TeamNamer = team_namer,
          .ClipboardFiles = std::move(options.ClipboardFiles),
          .Hiring = hiring,
          .ValidatePluginMentions = pluginMentionCheck(options.Plugins),
          .Clock = &clock});
  // Shares the tracker, gateway, namer and hiring desk with the group above, but gets no engine,
  // self-review store, clipboard access or plugin mention check.
  auto client = std::make_shared<api::conversations::ClientRoutes>(
      api::conversations::ClientRoutesDeps{.Settings = store,
                                           .Conversations = store,
                                           .Employees = store,
                                           .Turns = store,
                                           .TurnHistory = store,
                                           .Runs = store,
                                           .Events = options.Bus,
                                           .Tracker = api->tracker_,
                                           .Gateway = api->gateway_,
                                           .TeamNamer = team_namer,
                                           .Hiring = hiring,
                                           .Clock = &clock});
  // The last use of bound_tools, hence the move. The composer is null without an engine, and the
  // settings, plugin and mobile parts all receive that same pointer.
  std::shared_ptr<ToolRegistryComposer> composer = toolRegistryComposer(options, std::move(bound_tools));
  api->groups_ = {std::move(conversations), std::move(client), settingsRoutes(options, composer)};
  // The group is added whether or not there is a plugin service, so Plugins and Tools may both be
  // null in it.
  api->groups_.push_back(std::make_shared<api::plugins::PluginRoutes>(api::plugins::PluginRoutesDeps{
      .Plugins = options.Plugins, .Settings = options.Store, .Tools = composer, .SpillDir = options.UploadSpillDir}));
  api->groups_.push_back(std::make_shared<api::skills::SkillRoutes>(
      api::skills::SkillRoutesDeps{.Settings = options.Store,
                                   .MarketURL = api::skills::clawhubBaseURL(options.SkillMarketURL),
                                   .Clock = options.Clock}));
  projectview::Options project_view = options.ProjectView;
  // A clock set in the project view's own options wins; otherwise it runs on the same clock as the
  // rest of the API.
  if (project_view.Clock == nullptr) project_view.Clock = &clock;
  api->groups_.push_back(std::make_shared<projectview::ProjectViewRoutes>(
      projectview::ProjectViewRoutesDeps{.Conversations = store, .Options = std::move(project_view)}));
  api->groups_.push_back(std::make_shared<api::employees::EmployeeRoutes>(api::employees::EmployeeRoutesDeps{
      .Settings = store,
      .Conversations = store,
      .Employees = store,
      .Inbox = store,
      .DropSession = [engine](std::string_view conversation_id) {
        // Captures the engine strongly, unlike the callback of delete_team: this group is not a
        // tool in the engine's registry, so the capture does not close a circle through it.
        if (engine) engine->DeleteSession(conversation_id);
      },
      .Clock = options.Clock}));
  api->groups_.push_back(std::make_shared<api::notices::NoticeRoutes>(
      api::notices::NoticeRoutesDeps{.Notices = messaging.Notices}));
  api->groups_.push_back(std::make_shared<api::chairmantodos::ChairmanTodoRoutes>(
      api::chairmantodos::ChairmanTodoRoutesDeps{.Todos = store}));
  // Long-term memory works through the engine's extensions, so without an engine the group still
  // exists but holds a null pointer.
  api->groups_.push_back(std::make_shared<api::longmemory::LongMemoryRoutes>(api::longmemory::LongMemoryRoutesDeps{
      .Extensions = engine ? engine->Extensions() : nullptr, .Settings = store}));
  api->groups_.push_back(std::make_shared<api::reminders::ReminderRoutes>(api::reminders::ReminderRoutesDeps{
      .Reminders = store, .Employees = store, .Conversations = store, .Clock = options.Clock}));
  api->groups_.push_back(
      std::make_shared<api::permissions::PermissionRoutes>(api::permissions::PermissionRoutesDeps{
          .Permissions = options.Permissions, .Runs = store, .Conversations = store}));
  api->groups_.push_back(std::make_shared<api::desktoppet::DesktopPetRoutes>(
      api::desktoppet::DesktopPetRoutesDeps{.Settings = store,
                                            .Conversations = store,
                                            .Runs = store,
                                            .Events = options.Bus,
                                            .Gateway = api->gateway_,
                                            .Launch = std::move(options.LaunchDesktopPet)}));
  // Kept in a local as well as in the groups, because the cloud relay below forwards its
  // transcription requests to this same object.
  auto audio = std::make_shared<api::audio::AudioRoutes>(api::audio::AudioRoutesDeps{.Settings = store});
  api->groups_.push_back(audio);
  // The cloud relay's handlers: no route of the local listener reaches them.
  api->mobile_ = std::make_shared<api::mobile::MobileCompanion>(api::mobile::MobileCompanionDeps{
      .Settings = store,
      .Conversations = store,
      .Employees = store,
      .Runs = store,
      .Gateway = api->gateway_,
      .Tools = composer,
      .WebFiles = options.WebFiles,
      .Clock = options.Clock});
  std::weak_ptr<gateway::Service> hint_gateway = api->gateway_;
  // Built even without a cloud node, in which case Manager is null. StopSocialEvents relies on
  // this object being there.
  api->social_groups_ = std::make_shared<social::SocialGroups>(social::SocialGroupsDeps{
      .Manager = options.CloudNode,
      .Messages = options.SocialGroupMessages,
      .Mailbox = store,
      .Inbox = store,
      .FindSecretary = [mobile = api->mobile_](const base::Context& ctx) -> base::Result<social::CompanySecretary> {
        // Translates between the two packages' types: a failed lookup is returned unchanged, a
        // found secretary has its conversation and assistant moved across.
        VELMAR_ASSIGN_OR_RETURN(api::mobile::MobileSecretary found, mobile->MobileSecretaryConversation(ctx));
        return social::CompanySecretary{.Conversation = std::move(found.Conversation),
                                        .Assistant = std::move(found.Assistant)};
      },
      .Hint = [hint_gateway](const base::Context& ctx, std::string_view agent_id, std::string_view mailbox_message_id,
                             std::string_view urgency, const domain::Conversation& conversation,
                             std::string_view inbox_source, std::string_view tool_permission_mode,
                             const domain::ConversationTurnSource& source) -> base::Result<std::string> {
        // A hint that comes after the gateway has gone is answered with an error rather than
        // queued.
        const std::shared_ptr<gateway::Service> gateway = hint_gateway.lock();
        if (!gateway) return base::Fail(base::Error::New("gateway closed"));
        return gateway->QueueMailboxMessage(ctx, agent_id, mailbox_message_id, urgency, conversation, inbox_source,
                                            tool_permission_mode, source);
      },
      .Clock = options.Clock});
  *social_groups_ref = api->social_groups_;
  // Without a cloud node there is no loop, and starting or stopping social events skips it. When
  // the options bring no broker, the one made here is known to the loop alone.
  if (options.CloudNode) {
    api->social_event_loop_ = std::make_shared<social::SocialEventLoop>(social::SocialEventLoopDeps{
        .Manager = options.CloudNode,
        .Friends = options.FriendMessages,
        .Groups = options.SocialGroupMessages,
        .Attachments = options.SocialAttachments,
        .Secretary = api->social_groups_,
        .Events = options.SocialEvents ? options.SocialEvents : std::make_shared<social::SocialEventBroker>(),
        .Clock = options.Clock});
  }
  // The lambda shares the audio routes and so keeps them alive for as long as the relay holds it.
  api->cloud_relay_ = std::make_shared<api::cloudrelay::CloudNodeRelay>(api::cloudrelay::CloudNodeRelayDeps{
      .Mobile = api->mobile_,
      .Transcription = [audio](httpserver::Request& r,
                               httpserver::ResponseWriter& w) { audio->HandleMobileSecretaryTranscription(r, w); },
      .WebFiles = options.WebFiles,
      .Observability = options.Observability});
  // Uses the dispatcher that the agents' board tools have as their hooks, so a change made here is
  // handed on in the same way as one made by an agent.
  api->groups_.push_back(std::make_shared<api::teamtasks::TeamTaskRoutes>(
      api::teamtasks::TeamTaskRoutesDeps{.Tasks = store,
                                         .Conversations = store,
                                         .Employees = store,
                                         .Dispatcher = api->dispatcher_,
                                         .Events = api->team_task_events_,
                                         .KeepAlive = options.TeamTaskKeepAlive,
                                         .Clock = &clock}));

  // Before the first request, while every unfinished run is the previous process's, and before
  // start-up sets the lifecycle context: the runs that the restarted queues start take the
  // background context, and shutdown reaches them through their own cancel functions. It reads
  // only the rows that are not final, so a large state at rest costs it nothing.
  api->tracker_->CancelAbandonedRuns(base::Context::Background(), store::RecoveryWork::kUnfinished);
  // Remembers whether there is a store, since the dispatcher exists either way;
  // StartTeamTaskFlowResumption refuses to start without one.
  api->has_board_ = store != nullptr;
  return api;
}

// Separate from New, so that an assembled API takes in no social events until it is told to.
void LocalAPI::StartSocialEvents() {
  if (social_event_loop_) social_event_loop_->Start();
}

// The loop goes first because it uses the social groups as its secretary; the other order could
// have it hand events to groups already shut down.
void LocalAPI::StopSocialEvents() {
  if (social_event_loop_) social_event_loop_->Shutdown();
  social_groups_->Shutdown();
}

std::unique_ptr<api::Server> LocalAPI::Server(api::ServerOptions options) const {
  // Works on a copy, so the method stays const and can build any number of servers from the same
  // groups. The API's own groups come before the caller's.
  api::RouteGroups groups = groups_;
  groups.insert(groups.end(), options.Groups.begin(), options.Groups.end());
  options.Groups = std::move(groups);
  // Observability and diagnostics given by the caller take precedence; the API's own only fill
  // what was left out.
  if (options.Observability == nullptr) options.Observability = observability_;
  if (!options.Diagnostics) options.Diagnostics = diagnostics_;
  return std::make_unique<api::Server>(std::move(options));
}

// The drain is stopped whether or not the runs ended well, and the status returned is that of the
// runs alone.
base::Status LocalAPI::ShutdownTrackedRuns(const base::Context& ctx) {
  base::Status stopped = tracker_->ShutdownTrackedRuns(ctx);
  if (cleanup_drain_) cleanup_drain_->Stop();
  return stopped;
}

// Covers the recovery work that New left aside: New handles the unfinished runs before any
// request, this pass the remaining kind in the background. The returned value says only whether
// the pass was started; how it ended is told later through done.
bool LocalAPI::StartFinishedRunTurnRecovery(std::function<void(bool went_through)> done) {
  return tracker_->StartManagedRun("startup-recovery", "",
                                   [tracker = tracker_, done = std::move(done)](const base::Context& ctx) {
                                     tracker->CancelAbandonedRuns(ctx, store::RecoveryWork::kOutOfLine);
                                     // Reports true when the context was still live at the end and
                                     // false when the pass was cut short by a cancel. The callback
                                     // may be empty.
                                     if (done) done(!ctx.Done());
                                   });
}

// After the old runs were cancelled in New, so that the board's hand-overs queue behind nothing
// stale.
bool LocalAPI::StartTeamTaskFlowResumption() {
  // Without a store there are no tasks to resume, so nothing is started.
  if (!has_board_) return false;
  // The closure shares the dispatcher instead of capturing this, so the pass does not depend on
  // the LocalAPI object itself.
  return tracker_->StartManagedRun("startup-board-pass", "", [dispatcher = dispatcher_](const base::Context& ctx) {
    dispatcher->ResumeTeamTaskFlows(ctx);
  });
}

// Serves the API's own groups with its own logger and nothing from a caller. The server is a
// temporary that is destroyed on return, so the handler must not refer back to it.
base::Result<httpserver::Handler> LocalAPI::Routes() const { return Server({.Logger = log_})->Routes(); }

}  // namespace velmar::assembly
