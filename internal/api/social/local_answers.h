// The answers the social routes make themselves rather than pass on from the cloud: a refusal with
// its text, and the {"data": {"messages" | "message"}} forms of the stored friend and group
// messages. Inside this package only.
//
// Thread-safety: free functions and plain records.
#pragma once

#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::social {

// Answers status with {"error": text}.
void refuse(httpserver::ResponseWriter& w, int status, std::string_view text);

template <class M>
struct MessagesData {
  std::vector<M> Messages;
};
template <class M>
constexpr auto JsonFields(std::type_identity<MessagesData<M>>) {
  return std::tuple{base::JsonField("messages", &MessagesData<M>::Messages)};
}

template <class M>
struct MessageData {
  M Message;
};
template <class M>
constexpr auto JsonFields(std::type_identity<MessageData<M>>) {
  return std::tuple{base::JsonField("message", &MessageData<M>::Message)};
}

template <class T>
struct Envelope {
  T Data;
};
template <class T>
constexpr auto JsonFields(std::type_identity<Envelope<T>>) {
  return std::tuple{base::JsonField("data", &Envelope<T>::Data)};
}

}  // namespace velmar::social
