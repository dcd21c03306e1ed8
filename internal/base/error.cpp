/*
 * Builds wrapping errors by allocating a new immutable node that points at the cause's node, and
 * answers questions about an error by following those pointers from the outermost node inward.
 */
#include "internal/base/error.h"

namespace velmar::base {

Error Error::Wrap(std::string_view context, const Error& cause) {
  std::string text;
  text.reserve(context.size() + 2 + cause.Text().size());
  text.append(context).append(": ").append(cause.Text());
  return WrapWithText(std::move(text), cause);
}

Error Error::WrapWithText(std::string text, const Error& cause) {
  return Error(std::make_shared<const Node>(Node{std::move(text), cause.node_, {}}));
}

Error Error::WithKind(ErrorKind kind, const Error& cause) {
  // The new node's payload is empty, so As goes on to the payloads of the cause, while Kind meets
  // this node's kind first.
  return Error(std::make_shared<const Node>(Node{cause.Text(), cause.node_, {}, kind}));
}

std::optional<Error> Error::Cause() const {
  if (!node_->cause) return std::nullopt;
  return Error(node_->cause);
}

bool Error::Is(const Error& target) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    // Node addresses are compared, so a separately made error with equal text does not match.
    if (n == target.node_.get()) return true;
  }
  return false;
}

ErrorKind Error::Kind() const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (n->kind != ErrorKind::kUnknown) return n->kind;
  }
  return ErrorKind::kUnknown;
}

}  // namespace velmar::base
