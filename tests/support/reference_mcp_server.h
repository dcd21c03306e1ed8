// ReferenceMcpServer: the protocol's reference server from npm ("everything", tests/peers/mcp) in
// one of its HTTP modes ("sse": GET /sse with posts to /message; "streamableHttp": POST /mcp),
// run by node on a free loopback port and ready to answer once Start returns.
//
// The server is killed when the value goes away. Its output goes to the file the test names.
// Thread-safety: one thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "tests/support/process.h"

namespace velmar::testsupport {

class ReferenceMcpServer {
 public:
  // node: the node program; script: the package's dist/index.js.
  static base::Result<ReferenceMcpServer> Start(const std::string& node, const std::string& script,
                                                std::string_view mode, const std::string& output_path);

  // "http://127.0.0.1:PORT" + path
  std::string URL(std::string_view path) const;
  std::string Output() const { return child_.Output(); }

 private:
  ReferenceMcpServer(ChildProcess child, int port) : child_(std::move(child)), port_(port) {}

  ChildProcess child_;
  int port_;
};

}  // namespace velmar::testsupport
