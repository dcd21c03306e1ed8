// One sample of each secret format the scrubber must know, written as a chat message or a command's
// output would carry it, with the part of it that must never be kept. The keys are made up; only
// their shapes are real. No sample holds a local path, an address or a secret-sounding name, so
// nothing but the format itself can hide it.
#pragma once

#include <string>
#include <string_view>

namespace velmar::testsupport {

struct SecretSample {
  std::string_view format;
  std::string_view text;    // the secret within a line of text
  std::string_view secret;  // what must be gone after scrubbing
};

inline constexpr SecretSample kSecretSamples[] = {
    {"OpenAI", "用 sk-proj-Q1w2E3r4T5y6U7i8O9p0 调用", "Q1w2E3r4T5y6U7i8O9p0"},
    {"Anthropic", "用 sk-ant-api03-Zx9Cv8Bn7Mm6Ll5Kk4 调用", "Zx9Cv8Bn7Mm6Ll5Kk4"},
    {"Tavily", "搜索用 tvly-dev-Wq3Er5Ty7Ui9Op1As2Df4 这个", "Wq3Er5Ty7Ui9Op1As2Df4"},
    {"AWS access key ID", "AKIAZ7QOLX5RSAMPLE42 配好了", "Z7QOLX5RSAMPLE42"},
    {"AWS temporary key ID", "临时的是 ASIAJ4NK2PQ8WSAMPLE9", "J4NK2PQ8WSAMPLE9"},
    {"Google", "地图 AIzaSyD4kR7vX2mN9pQ1sT6wY3zB8cF5hJ0lE-8 已开", "SyD4kR7vX2mN9pQ1sT6wY3zB8cF5hJ0lE-8"},
    {"JWT", "会话 eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJib3NzIn0.Kx8fQ2mZr4Tn6Vb1Hd3Jw5Lp7 有效",
     "Kx8fQ2mZr4Tn6Vb1Hd3Jw5Lp7"},
    {"Zhipu", "智谱 3f9a0c1e7b2d48a6c5e4f3a2b1c0d9e8.Rk7TmQ2xWv9LsN4p 可用", "Rk7TmQ2xWv9LsN4p"},
    {"PEM private key",
     "-----BEGIN RSA PRIVATE KEY-----\nMIIEpQIBAAKCAQEAvQ8pemBodyLine1\nZ9yPemBodyLine2xQ==\n"
     "-----END RSA PRIVATE KEY-----\n之后的话",
     "pemBodyLine1"},
    {"OpenSSH private key",
     "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUsshBodyLine\n"
     "-----END OPENSSH PRIVATE KEY-----",
     "sshBodyLine"},
};

// Every sample's text, one a line.
inline std::string AllSecretSamples() {
  std::string all;
  for (const SecretSample& sample : kSecretSamples) all.append(sample.text).append("\n");
  return all;
}

}  // namespace velmar::testsupport
