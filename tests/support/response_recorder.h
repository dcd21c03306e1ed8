// ResponseRecorder: a ResponseWriter that keeps what a handler wrote, for testing handlers and
// middleware without a socket.
//
// Code() is the status the handler committed (200 once it wrote without one, 0 while nothing was
// written); SentHeaders() the header fields as they were when the status was committed, which is
// what a client would have received. Body() holds every byte written; Flushes() counts Flush calls.
// Thread-safety: one thread, like any ResponseWriter.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/httpserver/header.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::testsupport {

class ResponseRecorder : public httpserver::ResponseWriter {
 public:
  httpserver::Header& Headers() override { return headers_; }
  void WriteHeader(int status) override;
  base::Status Write(std::string_view data) override;
  void Flush() override;

  int Code() const { return code_; }
  const httpserver::Header& SentHeaders() const { return sent_headers_; }
  const std::string& Body() const { return body_; }
  int Flushes() const { return flushes_; }

 private:
  httpserver::Header headers_;
  httpserver::Header sent_headers_;
  int code_ = 0;
  std::string body_;
  int flushes_ = 0;
};

}  // namespace velmar::testsupport
