// The directory and the portraits: the company's teams and active people as the phone lists them,
// and each person's picture.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "internal/api/error_response.h"
#include "internal/api/json_response.h"
#include "internal/api/mobile/lookup_error.h"
#include "internal/api/mobile/member_payload.h"
#include "internal/api/mobile/mobile_companion.h"
#include "internal/api/mobile/portraits.h"
#include "internal/api/mobile/project_name.h"
#include "internal/api/static_files.h"
#include "internal/base/text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"

namespace velmar::api::mobile {
namespace {

// One row of the directory's team list. GroupID and DefaultMemberID may be empty and are then left
// out of the JSON; the other fields are written even when empty, so a team without people still
// sends an empty memberIds array.
struct MobileCompanyTeam {
  std::string ID;
  std::string Name;
  std::string Kind;
  std::string ConversationID;
  std::string GroupID;
  std::string ProjectName;
  std::vector<std::string> MemberIDs;
  std::string DefaultMemberID;
};

constexpr auto JsonFields(std::type_identity<MobileCompanyTeam>) {
  using base::JsonField;
  using enum base::Omit;
  using T = MobileCompanyTeam;
  return std::tuple{JsonField("id", &T::ID),
                    JsonField("name", &T::Name),
                    JsonField("kind", &T::Kind),
                    JsonField("conversationId", &T::ConversationID),
                    JsonField("groupId", &T::GroupID, kEmpty),
                    JsonField("projectName", &T::ProjectName),
                    JsonField("memberIds", &T::MemberIDs),
                    JsonField("defaultMemberId", &T::DefaultMemberID, kEmpty)};
}

// The two lists refer to each other by ID: a team's MemberIDs name entries of Members, because
// both come from the same filtered employees. A person missing from Members is therefore missing
// from the team as well.
struct MobileCompanyDirectory {
  std::string CompanyName;
  std::vector<MobileCompanyTeam> Teams;
  std::vector<MobileCompanyMember> Members;
};

constexpr auto JsonFields(std::type_identity<MobileCompanyDirectory>) {
  using base::JsonField;
  using D = MobileCompanyDirectory;
  return std::tuple{JsonField("companyName", &D::CompanyName), JsonField("teams", &D::Teams),
                    JsonField("members", &D::Members)};
}

// Every failure of the directory is a read of this computer's own records that failed.
const base::Error kErrCompanyUnreadable =
    base::Error::Sentinel("读取公司信息失败，请稍后重试", base::ErrorKind::kInternal);
const base::Error kErrDirectoryUnreadable =
    base::Error::Sentinel("读取团队目录失败，请稍后重试", base::ErrorKind::kInternal);
const base::Error kErrMembersUnreadable =
    base::Error::Sentinel("读取公司成员失败，请稍后重试", base::ErrorKind::kInternal);

// Asked once when filtering people and again when building teams, so both lists rest on the same
// rule. Archived conversations are out whatever their kind.
bool listedConversation(const domain::Conversation& c) {
  return !c.ArchivedAt &&
         (c.Kind == domain::kConversationKindTeam || c.Kind == domain::kConversationKindCompany);
}

// Decides who is sorted to the front of a team, and through that who becomes its default member.
bool isLeader(const MobileCompanyMember& m) {
  return m.Role == domain::kEmployeeRoleTeamLeader || m.Role == domain::kEmployeeRoleExecutiveAssistant;
}

std::string teamName(const domain::Conversation& c) {
  // Trimming comes before the emptiness test, so a name of blanks counts as none: name "  " with
  // title " Alpha " gives "Alpha". Both blank gives the fixed text below.
  if (std::string_view name = base::TrimSpace(c.Team.Name); !name.empty()) return std::string(name);
  if (std::string_view title = base::TrimSpace(c.Title); !title.empty()) return std::string(title);
  return "未命名团队";
}

// Takes the pointers by value and sorts its own copy, so the caller's list keeps its order. The
// members themselves are not copied and must stay where they are during the call.
MobileCompanyTeam teamEntry(const domain::Conversation& c, std::vector<const MobileCompanyMember*> members) {
  std::ranges::stable_sort(members, [](const MobileCompanyMember* a, const MobileCompanyMember* b) {
    // isLeader is negated because false orders before true: leader Zed gives (false, "Zed") and
    // goes ahead of Amy with (true, "Amy"). Equal names keep the order in which they came.
    return std::tuple(!isLeader(*a), std::string_view(a->Name)) <
           std::tuple(!isLeader(*b), std::string_view(b->Name));
  });
  MobileCompanyTeam team{.ID = std::string(base::TrimSpace(c.TeamID)),
                         .Name = teamName(c),
                         .Kind = c.Kind,
                         .ConversationID = c.ID,
                         .GroupID = c.GroupID,
                         .ProjectName = mobileProjectName(c.WorkspacePath)};
  // A blank team ID is replaced by the conversation's ID, so the row still carries an identifier.
  if (team.ID.empty()) team.ID = c.ID;
  for (const MobileCompanyMember* m : members) team.MemberIDs.push_back(m->ID);
  // After the sort the front is a leader if the team has one, otherwise the first person by name.
  if (!team.MemberIDs.empty()) team.DefaultMemberID = team.MemberIDs.front();
  return team;
}

}  // namespace

MobileCompanion::MobileCompanion(MobileCompanionDeps deps)
    : deps_(std::move(deps)), clock_(deps_.Clock ? *deps_.Clock : base::SystemClock()) {}

// Reads settings, conversations and employees in that order and stops at the first failure, whose
// text tells which read it was. Nothing is written before all three have succeeded.
void MobileCompanion::HandleMobileCompanyDirectory(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = deps_.Settings->GetSettings(r.Context());
  if (!settings) return writeError(w, kErrCompanyUnreadable);
  auto conversations = deps_.Conversations->ListConversations(r.Context());
  if (!conversations) return writeError(w, kErrDirectoryUnreadable);
  auto employees = deps_.Employees->ListEmployees(r.Context());
  if (!employees) return writeError(w, kErrMembersUnreadable);

  // Keys and values point into *conversations, which must stay unchanged while the map is in use.
  std::map<std::string_view, const domain::Conversation*> listed;
  for (const domain::Conversation& c : *conversations) {
    if (listedConversation(c)) listed.emplace(c.ID, &c);
  }
  MobileCompanyDirectory directory{.CompanyName = std::string(base::TrimSpace(settings->Company.Name))};
  if (directory.CompanyName.empty()) directory.CompanyName = "我的公司";
  for (const domain::Employee& e : *employees) {
    // A person is listed when active, with a nonblank participant ID, and working in a
    // conversation that is itself listed. The conversation ID is compared as stored, without
    // trimming.
    if (e.Status != domain::kEmployeeStatusActive || e.ConversationID.empty() ||
        base::TrimSpace(e.ParticipantID).empty() || !listed.contains(e.ConversationID)) {
      continue;
    }
    directory.Members.push_back(mobileCompanyMemberPayload(settings->Plugins.Installations, e));
  }
  // Has to happen before pointers to the members are taken below; sorting later would leave those
  // pointers on other people.
  std::ranges::stable_sort(directory.Members, [](const MobileCompanyMember& a, const MobileCompanyMember& b) {
    return std::tie(a.TeamName, a.Name) < std::tie(b.TeamName, b.Name);
  });

  std::map<std::string_view, std::vector<const MobileCompanyMember*>> by_conversation;
  for (const MobileCompanyMember& m : directory.Members) by_conversation[m.ConversationID].push_back(&m);
  // Walks the conversations again rather than the grouped people, so a team with nobody in it
  // still gets its row.
  for (const domain::Conversation& c : *conversations) {
    if (!listedConversation(c)) continue;
    auto members = by_conversation.find(c.ID);
    directory.Teams.push_back(teamEntry(
        c, members == by_conversation.end() ? std::vector<const MobileCompanyMember*>{} : members->second));
  }
  // The company conversation goes first whatever its project; teams follow by project name and
  // then by team name. Two teams of project "shop" are thus ordered by name alone.
  std::ranges::stable_sort(directory.Teams, [](const MobileCompanyTeam& a, const MobileCompanyTeam& b) {
    const bool a_company = a.Kind == domain::kConversationKindCompany;
    const bool b_company = b.Kind == domain::kConversationKindCompany;
    if (a_company != b_company) return a_company;
    if (a.Kind != b.Kind) return false;
    return std::tie(a.ProjectName, a.Name) < std::tie(b.ProjectName, b.Name);
  });
  writeJSON(w, 200, directory);
}

// Without a picture of its own, the employee is shown as its sprite, served from the web UI's files
// as the UI itself would serve that file.
void MobileCompanion::HandleMobileEmployeeAvatar(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                 const std::string& employee_id) {
  auto employee = deps_.Employees->GetEmployee(r.Context(), employee_id);
  if (!employee) return writeMobileCompanyLookupError(w, employee.error());
  // A picture the helper does not accept gives no value here and falls through to the sprite
  // instead of failing the request.
  if (auto image = mobileCustomAppearanceImage(employee->CustomAppearanceImage)) {
    httpserver::Header& h = w.Headers();
    // Headers have to be set before WriteHeader sends them. The picture may be reused for 300
    // seconds, so a changed one can show up to five minutes late, and nosniff holds the client to
    // the declared type.
    h.Set("Content-Type", image->ContentType);
    h.Set("Cache-Control", "private, max-age=300");
    h.Set("X-Content-Type-Options", "nosniff");
    w.WriteHeader(200);
    (void)w.Write(image->Bytes);
    return;
  }
  const std::string sprite =
      mobileSecretaryAvatarURL(employee->ParticipantID, employee->Name, employee->Appearance);
  auto sprite_request = httpserver::Request::New("GET", sprite);
  // Checked before WebFiles is dereferenced: without the files, or with a sprite address that
  // makes no request, the answer is the plain 404.
  if (!deps_.WebFiles || !sprite_request) return httpserver::WriteNotFound(w);
  sprite_request->SetContext(r.Context());
  // The built request has the sprite's path but the caller's context and headers, so the static
  // file code sees what the phone sent.
  sprite_request->Headers() = r.Headers();
  serveStaticFile(*deps_.WebFiles, *sprite_request, w);
}

}  // namespace velmar::api::mobile
