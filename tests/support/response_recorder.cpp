#include "tests/support/response_recorder.h"

namespace velmar::testsupport {

void ResponseRecorder::WriteHeader(int status) {
  if (code_ != 0) return;
  code_ = status;
  sent_headers_ = headers_;
}

base::Status ResponseRecorder::Write(std::string_view data) {
  WriteHeader(200);
  body_.append(data);
  return base::Ok();
}

void ResponseRecorder::Flush() {
  WriteHeader(200);
  ++flushes_;
}

}  // namespace velmar::testsupport
