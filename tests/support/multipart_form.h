// The multipart/form-data bodies the e2e tests upload, written byte by byte so that a test can also
// cut one short or put its parts out of order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::testsupport {

inline constexpr std::string_view kFormBoundary = "velmar-e2e-boundary";
inline const std::string kFormContentType = "multipart/form-data; boundary=" + std::string(kFormBoundary);

struct FormPart {
  std::string name;
  std::string content;
  std::string filename;  // empty: a text field; else a file part of type image/png
};

// The parts in order between kFormBoundary's delimiters.
inline std::string MultipartForm(const std::vector<FormPart>& parts) {
  std::string body;
  for (const FormPart& part : parts) {
    body +=
        "--" + std::string(kFormBoundary) + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"\r\nContent-Type: image/png";
    body += "\r\n\r\n" + part.content + "\r\n";
  }
  return body + "--" + std::string(kFormBoundary) + "--\r\n";
}

}  // namespace velmar::testsupport
