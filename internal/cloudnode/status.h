// The binding status as the manager reports it and the binding endpoints answer it, and the
// company and node the cloud names for this computer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"

namespace velmar::cloudnode {

struct CompanyReference {
  std::string ID;
  std::string Name;
};

constexpr auto JsonFields(std::type_identity<CompanyReference>) {
  using base::JsonField;
  return std::tuple{JsonField("id", &CompanyReference::ID), JsonField("name", &CompanyReference::Name)};
}

struct NodeReference {
  std::string ID;
  std::string CompanyID;
  std::string DisplayName;
  std::string Platform;
  std::string AppVersion;
  std::string Status;
};

constexpr auto JsonFields(std::type_identity<NodeReference>) {
  using base::JsonField;
  return std::tuple{JsonField("id", &NodeReference::ID),
                    JsonField("companyId", &NodeReference::CompanyID),
                    JsonField("displayName", &NodeReference::DisplayName),
                    JsonField("platform", &NodeReference::Platform),
                    JsonField("appVersion", &NodeReference::AppVersion),
                    JsonField("status", &NodeReference::Status)};
}

inline constexpr std::string_view kStatusDisconnected = "disconnected";
inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusExpired = "expired";
inline constexpr std::string_view kStatusConnected = "connected";

struct Status {
  std::string State;  // "disconnected", "pending", "expired" or "connected"
  bool Online = false;  // the relay is up; only ever with "connected"
  std::string ServerURL;
  std::string PairingPayload;  // pending only: the QR code's text
  std::string QRURL;           // pending only: "data:image/png;base64,..."
  std::optional<base::Time> ExpiresAt;
  int64_t PollInterval = 0;  // seconds
  std::optional<CompanyReference> Company;  // connected only
  std::optional<NodeReference> Node;        // connected only
  std::string Message;
};

constexpr auto JsonFields(std::type_identity<Status>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("status", &Status::State),
                    JsonField("online", &Status::Online),
                    JsonField("serverUrl", &Status::ServerURL, kEmpty),
                    JsonField("pairingPayload", &Status::PairingPayload, kEmpty),
                    JsonField("qrUrl", &Status::QRURL, kEmpty),
                    JsonField("expiresAt", &Status::ExpiresAt, kEmpty),
                    JsonField("pollInterval", &Status::PollInterval, kEmpty),
                    JsonField("company", &Status::Company, kEmpty),
                    JsonField("node", &Status::Node, kEmpty),
                    JsonField("message", &Status::Message)};
}

}  // namespace velmar::cloudnode
