#include "internal/httpclient/proxy.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "internal/base/text.h"
#include "internal/httpclient/url.h"

namespace velmar::httpclient {
namespace {

bool IsProxyScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
         scheme == "socks5" || scheme == "socks5h";
}

// Drops a ":port" from "host:port" and the brackets of "[v6]:port"; a bare IPv6 address stays.
std::string_view StripPort(std::string_view host) {
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    return close == std::string_view::npos ? host.substr(1) : host.substr(1, close - 1);
  }
  const size_t colon = host.find(':');
  if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
    return host.substr(0, colon);
  }
  return host;
}

std::optional<std::string> FirstEnv(const EnvLookup& env, std::initializer_list<std::string_view> names) {
  if (!env) return std::nullopt;
  for (std::string_view name : names) {
    if (auto v = env(name); v && !v->empty()) return v;
  }
  return std::nullopt;
}

struct IPAddress {
  int family = 0;  // AF_INET, AF_INET6 or 0 when the text is no address
  unsigned char bytes[16] = {};
};

IPAddress ParseIP(std::string_view text) {
  IPAddress ip;
  std::string s(text);
  if (inet_pton(AF_INET, s.c_str(), ip.bytes) == 1) {
    ip.family = AF_INET;
  } else if (inet_pton(AF_INET6, s.c_str(), ip.bytes) == 1) {
    ip.family = AF_INET6;
  }
  return ip;
}

bool IsLoopback(std::string_view host) {
  if (host == "localhost") return true;
  const IPAddress ip = ParseIP(host);
  if (ip.family == AF_INET) return ip.bytes[0] == 127;
  if (ip.family == AF_INET6) {
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(ip.bytes, kLoopback6, 16) == 0;
  }
  return false;
}

bool InCIDR(const IPAddress& ip, std::string_view cidr) {
  const size_t slash = cidr.find('/');
  const IPAddress net = ParseIP(cidr.substr(0, slash));
  if (net.family == 0 || net.family != ip.family) return false;
  const int max_bits = net.family == AF_INET ? 32 : 128;
  const std::string bits_text(cidr.substr(slash + 1));
  char* end = nullptr;
  const long bits = std::strtol(bits_text.c_str(), &end, 10);
  if (bits_text.empty() || *end != '\0' || bits < 0 || bits > max_bits) return false;
  for (long i = 0; i < bits; ++i) {
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
    if ((ip.bytes[i / 8] & mask) != (net.bytes[i / 8] & mask)) return false;
  }
  return true;
}

// The environment's NO_PROXY rules for host and port (port "" means the scheme's default).
bool EnvNoProxyMatch(std::string_view host, std::string_view port, std::string_view list) {
  const IPAddress ip = ParseIP(host);
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string entry = base::LowerTrimmed(list.substr(start, comma - start));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (ip.family != 0 && InCIDR(ip, entry)) return true;
      continue;
    }
    std::string entry_port;
    std::string entry_host = entry;
    if (entry.starts_with('[')) {
      const size_t close = entry.find(']');
      if (close != std::string::npos) {
        entry_host = entry.substr(1, close - 1);
        if (close + 1 < entry.size() && entry[close + 1] == ':') entry_port = entry.substr(close + 2);
      }
    } else if (const size_t colon = entry.rfind(':');
               colon != std::string::npos && entry.find(':') == colon) {
      entry_host = entry.substr(0, colon);
      entry_port = entry.substr(colon + 1);
    }
    if (!entry_port.empty() && entry_port != port) continue;
    const IPAddress entry_ip = ParseIP(entry_host);
    if (entry_ip.family != 0) {
      if (ip.family == entry_ip.family && std::memcmp(ip.bytes, entry_ip.bytes, 16) == 0) return true;
      continue;
    }
    if (entry_host.starts_with("*.")) entry_host.erase(0, 1);
    if (entry_host.starts_with('.')) {
      if (host.ends_with(entry_host)) return true;
    } else if (host == entry_host || host.ends_with("." + entry_host)) {
      return true;
    }
  }
  return false;
}

base::Result<ProxyChoice> FromEnvironment(const URL& u, const EnvLookup& env) {
  ProxyChoice choice;
  choice.from_environment = true;
  const std::string host = base::ToLowerASCII(u.Hostname());
  std::optional<std::string> address =
      u.scheme == "https" ? FirstEnv(env, {"HTTPS_PROXY", "https_proxy"})
                          : (u.scheme == "http" ? FirstEnv(env, {"HTTP_PROXY", "http_proxy"}) : std::nullopt);
  if (!address || host.empty() || IsLoopback(host)) return choice;
  std::string port = u.Port();
  if (port.empty()) port = u.scheme == "https" ? "443" : "80";
  if (auto list = FirstEnv(env, {"NO_PROXY", "no_proxy"}); list && EnvNoProxyMatch(host, port, *list)) {
    return choice;
  }
  // "host:port" is the usual way to write these variables: it means an HTTP proxy.
  std::string addr(base::TrimSpace(*address));
  if (addr.find("://") == std::string::npos) addr = "http://" + addr;
  auto parsed = ParseURL(addr);
  if (!parsed || !IsProxyScheme(parsed->scheme) || parsed->Hostname().empty()) {
    return base::Fail("invalid proxy address " + base::Quote(RedactURLPassword(addr)));
  }
  choice.proxy_url = addr;
  return choice;
}

}  // namespace

std::string RedactURLPassword(std::string_view address) {
  std::string out(address);
  const size_t scheme = out.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // The last "@": a password may itself hold "@" (or "/"), and showing any part of it leaks it.
  // At worst a path with an "@" is masked too, which is harmless in a message.
  const size_t at = out.substr(0, out.find_first_of("?#", start)).rfind('@');
  if (at == std::string::npos || at < start) return out;
  const size_t colon = out.find(':', start);
  if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "xxxxx");
  return out;
}

EnvLookup ProcessEnv() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::string ProxyURLForScheme(std::string_view http, std::string_view https, const std::vector<std::string>&,
                              std::string_view scheme) {
  const std::string_view h = base::TrimSpace(http);
  const std::string_view s = base::TrimSpace(https);
  if (scheme == "https") return std::string(!s.empty() ? s : h);
  return std::string(!h.empty() ? h : s);
}

bool NoProxyMatch(std::string_view host, const std::vector<std::string>& list) {
  std::string h = base::LowerTrimmed(StripPort(base::TrimSpace(host)));
  if (h.empty()) return false;
  for (const std::string& raw : list) {
    const std::string entry = base::LowerTrimmed(raw);
    if (entry.empty()) continue;
    if (entry == "*" || entry == h) return true;
    if (entry.starts_with('.') && h.ends_with(entry)) return true;
    if (entry.starts_with("*.") && h.ends_with(std::string_view(entry).substr(1))) return true;
  }
  return false;
}

base::Status ValidateProxyURL(std::string_view address) {
  const std::string shown = base::Quote(RedactURLPassword(address));
  auto u = ParseURL(address);
  if (!u) {
    std::string text = u.error().Text();
    if (const size_t pos = text.find(base::Quote(address)); pos != std::string::npos) {
      text.replace(pos, base::Quote(address).size(), shown);
    }
    return base::Fail(text);
  }
  if (!IsProxyScheme(u->scheme)) {
    return base::Fail("proxy address " + shown + " has unsupported scheme " + base::Quote(u->scheme));
  }
  if (u->Hostname().empty()) return base::Fail("proxy address " + shown + " has no host");
  return base::Ok();
}

base::Result<ProxyChoice> ChooseProxy(const ProxyConfig& config, std::string_view request_url,
                                      const EnvLookup& env) {
  auto parsed = ParseURL(request_url);
  if (!parsed) return ProxyChoice{};  // the transfer itself reports the unusable URL
  const std::string host = parsed->Hostname();
  if (NoProxyMatch(host, config.no_proxy)) return ProxyChoice{};
  std::string address = ProxyURLForScheme(config.http, config.https, config.no_proxy, parsed->scheme);
  if (address.empty()) return FromEnvironment(*parsed, env);
  VELMAR_TRY(ValidateProxyURL(address));
  return ProxyChoice{.proxy_url = address};
}

base::Result<ProxyChoice> ChooseWebSocketProxy(const ProxyConfig& config, std::string_view websocket_url,
                                               const EnvLookup& env) {
  const std::string lowered = base::ToLowerASCII(websocket_url.substr(0, 6));
  if (lowered.starts_with("wss://")) return ChooseProxy(config, "https://" + std::string(websocket_url.substr(6)), env);
  if (lowered.starts_with("ws://")) return ChooseProxy(config, "http://" + std::string(websocket_url.substr(5)), env);
  return ChooseProxy(config, websocket_url, env);
}

}  // namespace velmar::httpclient
